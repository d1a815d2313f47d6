/*
 * Chooses a template in order: a ".exe" program keeps the one given, an exact table match yields
 * that row's Linux form, and the rest goes through the RetroArch core rewrite.
 */
#include "emulators/linux_presets.h"

#include "emulators/retroarch_cores.h"
#include "foundation/paths.h"

namespace qn::catalog {
namespace {

struct LinuxForm {
    const char* emulatorId;
    const char* catalogTemplate;
    const char* linuxTemplate;
};

const LinuxForm kLinuxForms[] = {
    {"pcsxr-pgxp", "-nogui -cdfile \"{ImagePath}\"", "-cdfile \"{ImagePath}\""},
};

}  // namespace

std::string linuxPresetTemplate(const std::string& emulatorId, const std::string& launchTemplate,
                                const std::string& program) {
    if (fileExtension(program) == "exe") return launchTemplate;
    for (const LinuxForm& form : kLinuxForms) {
        // The whole text must match, so one extra flag skips this row.
        if (emulatorId == form.emulatorId && launchTemplate == form.catalogTemplate) return form.linuxTemplate;
    }
    return retroarch::linuxCoreTemplate(launchTemplate, program);
}

}  // namespace qn::catalog
