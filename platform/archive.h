#pragma once
// Unpacking an archive that came from elsewhere into a folder without letting it reach anything
// outside that folder: every entry stays below the folder (no absolute names, no "..", nothing
// written through a link, no link that leads out, also by way of other links), only files,
// folders and links are made (no devices, pipes or sockets, no owner or set-id bits), and the
// number of entries and the bytes written are capped. Every byte is written and on the disk when
// it succeeds: a failed write, a bad checksum or a flush the disk refused is a failure. Zip, tar
// and the other common formats, plain or compressed.
#include <cstdint>
#include <optional>
#include <string>

namespace qn::platform {

struct ExtractLimits {
    uint64_t maxEntries = 100000;
    // Bytes of file contents, counted as written (and as announced, before writing); none: no cap.
    std::optional<uint64_t> maxBytes;
};

struct ExtractResult {
    bool ok = false;
    // Why it failed, for the log ("entry 3 \"../x\" leaves the folder", "not an archive: ...").
    std::string reason;
    // It failed for want of room: the volume or the user's quota ran out, or the cap on bytes.
    bool outOfSpace = false;
};

// Unpacks the archive into the folder, which must exist. On failure whatever was already
// unpacked stays in the folder: the caller owns the folder and removes it.
ExtractResult extractArchive(const std::string& archivePath, const std::string& folder, const ExtractLimits& limits);

// Whether an entry or link name stays inside the folder it is unpacked into: relative, not empty,
// no ".." part and no NUL byte.
bool isContainedEntryName(const std::string& name);
// Whether a symbolic link made at entryName with this target points inside the folder: a
// relative target whose ".." parts never climb above the folder. This is the rule for a folder
// without links; unpacking also follows the links the folder holds by then, and again at the end.
bool isContainedLinkTarget(const std::string& entryName, const std::string& target);

}  // namespace qn::platform
