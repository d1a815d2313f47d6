/*
 * Turns the map of paired devices into the text of its file and back. Loading reads and then
 * parses, saving formats and then writes, and the map itself stays with the caller. A map survives
 * the round trip as long as its ids are not empty and hold no tab, and no id or name holds a line
 * feed.
 */
#include "streaming/host/paired_devices.h"

#include "foundation/paths.h"

namespace qn::host {

std::string pairedFilePath() {
    return joinPath(dataFolder(), "host-paired.txt");
}

PairedMap parsePairedDevices(const std::string& text) {
    PairedMap devices;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // For a last line without a line feed this is one past the size, which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) continue;
        devices[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return devices;
}

std::string formatPairedDevices(const PairedMap& devices) {
    std::string text;
    for (const auto& [id, name] : devices) text += id + "\t" + name + "\r\n";
    return text;
}

PairedMap loadPairedDevices() {
    std::string text;
    if (!readFile(pairedFilePath(), text)) return {};
    return parsePairedDevices(text);
}

bool savePairedDevices(const PairedMap& devices, std::string& why) {
    if (writePrivateFileAtomic(pairedFilePath(), formatPairedDevices(devices), why)) return true;
    // The reason is shown after a colon, so it must not be empty.
    if (why.empty()) why = "unknown error";
    return false;
}

std::string pairedSaveFailureText(const std::string& why) {
    return "Could not save the paired devices: " + why;
}

}  // namespace qn::host
