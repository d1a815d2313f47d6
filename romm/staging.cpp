#include "romm/staging.h"

#include <algorithm>
#include <set>

#include "foundation/ids.h"
#include "foundation/job_runner.h"
#include "foundation/log.h"
#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/model_tables.h"
#include "library/model/store.h"

namespace qn::romm {
namespace {

constexpr const char* kStagingPrefix = ".quarn-romm-";

// Hidden, and never a name a server sends (a ROM's name is checked before it is used).
std::string stagingName(const std::string& folder) { return joinPath(folder, kStagingPrefix + newGuid()); }

// A few tries: a fresh name is only ever taken by a sweep that found it between its making and
// its lock, and a sweep removes it.
constexpr int kTries = 3;

}  // namespace

StagingPaths::~StagingPaths() {
    // Removed while still held, so no sweep finds them half gone.
    for (const Held& entry : held_) {
        for (const std::string& path : entry.paths) removeTree(path);
    }
}

std::string StagingPaths::newFile(const std::string& folder, const std::string& suffix) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string name = stagingName(folder);
        platform::File lock = platform::createExclusiveForWriting(name + suffix, std::nullopt);
        if (!lock.isOpen()) continue;
        Held entry{{name + suffix}, std::move(lock)};
        if (!suffix.empty()) entry.paths.push_back(name);
        held_.push_back(std::move(entry));
        return name;
    }
    log("RomM download: no staging file could be made in " + folder + ": " + platform::lastFileError());
    return {};
}

const platform::File* StagingPaths::file(const std::string& path) const {
    for (const Held& entry : held_) {
        if (std::find(entry.paths.begin(), entry.paths.end(), path) != entry.paths.end()) return &entry.lock;
    }
    return nullptr;
}

std::string StagingPaths::newFolder(const std::string& folder) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::string name = stagingName(folder);
        platform::File lock = platform::makeHeldDirectory(name);
        if (!lock.isOpen()) continue;
        held_.push_back({{name}, std::move(lock)});
        return name;
    }
    log("RomM download: no staging folder could be made in " + folder + ": " + platform::lastFileError());
    return {};
}

void StagingPaths::release(const std::string& path) {
    for (Held& entry : held_) {
        entry.paths.erase(std::remove(entry.paths.begin(), entry.paths.end(), path), entry.paths.end());
    }
}

bool isStagingName(const std::string& name) { return startsWith(name, kStagingPrefix); }

int sweepStaging(const std::string& folder) {
    const std::optional<std::vector<platform::FolderItem>> items = platform::readFolder(folder);
    if (!items) return 0;
    int removed = 0;
    for (const platform::FolderItem& item : *items) {
        if (!isStagingName(item.name)) continue;
        const std::string path = joinPath(folder, item.name);
        // Removed under the lock it took: a download cannot get hold of it meanwhile.
        const platform::File held = platform::holdIfUnheld(path);
        if (!held.isOpen()) continue;
        if (removeTree(path)) {
            ++removed;
        } else {
            log("RomM: a stopped download's " + path + " could not be removed: " + platform::lastFileError());
        }
    }
    if (removed > 0) {
        log("RomM: removed " + std::to_string(removed) + " entries that stopped downloads left in " + folder);
    }
    return removed;
}

int sweepStagingInGameFolders() {
    std::set<std::string> folders;
    {
        Store& store = Store::instance();
        StoreLock lock(store.mutex);
        for (const GameFolder& folder : store.folders) {
            if (folderPurposeFromString(folder.folderPurpose) == FolderPurpose::Games) {
                folders.insert(normalizePath(folder.folderPath));
            }
        }
    }
    int removed = 0;
    for (const std::string& folder : folders) {
        // A folder on a slow drive takes its time: a job asked to cancel (the program is closing)
        // looks at no more of them; what is left is swept at the next start.
        if (currentJobCancelled()) break;
        // The empty mount point of an unplugged drive holds nothing of a download.
        if (folder.empty() || !missingDrive(folder).empty() || !dirExists(folder)) continue;
        removed += sweepStaging(folder);
    }
    return removed;
}

}  // namespace qn::romm
