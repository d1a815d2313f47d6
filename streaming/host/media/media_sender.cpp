#include "streaming/host/media/media_sender.h"

#include <algorithm>

#include "streaming/host/stream_threads.h"

namespace qn::host {

MediaSender::MediaSender(std::shared_ptr<platform::Socket> socket, Kind kind)
    : socket_(std::move(socket)), kind_(kind), writer_([this] { write(); }) {}

MediaSender::~MediaSender() {
    {
        MutexLock lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    socket_->shutdown();  // a write blocked on a stalled network returns
    writer_.join();
}

MediaSender::Offer MediaSender::offer(const Message& message, bool keyframe) {
    {
        MutexLock lock(mutex_);
        if (failed_ || closing_) return Offer::Failed;
        if (kind_ == Kind::Picture) {
            if (waitingForKeyframe_ && !keyframe) return Offer::Skipped;
            waitingForKeyframe_ = false;
            if (queuedBytes_ + message->size() > kPictureQueueCap && !queue_.empty()) {
                // What is queued would only arrive later and later: the connection starts again at
                // the next keyframe, once the one being written is through.
                queue_.clear();
                queuedBytes_ = 0;
                waitingForKeyframe_ = !keyframe;
                if (!keyframe) return Offer::Overflowed;
            }
        } else if (queue_.size() >= kSoundQueueRecords) {
            queuedBytes_ -= queue_.front()->size();
            queue_.pop_front();
        }
        queue_.push_back(message);
        queuedBytes_ += message->size();
    }
    changed_.notify_all();
    return Offer::Queued;
}

uint64_t MediaSender::queued() {
    MutexLock lock(mutex_);
    return queuedBytes_;
}

bool MediaSender::readyForKeyframe() {
    MutexLock lock(mutex_);
    return waitingForKeyframe_ && queue_.empty() && !writing_ && !failed_;
}

void MediaSender::dropQueued() {
    MutexLock lock(mutex_);
    queue_.clear();
    queuedBytes_ = 0;
    waitingForKeyframe_ = true;
}

bool MediaSender::failed() {
    MutexLock lock(mutex_);
    return failed_;
}

void MediaSender::write() {
    // What it writes is as late as the capture that made it when this thread waits for a core.
    raiseStreamThread(kind_ == Kind::Picture ? platform::ThreadWork::Picture : platform::ThreadWork::Sound);
    for (;;) {
        Message message;
        {
            MutexLock lock(mutex_);
            lock.wait(changed_, [this]() QN_REQUIRES(mutex_) { return closing_ || !queue_.empty(); });
            if (closing_) return;
            message = std::move(queue_.front());
            queue_.pop_front();
            queuedBytes_ -= message->size();
            writing_ = true;
        }
        const bool sent = platform::sendAll(*socket_, message->data(), message->size());
        if (sent) written_.fetch_add(message->size());
        {
            MutexLock lock(mutex_);
            writing_ = false;
        }
        if (!sent) {
            // A failed, closed or long stalled connection; the distribution drops it.
            socket_->shutdown();
            MutexLock lock(mutex_);
            failed_ = true;
            queue_.clear();
            queuedBytes_ = 0;
            return;
        }
    }
}

std::shared_ptr<MediaSender> senderFor(Host& host, const std::shared_ptr<platform::Socket>& socket,
                                       MediaSender::Kind kind) {
    std::shared_ptr<MediaSender>& sender = host.media.mediaSenders[socket.get()];
    if (!sender) sender = std::make_shared<MediaSender>(socket, kind);
    return sender;
}

std::vector<std::shared_ptr<MediaSender>> takeStaleSenders(Host& host) {
    // Called with every picture and every 10 ms of sound: the few connections are looked up where
    // they are, with nothing made for it.
    const auto open = [&](const platform::Socket* socket) QN_REQUIRES(host.media.clientsMutex) {
        return std::any_of(host.media.videoViewers.begin(), host.media.videoViewers.end(),
                           [&](const VideoViewer& viewer) { return viewer.socket.get() == socket; }) ||
               std::any_of(host.media.audioTcpClients.begin(), host.media.audioTcpClients.end(),
                           [&](const auto& client) { return client.get() == socket; });
    };
    std::vector<std::shared_ptr<MediaSender>> stale;
    for (auto it = host.media.mediaSenders.begin(); it != host.media.mediaSenders.end();) {
        if (open(it->first)) {
            ++it;
            continue;
        }
        stale.push_back(std::move(it->second));
        it = host.media.mediaSenders.erase(it);
    }
    return stale;
}

}  // namespace qn::host
