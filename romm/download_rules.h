#pragma once
// The rules of a RomM download that need no server and no disk: the size the server announces,
// which game folders have room, the file names that are safe to create and the texts the user
// reads when a download cannot go ahead.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qn::romm {

// Room a game folder keeps beyond the ROM (and beyond what an archive unpacks to).
constexpr uint64_t kDownloadHeadroomBytes = 64ull * 1024 * 1024;
// An archive with more entries than this is not unpacked.
constexpr uint64_t kMaxArchiveEntries = 100000;

// The bytes available to the user on the volume holding the folder; none when unknown.
using FreeSpaceReader = std::function<std::optional<uint64_t>(const std::string& folder)>;

// The ROM's "fs_size_bytes" when the answer is an object and that member a number that fits a
// 64-bit integer (fractions cut off) and is not negative; none otherwise.
std::optional<int64_t> romSize(const nlohmann::json& answer);

// The available folders, in order, that can take the ROM: all of them without a size; else those
// whose free space is unknown or exceeds the size by at least the headroom.
std::vector<std::string> candidateFolders(const std::vector<std::string>& available, std::optional<int64_t> size,
                                          const FreeSpaceReader& freeSpace);

// A name the server sent that can become one entry of a game folder: not empty, at most 255
// bytes, no '/', no NUL or other control character, not "." or "..".
bool isUsableRomFileName(const std::string& name);

// "Not enough storage to download this game (needs 1.5 GB). None of its 2 game folders has enough
// free space. ..." for a size (when known) and the number of available game folders.
std::string storageMessage(std::optional<int64_t> size, size_t availableFolders);
// The message for a game folder that already holds an entry of the ROM's name.
std::string alreadyHasMessage(const std::string& folder, const std::string& fileName);
// The message for a game folder the download could not be written into.
std::string couldNotCopyMessage(const std::string& folder);

}  // namespace qn::romm
