#pragma once
// The listings a scan pass walks, read a few roots ahead of it on two threads of their own: each game
// folder's root and every folder in it, as platform::readFolder gives them. While the pass works on
// one root's games, the next roots are being listed. A listing not read ahead is read by the walk
// itself. Made on a job's thread, the two threads are part of the job (job_runner.h): once it is
// asked to cancel they read no more folders, and startRoot stops waiting.
#include <condition_variable>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/job_runner.h"
#include "platform/files.h"
#include "platform/mutex.h"

namespace qn::scanner {

using Listing = std::optional<std::vector<platform::FolderItem>>;

class ListingPrefetch {
public:
    // roots: the normalised roots in the order the pass walks them.
    explicit ListingPrefetch(std::vector<std::string> roots, size_t ahead = 3);
    ~ListingPrefetch();
    ListingPrefetch(const ListingPrefetch&) = delete;
    ListingPrefetch& operator=(const ListingPrefetch&) = delete;

    // The pass starts on root number `index`: waits until it is listed (or the job is asked to
    // cancel); its listings are the ones take() hands out from now on.
    void startRoot(size_t index);
    // The listing read ahead for the path, handed out once; nothing when none was read for it.
    std::optional<Listing> take(const std::string& path);

private:
    void run();
    void stop();

    const std::vector<std::string> roots_;
    const size_t ahead_;
    Mutex mutex_;
    std::condition_variable changed_;
    std::map<size_t, std::unordered_map<std::string, Listing>> ready_ QN_GUARDED_BY(mutex_);  // by root number
    size_t walking_ QN_GUARDED_BY(mutex_) = 0;  // the root the pass is on
    size_t next_ QN_GUARDED_BY(mutex_) = 0;     // the next root a worker takes
    bool stop_ QN_GUARDED_BY(mutex_) = false;
    std::unordered_map<std::string, Listing> current_;  // the pass's own, no lock needed
    std::vector<std::thread> workers_;
    // Last: gone first, so that no cancel reaches the rest as it goes.
    CancelHook cancelled_{[this] { stop(); }};
};

}  // namespace qn::scanner
