/*
 * Works out the id and the display name this computer gives a host. deviceId() with arguments
 * tries the machine-id files, then the kept id file, and makes a new GUID only when both yield
 * nothing; the version without arguments fills in the system's paths.
 */
#include "streaming/guest/identity.h"

#include <fstream>

#include "foundation/encoding.h"
#include "foundation/ids.h"
#include "foundation/paths.h"
#include "platform/machine.h"

namespace qn::guest {
namespace {

// The first bytes of a file; empty when it cannot be opened.
std::string readStart(const std::string& path, size_t count) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string text(count, '\0');
    file.read(text.data(), static_cast<std::streamsize>(count));
    // A short file leaves the rest of the buffer as NULs, which the trimming elsewhere would not
    // remove, so the text is cut to what was read.
    text.resize(static_cast<size_t>(file.gcount()));
    return text;
}

std::string machineId(const std::vector<std::string>& files) {
    for (const std::string& path : files) {
        const std::string text = readStart(path, 256);
        const size_t first = text.find_first_not_of(" \t\r\n");
        // A missing or blank file is passed over for the next one.
        if (first == std::string::npos) continue;
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    }
    return {};
}

}  // namespace

std::string idFilePath() { return joinPath(dataFolder(), "linux-guest-id.txt"); }

std::string idFromFileText(const std::string& text) {
    std::string id = text.substr(0, 79);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    return id;
}

std::string deviceId(const std::vector<std::string>& machineIdFiles, const std::string& idFile) {
    const std::string machine = machineId(machineIdFiles);
    if (!machine.empty()) {
        // The prefix and the 16-digit cut are part of the id: changing either gives a computer
        // with a machine id a new one.
        const std::string digest = sha256Hex("quarn-computer:" + machine);
        if (digest.size() >= 16) return "computer-" + digest.substr(0, 16);
    }
    const std::string kept = idFromFileText(readStart(idFile, 79));
    if (!kept.empty()) return kept;
    const std::string fresh = newGuid();
    writeFileAtomic(idFile, fresh);  // a failed write only means a new id next time
    return fresh;
}

std::string deviceId() {
    return deviceId({"/etc/machine-id", "/var/lib/dbus/machine-id"}, idFilePath());
}

std::string deviceNameFor(const std::string& computerName) {
    return computerName.empty() ? "Linux (computer)" : computerName + " (Linux)";
}

std::string deviceName() { return deviceNameFor(platform::hostName()); }

}  // namespace qn::guest
