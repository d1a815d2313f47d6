/*
 * Judges what a download announces and words its refusals, with no state kept between calls.
 * romSize() yields the optional size that candidateFolders() and storageMessage() take, and an
 * empty one means "unknown" to both: no folder is ruled out and no figure is named. Disk space
 * comes in only through the reader passed to candidateFolders().
 */
#include "romm/download_rules.h"

#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace qn::romm {

std::optional<int64_t> romSize(const nlohmann::json& answer) {
    if (!answer.is_object()) return std::nullopt;
    const auto it = answer.find("fs_size_bytes");
    if (it == answer.end() || !it->is_number()) return std::nullopt;
    // is_number_integer() holds for unsigned values too, so they are taken first and compared with
    // INT64_MAX before the cast.
    if (it->is_number_unsigned()) {
        const uint64_t n = it->get<uint64_t>();
        if (n > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<int64_t>(n);
    }
    if (it->is_number_integer()) {
        const int64_t n = it->get<int64_t>();
        // A negative size says nothing about the ROM; taken as a size it would make every
        // folder look roomy and the storage message nonsense.
        if (n < 0) return std::nullopt;
        return n;
    }
    const double n = it->get<double>();
    // Converting a double outside the int64_t range is undefined; 9.2e18 lies just below 2^63. The
    // sign is tested before the fraction goes, so -0.5 gives none, not 0.
    if (!std::isfinite(n) || n < 0 || n >= 9.2e18) return std::nullopt;
    return static_cast<int64_t>(n);
}

std::vector<std::string> candidateFolders(const std::vector<std::string>& available, std::optional<int64_t> size,
                                          const FreeSpaceReader& freeSpace) {
    if (!size) return available;
    std::vector<std::string> candidates;
    for (const std::string& folder : available) {
        const std::optional<uint64_t> free = freeSpace(folder);
        // The first comparison keeps the unsigned subtraction from wrapping: 10 bytes free minus
        // 1000000 would look like plenty.
        if (!free || (*free >= static_cast<uint64_t>(*size) &&
                      *free - static_cast<uint64_t>(*size) >= kDownloadHeadroomBytes)) {
            candidates.push_back(folder);
        }
    }
    return candidates;
}

bool isUsableRomFileName(const std::string& name) {
    if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
    for (const char c : name) {
        // Where char is signed, UTF-8 bytes such as 0xC3 are negative and would pass for control
        // characters.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

std::string storageMessage(std::optional<int64_t> size, size_t availableFolders) {
    std::string needs;
    if (size) {
        char text[64];
        // 1073741823 is one byte under 1 GiB and reads "1024 MB"; one more reads "1.0 GB".
        if (*size > 1073741823) {
            std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(*size) / 1073741824.0);
        } else {
            std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(*size) / 1048576.0);
        }
        needs = std::string(" (needs ") + text + ")";
    }
    const std::string folders = availableFolders == 1
                                    ? "Its game folder doesn't have"
                                    : "None of its " + std::to_string(availableFolders) + " game folders has";
    return "Not enough storage to download this game" + needs + ". " + folders +
           " enough free space. Free up space or add a game folder on another drive (Emulators, Edit...).";
}

std::string alreadyHasMessage(const std::string& folder, const std::string& fileName) {
    return "The game folder " + folder + " already has " + fileName + ". Move or rename it, then download again.";
}

std::string couldNotCopyMessage(const std::string& folder) {
    return "Could not copy the download into " + folder + ".";
}

}  // namespace qn::romm
