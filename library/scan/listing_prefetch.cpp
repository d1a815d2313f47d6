/*
 * Worker threads claim root numbers in rising order, list each root and its visible folders
 * without holding the lock, and publish the result in ready_; startRoot moves one root's listings
 * into current_, from which take() hands them out. One condition variable serves both sides: a
 * finished root wakes the pass, and an advancing pass wakes the workers. Call startRoot before
 * take() and with rising numbers, since roots up to that number are erased and not listed again.
 */
#include "library/scan/listing_prefetch.h"

#include <algorithm>
#include <functional>

#include "foundation/paths.h"
#include "foundation/time_split.h"

namespace qn::scanner {

ListingPrefetch::ListingPrefetch(std::vector<std::string> roots, size_t ahead)
    : roots_(std::move(roots)), ahead_(ahead) {
    const size_t workers = std::min<size_t>(2, roots_.size());
    const std::function<void()> work = partOfCurrentJob([this] { run(); });
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back(work);
}

ListingPrefetch::~ListingPrefetch() {
    // Stopping comes before the joins, or a worker waiting for the pass to advance would never
    // end.
    stop();
    // A worker in the middle of a listing ends with it: a read of the drive cannot be cut short.
    for (std::thread& worker : workers_) worker.join();
}

void ListingPrefetch::stop() {
    {
        MutexLock lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
}

void ListingPrefetch::run() {
    for (;;) {
        size_t index = 0;
        {
            MutexLock lock(mutex_);
            // With ahead_ at 3 and walking_ at 0, roots 0 to 3 can be claimed; root 4 has to wait
            // for startRoot(1).
            lock.wait(changed_, [&]() QN_REQUIRES(mutex_) {
                return stop_ || next_ >= roots_.size() || next_ <= walking_ + ahead_;
            });
            if (stop_ || next_ >= roots_.size()) return;
            index = next_++;
        }
        // Paths as the walk forms them: the root, a slash, the entry's name.
        const std::string& root = roots_[index];
        std::unordered_map<std::string, Listing> listings;
        Listing top = platform::readFolder(root);
        if (top) {
            const std::string prefix = !root.empty() && root.back() == '/' ? root : root + "/";
            for (const platform::FolderItem& item : *top) {
                if (currentJobCancelled()) return;
                if (!item.isDirectory || isHiddenName(item.name)) continue;
                std::string path = prefix + item.name;
                Listing inner = platform::readFolder(path);
                listings.emplace(std::move(path), std::move(inner));
            }
        }
        // A root that gave no listing is stored too, so take() can tell that from a path never
        // read.
        listings.emplace(root, std::move(top));
        {
            MutexLock lock(mutex_);
            if (stop_) return;
            ready_.emplace(index, std::move(listings));
        }
        changed_.notify_all();
    }
}

void ListingPrefetch::startRoot(size_t index) {
    TimeSplit::Share share("walk");
    MutexLock lock(mutex_);
    walking_ = index;
    // Workers may be waiting for walking_ to move, so they are woken before this thread waits.
    changed_.notify_all();
    lock.wait(changed_, [&]() QN_REQUIRES(mutex_) {
        return ready_.count(index) > 0 || index >= roots_.size() || stop_;
    });
    const auto found = ready_.find(index);
    current_ = found == ready_.end() ? std::unordered_map<std::string, Listing>{} : std::move(found->second);
    // Roots the pass went past are not needed any more.
    ready_.erase(ready_.begin(), ready_.upper_bound(index));
}

std::optional<Listing> ListingPrefetch::take(const std::string& path) {
    const auto found = current_.find(path);
    if (found == current_.end()) return std::nullopt;
    Listing listing = std::move(found->second);
    current_.erase(found);
    return listing;
}

}  // namespace qn::scanner
