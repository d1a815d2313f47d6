#pragma once
// Room that running downloads have been promised on a volume and not yet written there. Each
// download job holds one SpaceClaim: the free space it sees is the volume's less what the other
// jobs still have to write, so two downloads into one folder (or two folders of one drive) never
// both count the same free bytes. A claim shrinks as its body arrives and ends with the job.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "romm/download_rules.h"

namespace qn::romm {

class SpaceClaim {
public:
    // Free space as `reader` gives it, before any claim is taken off.
    explicit SpaceClaim(FreeSpaceReader reader);
    ~SpaceClaim();
    SpaceClaim(const SpaceClaim&) = delete;
    SpaceClaim& operator=(const SpaceClaim&) = delete;

    // The folder's free space less the other claims on its volume that are not written yet; none
    // when the reader knows none.
    std::optional<uint64_t> freeSpace(const std::string& folder) const QN_EXCLUDES(claimsLock_);
    // freeSpace() as a reader, for as long as this claim lives.
    FreeSpaceReader reader() const;

    // The folders, in order, that have room for the size as this claim sees them (see
    // candidateFolders); with a size, the first of them is claimed for it. Looking and claiming
    // are one step, so a download that looks at the same time sees this claim.
    std::vector<std::string> claimFirstWithRoom(const std::vector<std::string>& folders, std::optional<int64_t> size)
        QN_EXCLUDES(claimsLock_);
    // This many bytes of the claim are on the disk now.
    void setWritten(uint64_t bytes) QN_EXCLUDES(claimsLock_);

private:
    // One lock for every claim: a claim's free space reads the others' fields. No other lock is
    // taken while it is held.
    static Mutex claimsLock_;
    static std::vector<const SpaceClaim*> liveClaims_ QN_GUARDED_BY(claimsLock_);

    FreeSpaceReader reader_;
    std::string volume_ QN_GUARDED_BY(claimsLock_);  // empty: nothing claimed
    uint64_t bytes_ QN_GUARDED_BY(claimsLock_) = 0;
    uint64_t written_ QN_GUARDED_BY(claimsLock_) = 0;
};

}  // namespace qn::romm
