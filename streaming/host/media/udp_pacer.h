#pragma once
// Datagrams spread out in time. A burst of fragments (a keyframe is a few hundred) leaves the host
// at once; a slow link's queue takes the first of them and drops the tail, and the guest never gets
// the keyframe whole. The pacer sends what it is given for one destination in order, each
// fragment when the destination's rate allows, on a thread of its own that starts with the first
// fragment it is given. Later fragments for a destination it still holds some for queue behind
// them, so nothing overtakes.
//
// Lock order: the media record's clientsMutex may be held while handing fragments over (the
// pacer's lock is taken inside it); the thread sends without its lock.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"

namespace qn::host {

class UdpPacer {
public:
    using Fragments = std::shared_ptr<const std::vector<std::vector<uint8_t>>>;
    // The oldest a destination's queue may get, in time to send it: a destination that cannot
    // keep up loses what is older, rather than getting it ever later.
    static constexpr int64_t kLongestQueueUs = 2000000;

    explicit UdpPacer(const platform::Socket& socket) : socket_(socket) {}
    ~UdpPacer() { stop(); }
    UdpPacer(const UdpPacer&) = delete;
    UdpPacer& operator=(const UdpPacer&) = delete;

    // Queues the fragments from index `first` on for `to` (from the host's address `fromIp`), sent
    // at `bitsPerSecond`; `sentBeforeBytes` went to it at once just now, and count against the pace.
    void send(const std::string& key, const platform::SocketAddress& to, const std::string& fromIp,
              const Fragments& fragments, size_t first, int64_t bitsPerSecond, size_t sentBeforeBytes = 0)
        QN_EXCLUDES(mutex_);
    // Whether fragments for the destination are still waiting.
    bool holds(const std::string& key) QN_EXCLUDES(mutex_);
    // Whether fragments of a frame (by the id in its QNVU datagrams) still wait for it.
    bool holdsFrame(const std::string& key, uint32_t frameId) QN_EXCLUDES(mutex_);
    // Drops what waits for a destination (it left).
    void forget(const std::string& key) QN_EXCLUDES(mutex_);
    // Ends the thread; what waits is dropped. Before the socket closes.
    void stop() QN_EXCLUDES(mutex_);
    // What its thread does first (the host raises it as it raises the picture's threads).
    void setThreadStart(std::function<void()> start) QN_EXCLUDES(mutex_);

private:
    struct Item {
        Fragments fragments;
        size_t next = 0;
        int64_t bitsPerSecond = 0;
    };
    struct Destination {
        platform::SocketAddress to;
        std::string fromIp;
        std::deque<Item> items;
        int64_t dueUs = 0;  // when its next fragment may go
    };
    void run() QN_EXCLUDES(mutex_);

    const platform::Socket& socket_;
    Mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Destination> destinations_ QN_GUARDED_BY(mutex_);
    bool stopping_ QN_GUARDED_BY(mutex_) = false;
    bool started_ QN_GUARDED_BY(mutex_) = false;
    std::function<void()> threadStart_ QN_GUARDED_BY(mutex_);
    uint64_t handedOver_ QN_GUARDED_BY(mutex_) = 0;  // counts send calls, so a new one wakes the wait
    std::thread thread_;  // started under mutex_ with the first fragments, joined by stop
};

}  // namespace qn::host
