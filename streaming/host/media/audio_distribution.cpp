#include "streaming/host/media/audio_distribution.h"

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/ids.h"
#include "foundation/log.h"
#include "platform/sound_capture.h"
#include "platform/thread_priority.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/media_keys.h"
#include "streaming/host/media/media_sender.h"
#include "streaming/host/media/smaller_sound.h"
#include "streaming/host/media/sound_backlog.h"
#include "streaming/host/media/subscriber_places.h"
#include "streaming/host/stream_threads.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/datagram_tag.h"

namespace qn::host {

namespace {

const char* failureText(platform::SoundCapture::Failure failure) {
    switch (failure) {
    case platform::SoundCapture::Failure::NoServer:
    case platform::SoundCapture::Failure::NoAnswer:
        return "Audio capture is unavailable. Video will still stream.";
    case platform::SoundCapture::Failure::NoOutput:
        return "No playback device found. Video will still stream.";
    case platform::SoundCapture::Failure::NotTapped:
        break;
    }
    return "Could not tap system audio. Video will still stream.";
}

bool listenerKeepsPlace(const AudioSubscriber& subscriber, int64_t nowMs) {
    return nowMs - subscriber.sinceMs >= kSettledMs && nowMs - subscriber.lastSeenMs < kPlaceRenewalMs;
}

// One QNAS from the address, of a sender judged as `sender` (media_keys.h): added or renewed, and
// answered; false when it was turned away. `firstOfRun`: a new one that starts a run of newcomers.
bool subscribeListener(Host& host, const platform::SocketAddress& from, const ControlSender& sender,
                       const std::string& arrivedAt, int64_t nowMs, bool& firstOfRun) {
    MutexLock lock(host.media.clientsMutex);
    const std::string key = addressKey(from);
    auto found = host.media.audioSubscribers.find(key);
    if (found != host.media.audioSubscribers.end() && !mayActOn(sender, found->second.keyOwner)) return false;
    if (found != host.media.audioSubscribers.end() && !holdsPlace(found->second, sender)) {
        // Every receiver at its address is keyed now: one without a key has no place left.
        host.media.audioSubscribers.erase(found);
        return false;
    }
    // The receiver takes over the port of a subscription without its key: it starts afresh.
    if (found != host.media.audioSubscribers.end() && found->second.keyOwner != sender.owner) {
        host.media.audioSubscribers.erase(found);
        found = host.media.audioSubscribers.end();
    }
    if (found == host.media.audioSubscribers.end()) {
        std::vector<AudioSubscriber> removed;
        const auto keeps = [nowMs](const AudioSubscriber& subscriber) { return listenerKeepsPlace(subscriber, nowMs); };
        if (!makeRoom(host.media.audioSubscribers, from.ip, sender, keeps, removed)) return false;
        found = host.media.audioSubscribers
                    .emplace(key, AudioSubscriber{from, from.ip, nowMs, arrivedAt, nowMs, sender.owner})
                    .first;
        firstOfRun = startsRun(host.media.audioNewcomerMs, nowMs);
    }
    found->second.lastSeenMs = nowMs;
    found->second.localIp = arrivedAt;
    return true;
}

}  // namespace

std::optional<double> slowLinkSoundShare(const Host& host, const std::string& ip) {
    std::optional<double> share;
    const auto take = [&share](double s) { share = std::min(share.value_or(1.0), s); };
    for (const auto& [key, subscriber] : host.media.videoSubscribers) {
        if (subscriber.ip == ip && subscriber.proven() && subscriber.link.takes(Rendition::Low)) {
            take(subscriber.sound.share);
        }
    }
    for (const VideoViewer& viewer : host.media.videoViewers) {
        if (viewer.address == ip && viewer.link.takes(Rendition::Low)) take(1);
    }
    return share;
}

void expireAudioSubscribers(Host& host, int64_t nowMs) {
    std::erase_if(host.media.audioSubscribers, [nowMs](const auto& entry) {
        return nowMs - entry.second.lastSeenMs >= kAudioSubscriberLifetimeMs;
    });
}

void distributeAudio(Host& host, const std::vector<uint8_t>& record, int64_t nowMs, size_t newer) {
    // As with the picture, the lock only decides who gets the sound; nothing waits for a network
    // under it (video_distribution.h).
    struct Target {
        platform::SocketAddress address;
        std::string localIp;
        bool smaller = false;  // sent the smaller sound
    };
    std::vector<Target> targets;
    std::vector<std::shared_ptr<MediaSender>> stale;
    // The copy the TCP writers share, made only when there is one.
    MediaSender::Message shared;
    {
        MutexLock lock(host.media.clientsMutex);
        // Subscribers also expire here, not only with the picture: without a picture they would
        // stay for the whole run.
        expireAudioSubscribers(host, nowMs);
        for (auto& [key, subscriber] : host.media.audioSubscribers) {
            const std::optional<double> share = slowLinkSoundShare(host, subscriber.ip);
            if (!share) {
                subscriber.pace = SoundPace{};
            } else if (!takeSoundPacket(subscriber.pace, nowMs, newer, packetShareOf(*share))) {
                continue;
            }
            // Only a whole block has a smaller form.
            const bool smaller = share && getsSmallerSound(*share) && record.size() == net::kAudioRecordSize;
            targets.push_back({subscriber.address, subscriber.localIp, smaller});
        }
        if (!host.media.audioTcpClients.empty()) shared = std::make_shared<const std::vector<uint8_t>>(record);
        for (auto it = host.media.audioTcpClients.begin(); it != host.media.audioTcpClients.end();) {
            if (senderFor(host, *it, MediaSender::Kind::Sound)->offer(shared, false) == MediaSender::Offer::Failed) {
                (*it)->shutdown();
                it = host.media.audioTcpClients.erase(it);
            } else {
                ++it;
            }
        }
        stale = takeStaleSenders(host);
    }
    host.media.soundSentMs.store(nowMs);
    std::vector<uint8_t> smaller;  // made only when a link gets it
    for (const Target& target : targets) {
        if (target.smaller && smaller.empty()) smaller = smallerSoundPacket(record.data() + 4 + net::kAudioHeaderSize);
        const uint8_t* packet = target.smaller ? smaller.data() : record.data() + 4;
        const size_t packetSize = target.smaller ? smaller.size() : record.size() - 4;
        platform::sendTo(host.audioUdpSocket, packet, packetSize, target.address, target.localIp);
    }
}

void audioCaptureThread(Host& host) {
    // Each 10 ms of sound goes out as it is recorded, on a busy computer too.
    raiseStreamThread(platform::ThreadWork::Sound);
    // A sound server held up on a busy computer answers later: the session asks it again rather
    // than go without sound. One that is absent, refuses or has no output is not asked again: that
    // does not mend itself while the host runs, and asking would only fill the log.
    const auto hosting = [&host] { return host.running.load(); };
    std::unique_ptr<platform::SoundCapture> capture;
    std::string told;  // the cause last logged
    while (!capture && host.running.load()) {
        platform::SoundCapture::Failure failure{};
        std::string detail;
        capture = platform::SoundCapture::open(failure, detail, hosting);
        if (capture || !host.running.load()) break;
        if (told.empty()) host.postStatus(failureText(failure));
        if (detail != told) log("Streaming host: no system sound: " + detail);
        told = detail;
        if (failure != platform::SoundCapture::Failure::NoAnswer) return;
    }
    if (!capture) return;
    if (!told.empty()) log("Streaming host: the system sound is recorded now.");
    std::vector<uint8_t> pending;
    while (host.running.load()) {
        if (!capture->read(pending, 100)) {
            log("Streaming host: the sound server ended the recording of system sound.");
            break;
        }
        // What a stall piled up goes no further than a guest still keeps of it.
        dropStaleSound(pending);
        const size_t blocks = pending.size() / net::kAudioBlockBytes;
        for (size_t block = 0; block < blocks; ++block) {
            const std::vector<uint8_t> record =
                net::makeAudioRecord(pending.data() + block * net::kAudioBlockBytes, net::kAudioBlockBytes);
            host.media.relayFeed.sound(record.data() + 4, record.size() - 4);
            distributeAudio(host, record, steadyMilliseconds(), blocks - block - 1);
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(blocks * net::kAudioBlockBytes));
    }
}

void handleAudioDatagram(Host& host, const uint8_t* data, size_t size, const platform::SocketAddress& from,
                         int64_t nowMs, const std::string& arrivedAt) {
    if (net::datagramTag(data, size) != net::kAudioSubscribeTag || !admitMediaPeer(host, from.ip)) return;
    ControlSender sender;
    {
        MutexLock lock(host.stateMutex);
        sender = judgeControlSender(host, from.ip, data, size);
    }
    bool firstOfRun = false;
    if (!subscribeListener(host, from, sender, arrivedAt, nowMs, firstOfRun)) return;
    const auto ack = net::audioAcknowledgement();
    platform::sendTo(host.audioUdpSocket, ack.data(), ack.size(), from, arrivedAt);
    if (firstOfRun) host.postStatus("A viewer subscribed to audio over UDP.");
}

void audioUdpThread(Host& host) {
    platform::reportUnreachable(host.audioUdpSocket);
    // One byte more than a subscription may have, so a longer datagram shows as too long.
    uint8_t buffer[65];
    while (host.running.load()) {
        platform::SocketAddress from;
        std::string arrivedAt;
        const long size = platform::receiveFrom(host.audioUdpSocket, buffer, sizeof buffer, &from, &arrivedAt);
        // A port that is closed is no listener's: a forged subscription's usually is.
        const std::vector<platform::Unreachable> gone = platform::takeUnreachable(host.audioUdpSocket);
        if (!gone.empty()) {
            MutexLock lock(host.media.clientsMutex);
            for (const platform::Unreachable& answer : gone) {
                const auto found = host.media.audioSubscribers.find(addressKey(answer.to));
                if (found != host.media.audioSubscribers.end() && unreachableEnds(found->second, answer)) {
                    host.media.audioSubscribers.erase(found);
                }
            }
        }
        if (size < 4 || size > 64) continue;
        handleAudioDatagram(host, buffer, static_cast<size_t>(size), from, steadyMilliseconds(), arrivedAt);
    }
}

}  // namespace qn::host
