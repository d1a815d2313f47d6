#include "streaming/guest/direct_session.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "foundation/text.h"
#include "platform/sockets.h"
#include "streaming/guest/audio_player.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/http_client.h"
#include "streaming/guest/identity.h"
#include "streaming/guest/input_sender.h"
#include "streaming/guest/json_text.h"
#include "streaming/guest/present_frame.h"
#include "streaming/guest/stream_sockets.h"
#include "streaming/guest/stream_status.h"
#include "streaming/guest/tcp_framing.h"
#include "streaming/guest/video_pipeline.h"
#include "streaming/net/audio_messages.h"

namespace qn::guest {
namespace {

// The whole of a request made as the stream ends (the stream stop once the player has left, the
// question why the picture stopped): no longer than a request may take to connect, so leaving a
// host that never answers stays bounded, and long enough for a slow or busy link, whose connect
// and answer take two round trips or more (a lost SYN-ACK is sent again only after a second): with
// 500 ms the host never heard a player leave over a link with 300 ms each way, and kept its seat.
constexpr unsigned kFarewellDeadlineMs = kHostRequestTimeoutMs;

uint16_t portOr(const std::string& answer, const std::string& key, uint16_t fallback) {
    const int value = jsonInt(answer, key, fallback);
    return value >= 1 && value <= 65535 ? static_cast<uint16_t>(value) : fallback;
}

}  // namespace

std::string pairRequestBody(const std::string& deviceId, const std::string& deviceName) {
    return "{\"deviceId\":\"" + escapeJson(deviceId) + "\",\"deviceName\":\"" + escapeJson(deviceName) +
           "\",\"clientKind\":\"computerGuest\"}";
}

std::string streamStartBody(const std::string& deviceId, const std::string& deviceName, int preferredSeat) {
    std::string body = "{\"deviceId\":\"" + escapeJson(deviceId) + "\",\"deviceName\":\"" + escapeJson(deviceName) +
                       "\",\"clientKind\":\"computerGuest\",\"width\":1920,\"height\":1080,\"fps\":60,"
                       "\"takesMediaKey\":true,\"keysInput\":true";
    if (preferredSeat > 0) body += ",\"preferredSeat\":" + std::to_string(preferredSeat);
    return body + "}";
}

std::string streamStopBody(const std::string& deviceId) {
    return "{\"deviceId\":\"" + escapeJson(deviceId) + "\"}";
}

std::string hostRefusalText(const std::string& answer, const char* fallback) {
    std::string text = trim(jsonString(answer, "error"));
    if (text.empty()) return fallback;
    const size_t wordEnd = std::min(text.find(' '), text.size());
    const bool nameInCode = std::any_of(text.begin(), text.begin() + static_cast<long>(wordEnd),
                                        [](char c) { return c >= 'A' && c <= 'Z'; });
    if (text[0] >= 'a' && text[0] <= 'z' && !nameInCode) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    if (!endsWith(text, ".") && !endsWith(text, "!") && !endsWith(text, "?")) text += '.';
    return text;
}

bool streamStartAccepted(const std::string& answer) {
    return answer.find("\"ok\":true") != std::string::npos || answer.find("\"ok\": true") != std::string::npos;
}

StreamStart readStreamStart(const std::string& answer) {
    StreamStart start;
    start.seat = static_cast<unsigned>(std::clamp(jsonInt(answer, "seat", 2), 1, 8));
    start.videoPort = portOr(answer, "videoPort", 28766);
    start.audioTcpPort = portOr(answer, "audioTcpPort", 28769);
    start.inputPort = portOr(answer, "inputPort", 28768);
    start.mediaKey = net::readMediaKeyText(jsonString(answer, "mediaKey"));
    return start;
}

std::string playingText(unsigned seat) {
    return "Playing as Player " + std::to_string(seat) + ". I flips the picture. Esc leaves.";
}

std::string slowLinkText(unsigned seat) {
    return "Playing as Player " + std::to_string(seat) +
           ". The network to the host is too slow for the stream: the picture freezes. Esc leaves.";
}

std::string slowSoundLinkText(unsigned seat) {
    return "Playing as Player " + std::to_string(seat) +
           ". The network to the host is too slow for the sound: it breaks up. Esc leaves.";
}

std::string slowStreamAndSoundText(unsigned seat) {
    return "Playing as Player " + std::to_string(seat) +
           ". The network to the host is too slow for the stream: the picture freezes, the sound breaks up. "
           "Esc leaves.";
}

std::string droppedLinkText(unsigned seat) {
    return "Playing as Player " + std::to_string(seat) +
           ". The connection to the host dropped. Waiting for it to come back\u2026 Esc leaves.";
}

std::string linkText(StreamStatus::Link link, unsigned seat) {
    switch (link) {
        case StreamStatus::Link::kPlays: break;
        case StreamStatus::Link::kTooSlow: return slowLinkText(seat);
        case StreamStatus::Link::kTooSlowForSound: return slowSoundLinkText(seat);
        case StreamStatus::Link::kTooSlowForBoth: return slowStreamAndSoundText(seat);
        case StreamStatus::Link::kDropped: return droppedLinkText(seat);
    }
    return playingText(seat);
}

namespace {

// A pairing poll that takes longer than this failed (an answer that never ends is no answer).
constexpr unsigned kPairPollDeadlineMs = 3000;
// Failed polls in a row after which the host is taken to have stopped answering.
constexpr int kFailedPollsToGiveUp = 2;
constexpr int kMaxPairPolls = 300;

// Tries of a join step the network may have lost.
constexpr int kJoinStepTries = 3;

// A join step (the pairing request, the stream start). On a lossy link the host may close a
// connection whose request TCP is still retransmitting, when its wait for the request's bytes
// ends first, or the request or its answer is lost on the way; the host is there and a new
// connection gets through, so such a step is asked again. Both steps may be repeated: the host
// renews a pending pairing request, and a device already in the session keeps its seat.
HttpResult joinStep(GuestApp& app, const std::string& host, const std::string& path, const std::string& body) {
    for (int attempt = 1;; ++attempt) {
        HttpResult result = hostRequest(host, app.ports.http, "POST", path, body, &app.stopRequested);
        if (!result.lost || attempt == kJoinStepTries || app.stopRequested) return result;
        log(path + (result.cutOff ? ": the host closed the connection without an answer; asking again"
                                  : ": no answer came back; asking again"));
    }
}

// Pairing: the request, then a poll a second until the host decides. True once paired; otherwise
// the status says why, unless the player left.
bool pairWithHost(GuestApp& app, const std::string& host, const std::string& name) {
    app.setStatus("Asking the host to pair\u2026");
    const HttpResult pair = joinStep(app, host, "/quarn/v1/pair/request", pairRequestBody(app.deviceId, name));
    if (app.stopRequested) return false;
    if (!pair.error.empty()) {
        app.setStatus(pair.error);
        return false;
    }
    if (pair.status > 399) {
        app.setStatus(hostRefusalText(pair.body, "Pairing was rejected."));
        return false;
    }
    // The host keeps the request from when it heard it, before its answer came.
    const int64_t requestEndsMs = app.clock.nowMs() + kPairRequestLifetimeMs;
    int failedInARow = 0, lostInARow = 0;
    for (int poll = 0; poll < kMaxPairPolls && !app.stopRequested && app.clock.nowMs() < requestEndsMs; ++poll) {
        const HttpResult answer = hostRequest(host, app.ports.http, "GET", pairStatusPath(app.deviceId), "",
                                              &app.stopRequested, kPairPollDeadlineMs);
        switch (readPairPoll(answer)) {
            case PairPoll::kPaired: return !app.stopRequested;
            case PairPoll::kRefused:
                app.setStatus(kPairingRefusedText);
                return false;
            case PairPoll::kDropped:
                app.setStatus(kPairingDroppedText);
                return false;
            case PairPoll::kExpired:
                app.setStatus(kPairingExpiredText);
                return false;
            case PairPoll::kGone:
                app.setStatus(kPairingGoneText);
                return false;
            case PairPoll::kDenied:
                app.setStatus("The host denied pairing.");
                return false;
            case PairPoll::kFailed:
                lostInARow = 0;
                if (++failedInARow < kFailedPollsToGiveUp) break;
                if (!app.stopRequested) app.setStatus(kHostStoppedAnsweringText);
                return false;
            // A lossy link ends no wait the host did not end.
            case PairPoll::kLost: ++lostInARow; break;
            case PairPoll::kWaiting:
                failedInARow = 0;
                lostInARow = 0;
                break;
        }
        app.setStatus(lostInARow > 0 ? kWaitingThroughLossText : kWaitingForPairText);
        // In steps, so that leaving (or the program being asked to end) is not kept waiting.
        const int64_t waitMs = std::min(pairPollWaitMs(lostInARow), requestEndsMs - app.clock.nowMs());
        for (int64_t waited = 0; waited < waitMs && !app.stopRequested; waited += 100) app.clock.sleepMs(100);
    }
    if (!app.stopRequested) app.setStatus("Timed out waiting for the host to approve pairing.");
    return false;
}

// The stream start; nothing when the host refused it (the status says why) or the player left.
std::optional<StreamStart> startStream(GuestApp& app, const std::string& host, const std::string& name) {
    app.setStatus("Paired. Starting stream\u2026");
    const HttpResult start =
        joinStep(app, host, "/quarn/v1/stream/start", streamStartBody(app.deviceId, name, app.preferredSeat));
    if (app.stopRequested) return std::nullopt;
    if (!streamStartAccepted(start.body)) {
        app.setStatus(hostRefusalText(start.body, "Stream start failed."));
        return std::nullopt;
    }
    return readStreamStart(start.body);
}

// Plays until the picture ends (the player left, or the host or the connection ended it), then
// tells the host the player left unless the host ended the stream. The pipeline is returned so
// that it goes only after the session's end was posted.
std::unique_ptr<VideoPipeline> playStream(GuestApp& app, const std::string& host, const StreamStart& stream) {
    app.seat = stream.seat;
    app.streamKey.set(stream.mediaKey);
    app.hostStopped = false;
    app.playing = true;
    app.played = true;
    app.setStatus(playingText(stream.seat));
    // A frozen picture or broken-up sound says why: the network cannot carry the stream, or nothing
    // comes at all.
    StreamStatus linkStatus(
        [&app, seat = stream.seat](StreamStatus::Link link) {
            if (app.stopRequested) return;
            app.setStatus(linkText(link, seat));
        },
        app.clock.nowMs());
    const auto heard = [&linkStatus](int64_t nowMs) { linkStatus.heard(nowMs); };

    const GuestSettings sessionSettings = loadSettings();
    auto pipeline = std::make_unique<VideoPipeline>();
    pipeline->host = host;
    pipeline->udpPort = app.ports.videoDatagram;
    pipeline->key = &app.streamKey;
    pipeline->clock = app.clock;
    pipeline->onFrame = [&app](H264Decoder& decoder, std::vector<uint8_t>& message) {
        presentFrame(app, decoder, message);
    };
    pipeline->onSlowLink = [&app, &linkStatus](bool slow) { linkStatus.slow(slow, app.clock.nowMs()); };
    pipeline->onHeard = heard;
    pipeline->onTurn = [&app, &linkStatus] { linkStatus.update(app.clock.nowMs()); };
    pipeline->start();
    pipeline->startUdp(host);

    std::atomic<bool> pollStop{false};
    std::thread video([&] { runTcpVideo(app, host, stream.videoPort, *pipeline); });
    const auto soundSlow = [&app, &linkStatus](bool slow) { linkStatus.soundSlow(slow, app.clock.nowMs()); };
    std::thread audio([&] { runDirectAudio(app, host, stream.audioTcpPort, sessionSettings, heard, soundSlow); });
    std::thread input([&] { runInputSender(app, host, stream.inputPort); });
    std::thread poll([&] { runStatusPoll(app, host, pollStop, heard); });
    video.join();
    // The session ends with the picture; the sound connection may still be waiting for data.
    if (app.stopRequested) app.audioSocket.end();
    audio.join();
    input.join();
    pollStop = true;
    poll.join();

    pipeline->stop();
    // What they tell goes with this frame.
    pipeline->onSlowLink = nullptr;
    pipeline->onHeard = nullptr;
    pipeline->onTurn = nullptr;
    app.bitrateReportedAt = 0;
    // The stream ended though the player did not leave: the host may have ended it (its picture
    // connection closes at once, before a poll could say why). One question tells.
    std::string endedText = app.takeStreamEndedText();
    if (endedText.empty() && !app.leaving && !app.hostStopped) {
        const HttpResult status = hostRequest(host, app.ports.http, "GET", statusPath(app.deviceId), "", nullptr,
                                              kFarewellDeadlineMs);
        endedText = streamEndedByHost(status).value_or("");
    }
    if (!endedText.empty()) {
        // Its rights are gone: a stream stop would be refused.
        app.hostStopped = true;
        app.setStatus(endedText);
    }
    if (!app.hostAddress.empty() && !app.deviceId.empty() && !app.hostStopped) {
        // The player is leaving (the window waits, or the program is asked to end): until the host
        // hears of it, it keeps the player's seat and controller.
        const HttpResult stop = hostRequest(host, app.ports.http, "POST", "/quarn/v1/stream/stop",
                                            streamStopBody(app.deviceId), nullptr,
                                            app.stopRequested ? kFarewellDeadlineMs : kRequestDeadlineMs);
        if (!stop.error.empty()) log("Stream stop failed: " + stop.error);
        else if (stop.status != 200) log("Stream stop refused (" + std::to_string(stop.status) + ")");
    }
    app.playing = false;
    if (app.stopRequested && !app.hostStopped) app.setStatus("Disconnected.");
    return pipeline;
}

}  // namespace

PairPoll readPairPoll(const HttpResult& answer) {
    if (answer.lost) return PairPoll::kLost;
    if (!answer.error.empty() || answer.status != 200) return PairPoll::kFailed;
    const std::string status = jsonString(answer.body, "status");
    if (status == "paired") return PairPoll::kPaired;
    if (status == "pending") return PairPoll::kWaiting;
    if (status == "unknown") {
        const std::string reason = jsonString(answer.body, "reason");
        if (reason == "refused") return PairPoll::kRefused;
        if (reason == "dropped") return PairPoll::kDropped;
        if (reason == "expired") return PairPoll::kExpired;
        return PairPoll::kGone;
    }
    if (status == "denied") return PairPoll::kDenied;
    return PairPoll::kFailed;
}

int64_t pairPollWaitMs(int lostInARow) {
    constexpr int64_t kPollMs = 1000, kLongestLostWaitMs = 5000;
    if (lostInARow <= 0) return kPollMs;
    return std::min(kLongestLostWaitMs, kPollMs << std::min(lostInARow - 1, 3));
}

std::optional<std::string> streamEndedByHost(const HttpResult& status) {
    if (!status.error.empty() || status.status != 200) return std::nullopt;
    const std::string stream = jsonString(status.body, "deviceStream");
    if (stream == "elsewhere") return kTakenOverText;
    if (stream == "notPaired") return kForgottenText;
    if (stream == "ended") return kStreamEndedByHostText;
    return std::nullopt;
}

std::string statusPath(const std::string& deviceId) {
    return "/quarn/v1/status?deviceId=" + urlEscape(deviceId);
}

void GuestApp::runSession() {
    deviceId = qn::guest::deviceId();
    streamKey.set(std::nullopt);
    const std::string name = deviceName();
    const std::string host = hostAddress;
    std::unique_ptr<VideoPipeline> pipeline;
    if (pairWithHost(*this, host, name)) {
        if (const std::optional<StreamStart> stream = startStream(*this, host, name)) {
            pipeline = playStream(*this, host, *stream);
        }
    }
    post(GuestMessage::kSessionEnded);
}

namespace {

// Sound packets over UDP that show the host's sound takes that path again (its answer to a
// subscription is no sound), and how long a try waits for them.
constexpr int kSoundPacketsBack = 5;
constexpr int64_t kSoundTryMs = 1000;

// Plays the TCP sound until the session stops or the connection ends (nothing then), or until the
// host's sound comes over UDP again: now and then a subscription tries UDP, and once sound answers
// it, its socket is returned and TCP is left. A try asks again every quarter second until sound
// comes, as a start does: one ask a try, on a link that loses a tenth, lost one try in ten, and
// each lost try kept the sound on TCP, which the same loss breaks up, for a longer back-off.
std::optional<platform::Socket> playTcpSound(GuestApp& app, const platform::Socket& tcp, AudioPlayer& player,
                                             const std::string& host, int64_t& subscribedMs) {
    const ByteReader read = [&](uint8_t* into, size_t size) { return recvAll(tcp, into, size, app.stopRequested); };
    std::vector<uint8_t> packet;
    std::vector<uint8_t> buffer(65536);
    platform::Socket probe;
    int failures = 0, soundPackets = 0;
    int64_t nextTry = app.clock.nowMs() + udpRetryDelayMs(failures), lastAsk = 0;
    while (!app.stopRequested) {
        // Records come every 10 ms; the wait only bounds how late a try starts or ends.
        if (platform::waitReadable(tcp, 50)) {
            if (!readAudioStreamRecord(read, packet)) return std::nullopt;
            player.push(packet.data(), packet.size());
        }
        const int64_t now = app.clock.nowMs();
        if (!probe.valid() && now >= nextTry) {
            subscribedMs = now;
            probe = subscribeToSound(host, app.ports.audioDatagram, &app.streamKey);
            soundPackets = 0;
            lastAsk = now;
            nextTry = now + kSoundTryMs + udpRetryDelayMs(++failures);
        }
        if (!probe.valid()) continue;
        if (now - lastAsk >= soundAskEveryMs(soundPackets > 0)) {
            askForSound(probe, &app.streamKey);
            lastAsk = now;
        }
        while (platform::waitReadable(probe, 0)) {
            const long n = platform::receiveDatagram(probe, buffer.data(), buffer.size());
            const auto sound = n > 0 ? net::readAudioPacket(buffer.data(), static_cast<size_t>(n)) : std::nullopt;
            if (sound && sound->length > net::audioAcknowledgement().size() - net::kAudioHeaderSize) ++soundPackets;
        }
        if (soundPackets >= kSoundPacketsBack) return std::move(probe);
        if (now - subscribedMs > kSoundTryMs) probe.close();
    }
    return std::nullopt;
}

}  // namespace

void runDirectAudio(GuestApp& app, const std::string& host, uint16_t audioTcpPort, const GuestSettings& settings,
                    const std::function<void(int64_t)>& heard, const std::function<void(bool)>& soundSlow) {
    AudioPlayer player(app.clock, app.audioOutput ? app.audioOutput : platform::openAudioStream);
    player.configuredBufferMs = settings.bufferMs;
    player.configuredToleranceMs = settings.syncToleranceMs;
    player.onNoOutput = [&app](const std::string& text) { app.setStatus(text); };
    player.onPacket = heard;
    player.onSlowLink = soundSlow;
    std::atomic<bool> active{false};
    // Each subscription's time is taken before it goes out, so it is never later than its answer.
    int64_t subscribedMs = app.clock.nowMs();
    platform::Socket udp = subscribeToSound(host, app.ports.audioDatagram, &app.streamKey);
    int failedConnections = 0;
    while (!app.stopRequested) {
        if (udp.valid()) {
            receiveUdpAudio(std::move(udp), subscribedMs, host, app.ports.audioDatagram, player, app.stopRequested,
                            active, nullptr, app.clock, &app.streamKey);
        }
        if (app.stopRequested) break;
        log("Direct UDP audio unavailable; using TCP audio");
        const auto socket = connectStream(host, audioTcpPort, app.stopRequested, app.clock);
        if (!socket) {
            log("audio connect failed");
            // UDP is asked again after a while; meanwhile no sound.
            const int64_t until = app.clock.nowMs() + udpRetryDelayMs(failedConnections++);
            while (!app.stopRequested && app.clock.nowMs() < until) app.clock.sleepMs(100);
        } else {
            failedConnections = 0;
            app.audioSocket.hold(socket);
            if (app.stopRequested) app.audioSocket.end();  // Leave came while the connection was being made
            log("audio connected");
            std::optional<platform::Socket> back = playTcpSound(app, *socket, player, host, subscribedMs);
            // Ending it tells the host at once; the UDP sound replaces it.
            if (const auto taken = app.audioSocket.take()) taken->shutdown();
            if (back) {
                log("Audio back over direct UDP; TCP audio closed");
                udp = std::move(*back);
                continue;
            }
        }
        if (!app.stopRequested) {
            subscribedMs = app.clock.nowMs();
            udp = subscribeToSound(host, app.ports.audioDatagram, &app.streamKey);
        }
    }
    player.close();
}

void runStatusPoll(GuestApp& app, const std::string& host, const std::atomic<bool>& stop,
                   const std::function<void(int64_t)>& heard) {
    while (!app.stopRequested && !stop) {
        const HttpResult answer =
            hostRequest(host, app.ports.http, "GET", statusPath(app.deviceId), "", &app.stopRequested);
        if (answer.error.empty() && answer.status == 200 && heard) heard(app.clock.nowMs());
        if (answer.body.size() > 8 && answer.body.find("\"bitrate\"") != std::string::npos) {
            app.hostBitrate = jsonInt(answer.body, "bitrate", 0);
            app.hostTargetBitrate = jsonInt(answer.body, "targetBitrate", 0);
            app.bitrateReportedAt = static_cast<uint64_t>(app.clock.nowMs());
        }
        if (const std::optional<std::string> ended = streamEndedByHost(answer)) {
            app.endStreamForHost(*ended);
            return;
        }
        for (int i = 0; i < 10 && !app.stopRequested && !stop; ++i) app.clock.sleepMs(100);
    }
}

}  // namespace qn::guest
