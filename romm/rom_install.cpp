/*
 * Puts a downloaded ROM into the first candidate folder that takes it. For each folder, placeFile
 * or unpack gets the content into that folder under another name, and moveIntoPlace then gives it
 * the ROM's name. Every step returns an error text, where an empty one means success, and an error
 * of whatever kind makes installRom try the next folder.
 */
#include "romm/rom_install.h"

#include "foundation/log.h"
#include "foundation/paths.h"
#include "platform/archive.h"
#include "platform/files.h"

namespace qn::romm {
namespace {

// Gives the staged file or folder the ROM's name, unless something has that name by now.
std::string moveIntoPlace(const std::string& staged, const std::string& folder, const std::string& fileName,
                          StagingPaths& staging) {
    const std::string target = joinPath(folder, fileName);
    switch (platform::moveWithoutReplacing(staged, target)) {
        case platform::MoveResult::Moved:
            staging.release(staged);
            // The rename changes the folder, not the file, so the folder is flushed for the new
            // name to reach the disk.
            platform::flushFolder(folder);
            return {};
        case platform::MoveResult::TargetExists:
            return alreadyHasMessage(folder, fileName);
        case platform::MoveResult::Failed:
            break;
    }
    log("RomM install: moving " + staged + " to " + target + " failed: " + platform::lastFileError());
    return couldNotCopyMessage(folder);
}

std::string placeFile(const InstallRequest& request, const std::string& folder, StagingPaths& staging) {
    // A file already in this folder needs only a rename, which takes no extra space.
    if (parentPath(request.download) == folder) return moveIntoPlace(request.download, folder, request.fileName, staging);
    const std::string copy = staging.newFile(folder);
    if (copy.empty()) return couldNotCopyMessage(folder);
    // Copies to the staging name, so a half-written file never carries the ROM's name.
    switch (platform::copyFileDurably(request.download, *staging.file(copy))) {
        case platform::CopyResult::Copied:
            return moveIntoPlace(copy, folder, request.fileName, staging);
        case platform::CopyResult::DiskFull:
            return request.storageMessage;
        case platform::CopyResult::Failed:
            break;
    }
    log("RomM install: copying into " + folder + " failed: " + platform::lastFileError());
    return couldNotCopyMessage(folder);
}

std::string unpack(const InstallRequest& request, const std::string& folder, StagingPaths& staging) {
    const std::string unpacked = staging.newFolder(folder);
    if (unpacked.empty()) return couldNotCopyMessage(folder);
    platform::ExtractLimits limits;
    limits.maxEntries = kMaxArchiveEntries;
    if (const std::optional<uint64_t> free = request.freeSpace(folder)) {
        // Keeps the headroom free. The comparison guards the unsigned subtraction, which would
        // wrap to a huge limit: with less free than the headroom the limit is 0. When the free
        // space is unknown, maxBytes keeps its default.
        limits.maxBytes = *free > kDownloadHeadroomBytes ? *free - kDownloadHeadroomBytes : 0;
    }
    const platform::ExtractResult result = platform::extractArchive(request.download, unpacked, limits);
    if (!result.ok) {
        log("RomM install: the archive for " + request.fileName + " was not unpacked into " + folder + ": " +
            result.reason);
        return result.outOfSpace ? request.storageMessage : "The ROMM download could not be unzipped.";
    }
    return moveIntoPlace(unpacked, folder, request.fileName, staging);
}

}  // namespace

InstallResult installRom(const InstallRequest& request) {
    InstallResult result;
    for (const std::string& folder : request.candidates) {
        // One per folder, so nothing staged for a folder that failed carries over to the next.
        StagingPaths staging;
        result.error = request.multipleFiles ? unpack(request, folder, staging) : placeFile(request, folder, staging);
        if (result.error.empty()) {
            result.installedPath = joinPath(folder, request.fileName);
            return result;
        }
    }
    return result;
}

}  // namespace qn::romm
