#include "romm/space_claims.h"

#include <algorithm>

#include "platform/files.h"

namespace qn::romm {
namespace {

// Folders on one file system share its free space: they are known by its device. A folder that
// cannot be looked at is a volume of its own.
std::string volumeOf(const std::string& folder) {
    if (const std::optional<platform::FileIdentity> identity = platform::fileIdentity(folder)) {
        return "device:" + std::to_string(identity->device);
    }
    return "path:" + folder;
}

}  // namespace

// Both are made before main, so they outlive the download jobs, which the program's job runner
// ends at exit.
Mutex SpaceClaim::claimsLock_;
std::vector<const SpaceClaim*> SpaceClaim::liveClaims_;

SpaceClaim::SpaceClaim(FreeSpaceReader reader) : reader_(std::move(reader)) {
    MutexLock lock(claimsLock_);
    liveClaims_.push_back(this);
}

SpaceClaim::~SpaceClaim() {
    MutexLock lock(claimsLock_);
    liveClaims_.erase(std::remove(liveClaims_.begin(), liveClaims_.end(), this), liveClaims_.end());
}

std::optional<uint64_t> SpaceClaim::freeSpace(const std::string& folder) const {
    std::optional<uint64_t> free = reader_(folder);
    if (!free) return std::nullopt;
    const std::string volume = volumeOf(folder);
    MutexLock lock(claimsLock_);
    for (const SpaceClaim* other : liveClaims_) {
        if (other == this || other->volume_ != volume) continue;
        const uint64_t owed = other->bytes_ - std::min(other->written_, other->bytes_);
        *free -= std::min(*free, owed);
    }
    return free;
}

FreeSpaceReader SpaceClaim::reader() const {
    return [this](const std::string& folder) { return freeSpace(folder); };
}

std::vector<std::string> SpaceClaim::claimFirstWithRoom(const std::vector<std::string>& folders,
                                                        std::optional<int64_t> size) {
    // Two jobs that both looked before either claimed would both take the last free bytes. Held
    // across the free-space reads, before claimsLock_.
    static Mutex lookingLock;
    MutexLock looking(lookingLock);
    std::vector<std::string> roomy = candidateFolders(folders, size, reader());
    if (size && !roomy.empty()) {
        const std::string volume = volumeOf(roomy.front());
        MutexLock lock(claimsLock_);
        volume_ = volume;
        bytes_ = static_cast<uint64_t>(*size);
        written_ = 0;
    }
    return roomy;
}

void SpaceClaim::setWritten(uint64_t bytes) {
    MutexLock lock(claimsLock_);
    written_ = bytes;
}

}  // namespace qn::romm
