#pragma once
// The writer of one TCP picture or sound connection. The capture threads hand it what the
// connection should get and go on at once: a thread of its own writes its queue to the network, so
// a guest whose network stalls holds up nobody but itself. The queue is bounded: a picture
// connection that falls behind drops what it has not sent and starts again at the next keyframe
// (the caller lowers the bit rate, and asks for a keyframe once the connection can take one); a
// sound connection loses its oldest sound.
//
// Locks: the order with the host's locks is written in host_record.h; the writer thread takes only
// the queue's lock and never waits on the network with it.
// The destructor shuts the connection down, which wakes a blocked write, and joins the thread.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "streaming/host/host_record.h"

namespace qn::host {

// Unsent picture bytes a connection may hold before it drops to the next keyframe, and unsent
// 10 ms sound records before the oldest go.
inline constexpr uint64_t kPictureQueueCap = 1000000;
inline constexpr size_t kSoundQueueRecords = 20;

class MediaSender {
public:
    enum class Kind { Picture, Sound };
    enum class Offer {
        Queued,
        Skipped,  // a picture that is no keyframe while the connection waits for one
        Overflowed,  // the queue was full: it was emptied and waits for a keyframe
        Failed,  // the connection failed or was shut down; the caller drops it
    };
    using Message = std::shared_ptr<const std::vector<uint8_t>>;

    MediaSender(std::shared_ptr<platform::Socket> socket, Kind kind);
    ~MediaSender();
    MediaSender(const MediaSender&) = delete;
    MediaSender& operator=(const MediaSender&) = delete;

    // Hands one whole message (a QNV1 message, or a length-prefixed QNA1 record) to the writer.
    Offer offer(const Message& message, bool keyframe) QN_EXCLUDES(mutex_);
    bool failed() QN_EXCLUDES(mutex_);
    // The bytes written to the network since the last call: what the connection carried.
    uint64_t takeWritten() { return written_.exchange(0); }
    // The bytes it holds that the network has not taken yet.
    uint64_t queued() QN_EXCLUDES(mutex_);
    // A picture connection that lost pictures and has written everything else: the next keyframe
    // can go out at once, so one is worth asking for now (not while it is still stalled).
    bool readyForKeyframe() QN_EXCLUDES(mutex_);
    // Lets go of the pictures not yet being written (its guest takes them another way now, over
    // the same link); it starts again at a keyframe.
    void dropQueued() QN_EXCLUDES(mutex_);
    const std::shared_ptr<platform::Socket>& socket() const { return socket_; }

private:
    void write() QN_EXCLUDES(mutex_);

    const std::shared_ptr<platform::Socket> socket_;
    const Kind kind_;
    Mutex mutex_;
    std::condition_variable changed_;
    std::deque<Message> queue_ QN_GUARDED_BY(mutex_);
    uint64_t queuedBytes_ QN_GUARDED_BY(mutex_) = 0;
    bool waitingForKeyframe_ QN_GUARDED_BY(mutex_) = false;
    bool failed_ QN_GUARDED_BY(mutex_) = false;
    bool closing_ QN_GUARDED_BY(mutex_) = false;
    bool writing_ QN_GUARDED_BY(mutex_) = false;  // a message is on its way out
    std::atomic<uint64_t> written_{0};
    std::thread writer_;  // last: started once everything it uses exists
};

// The writer of a TCP viewer or sound listener of the host's tables, made at its first message.
std::shared_ptr<MediaSender> senderFor(Host& host, const std::shared_ptr<platform::Socket>& socket,
                                       MediaSender::Kind kind) QN_REQUIRES(host.media.clientsMutex);
// Takes out the writers of connections no longer in the tables (whoever ended them), to be let go
// once the lock is released: letting go joins the writer's thread.
std::vector<std::shared_ptr<MediaSender>> takeStaleSenders(Host& host) QN_REQUIRES(host.media.clientsMutex);

}  // namespace qn::host
