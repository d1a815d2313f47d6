/*
 * Paces datagrams per destination on one background thread. send queues a shared list of fragments
 * under a key and starts the thread on first use. run picks the destination whose due time is
 * earliest, copies one fragment, moves that due time on by the fragment's duration at its item's
 * rate, and sends with the lock released. Queues and flags are shared under mutex_, and changed_
 * wakes the thread for new work or for stop, after which send queues nothing.
 */
#include "streaming/host/media/udp_pacer.h"

#include <algorithm>
#include <chrono>

#include "foundation/ids.h"

namespace qn::host {

namespace {

// A destination that waited may send this much at once, so a thread woken late catches up.
constexpr int64_t kBurstUs = 2000;

}  // namespace

void UdpPacer::send(const std::string& key, const platform::SocketAddress& to, const std::string& fromIp,
                    const Fragments& fragments, size_t first, int64_t bitsPerSecond, size_t sentBeforeBytes) {
    // Refusing an empty remainder keeps next inside the fragments of each queued item, which run
    // and holdsFrame index without checking.
    if (!fragments || first >= fragments->size() || bitsPerSecond <= 0) return;
    {
        MutexLock lock(mutex_);
        if (stopping_) return;
        Destination& destination = destinations_[key];
        destination.to = to;
        destination.fromIp = fromIp;
        if (destination.items.empty()) {
            // Bytes already sent push the first fragment back by their own duration: 32768 bytes
            // at 3500000 bit/s give 74898 microseconds. The max keeps a later due time left by
            // fragments just sent.
            destination.dueUs = std::max(destination.dueUs, steadyMicroseconds() +
                                                                static_cast<int64_t>(sentBeforeBytes) * 8000000 /
                                                                    bitsPerSecond);
        }
        destination.items.push_back(Item{fragments, first, bitsPerSecond});
        // What would go out later than the longest wait is dropped from the front, a whole frame
        // at a time: the guest asks for it again or waits for a keyframe.
        int64_t queuedUs = 0;
        for (const Item& item : destination.items) {
            for (size_t i = item.next; i < item.fragments->size(); ++i) {
                queuedUs += static_cast<int64_t>((*item.fragments)[i].size()) * 8000000 / item.bitsPerSecond;
            }
        }
        // The newest item stays even if it alone exceeds the limit. With items of 1500000, 400000
        // and 300000 microseconds, the total of 2200000 drops the first and leaves 700000.
        while (destination.items.size() > 1 && queuedUs > kLongestQueueUs) {
            const Item& front = destination.items.front();
            for (size_t i = front.next; i < front.fragments->size(); ++i) {
                queuedUs -= static_cast<int64_t>((*front.fragments)[i].size()) * 8000000 / front.bitsPerSecond;
            }
            destination.items.pop_front();
        }
        ++handedOver_;
        if (!started_) {
            started_ = true;
            // The new thread's first step is to take mutex_, so it waits until this call releases
            // it.
            thread_ = std::thread([this] { run(); });
        }
    }
    changed_.notify_all();
}

bool UdpPacer::holds(const std::string& key) {
    MutexLock lock(mutex_);
    const auto found = destinations_.find(key);
    return found != destinations_.end() && !found->second.items.empty();
}

bool UdpPacer::holdsFrame(const std::string& key, uint32_t frameId) {
    MutexLock lock(mutex_);
    const auto found = destinations_.find(key);
    if (found == destinations_.end()) return false;
    return std::any_of(found->second.items.begin(), found->second.items.end(), [frameId](const Item& item) {
        // Reads the id as little-endian from bytes 4 to 7 of the item's first fragment, even if
        // that one has already gone. A partly sent frame therefore still counts as held.
        const std::vector<uint8_t>& first = item.fragments->front();
        return first.size() >= 8 && (first[4] | first[5] << 8 | first[6] << 16 | static_cast<uint32_t>(first[7]) << 24) ==
                                        frameId;
    });
}

void UdpPacer::forget(const std::string& key) {
    MutexLock lock(mutex_);
    destinations_.erase(key);
}

void UdpPacer::stop() {
    {
        MutexLock lock(mutex_);
        stopping_ = true;
        destinations_.clear();
    }
    changed_.notify_all();
    // Joined outside the lock, because run needs mutex_ to see stopping_ and return.
    if (thread_.joinable()) thread_.join();
}

void UdpPacer::setThreadStart(std::function<void()> start) {
    MutexLock lock(mutex_);
    // run copies this once as it begins, so a later call has no effect on a running thread.
    threadStart_ = std::move(start);
}

void UdpPacer::run() {
    std::function<void()> start;
    {
        MutexLock lock(mutex_);
        start = threadStart_;
    }
    if (start) start();
    std::vector<uint8_t> datagram;
    for (;;) {
        platform::SocketAddress to;
        std::string fromIp;
        {
            MutexLock lock(mutex_);
            int64_t waitUs = -1;
            for (;;) {
                if (stopping_) return;
                const int64_t now = steadyMicroseconds();
                Destination* due = nullptr;
                // -1 means no destination has a future due time.
                waitUs = -1;
                for (auto it = destinations_.begin(); it != destinations_.end();) {
                    if (it->second.items.empty()) {
                        it = destinations_.erase(it);
                        continue;
                    }
                    const int64_t wait = it->second.dueUs - now;
                    if (wait <= 0 && (!due || it->second.dueUs < due->dueUs)) due = &it->second;
                    if (wait > 0 && (waitUs < 0 || wait < waitUs)) waitUs = wait;
                    ++it;
                }
                if (due) {
                    Item& item = due->items.front();
                    datagram = (*item.fragments)[item.next];
                    const int64_t spacing = static_cast<int64_t>(datagram.size()) * 8000000 / item.bitsPerSecond;
                    // Lateness is credited up to kBurstUs. At 600 microseconds a fragment, a
                    // destination long overdue becomes due at now-1400, then -800, -200 and +400,
                    // so four leave back to back.
                    due->dueUs = std::max(due->dueUs, now - kBurstUs) + spacing;
                    if (++item.next >= item.fragments->size()) due->items.pop_front();
                    to = due->to;
                    fromIp = due->fromIp;
                    break;
                }
                if (waitUs < 0) {
                    lock.wait(changed_, [this]() QN_REQUIRES(mutex_) {
                        if (stopping_) return true;
                        return std::any_of(destinations_.begin(), destinations_.end(),
                                           [](const auto& entry) { return !entry.second.items.empty(); });
                    });
                } else {
                    // Read under the lock, so any later send changes the count and ends the wait
                    // early; its destination may be due sooner.
                    const uint64_t seen = handedOver_;
                    lock.waitFor(changed_, std::chrono::microseconds(waitUs),
                                 [this, seen]() QN_REQUIRES(mutex_) { return stopping_ || handedOver_ != seen; });
                }
            }
        }
        // Works on copies, since the queue may change or vanish once the lock is released.
        platform::sendTo(socket_, datagram.data(), datagram.size(), to, fromIp);
    }
}

}  // namespace qn::host
