#pragma once
// The fields the add-emulator panel and the Edit emulator window share: the program path row, the
// "Platform" and "Cover art" combos (at the current item width), the emulator program picker, and
// how both forms write their fields into an emulator. UI thread.
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/contracts.h"

namespace qn {

struct Emulator;

// The form's fields written into the emulator as both forms write them: name and program path
// trimmed, the launch template through fixLegacyLaunchTemplate, the file types normalised.
void writeFormFields(Emulator& emulator, const std::string& name, const std::string& executablePath,
                     const std::string& launchTemplate, const std::string& fileTypes, const std::string& coverAspect,
                     std::optional<int32_t> systemId);

// The program path row: a text field over path (with the hint, when one is given), the button
// browseLabel that opens the program picker in startFolder, and the label "Path to program".
// takeFocus: the field gets the navigation focus.
struct ProgramPathInput {
    bool typed = false;                 // the user finished typing a changed path this frame
    std::optional<std::string> chosen;  // the program picked with the button, when one was
};
ProgramPathInput drawProgramPathField(std::string& path, const char* hint, const char* browseLabel,
                                      const std::string& startFolder, float width, bool takeFocus = false)
    QN_REQUIRES(uiThread);

// "Automatic" (no value) or one system of the platform list.
void drawPlatformCombo(std::optional<int32_t>& systemId);
// One of the cover-aspect presets, by key.
void drawCoverAspectCombo(std::string& key);
// The file picker "Choose the emulator", opened in the folder given (or the picker's default).
std::optional<std::string> pickEmulatorProgram(const std::string& startFolder) QN_REQUIRES(uiThread);

}  // namespace qn
