#include "streaming/guest/relay_session.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>

#include "foundation/settings.h"
#include "streaming/guest/audio_player.h"
#include "streaming/guest/direct_session.h"
#include "streaming/guest/guest_log.h"
#include "streaming/guest/identity.h"
#include "streaming/guest/input_sender.h"
#include "streaming/guest/json_text.h"
#include "streaming/guest/pad_input.h"
#include "streaming/guest/present_frame.h"
#include "streaming/guest/relay_socket.h"
#include "streaming/guest/stream_sockets.h"
#include "streaming/guest/video_pipeline.h"
#include "streaming/net/audio_messages.h"
#include "streaming/net/media_key.h"
#include "streaming/net/relay_frame.h"

namespace qn::guest {
namespace {

std::string jsonBool(bool value) { return value ? "true" : "false"; }

void sendJsonOn(RelaySocket& socket, const std::string& json) {
    const std::vector<uint8_t> frame = net::makeRelayFrame(net::kRelayJson, json.data(), json.size());
    socket.send(net::kWsBinary, frame.data(), frame.size());
}

// The direct sound thread of a session on the host's network: UDP sound from the relay's address,
// with every change of path reported to the relay. When it stops or never starts, the relay's sound
// plays and UDP is tried again after a while, as the picture's is.
void runRelayUdpAudio(GuestApp& app, const std::string& host, AudioPlayer& player) {
    int failures = 0;
    while (!app.stopRequested) {
        bool played = false;
        receiveUdpAudio(
            host, app.ports.audioDatagram, player, app.stopRequested, app.audioDirect,
            [&app, &played](bool udp) {
                played = played || udp;
                app.audioUdp = udp;
                app.sendRelayJson(pathMessage("audioPath", udp));
            },
            app.clock, &app.streamKey);
        failures = played ? 0 : failures + 1;
        const int64_t until = app.clock.nowMs() + udpRetryDelayMs(failures - 1);
        while (!app.stopRequested && app.clock.nowMs() < until) app.clock.sleepMs(100);
    }
}

}  // namespace

std::string relayAuthorizationLine() {
    return "Authorization: Bearer " + qn::Settings::instance().getString(kRelayTokenSetting, kDefaultRelayToken) +
           "\r\n";
}

std::string registerDeviceBody(const std::string& deviceId, const std::string& deviceName) {
    return "{\"deviceId\":\"" + escapeJson(deviceId) + "\",\"deviceName\":\"" + escapeJson(deviceName) +
           "\",\"role\":\"guest\"}";
}

std::string redeemInviteBody(const std::string& code, const std::string& deviceId, const std::string& deviceName) {
    return "{\"inviteCode\":\"" + escapeJson(code) + "\",\"deviceId\":\"" + escapeJson(deviceId) +
           "\",\"deviceName\":\"" + escapeJson(deviceName) + "\"}";
}

std::string relayHelloMessage(const std::string& deviceId, const std::string& deviceName, int preferredSeat,
                              bool sameNetwork) {
    // On the host's network the guest sends its datagrams with the key the welcome hands (see
    // welcome): the host keys its address from the welcome.
    return "{\"type\":\"hello\",\"deviceId\":\"" + escapeJson(deviceId) + "\",\"deviceName\":\"" +
           escapeJson(deviceName) + "\",\"preferredSeat\":" + std::to_string(preferredSeat) +
           ",\"sameNetwork\":" + jsonBool(sameNetwork) + (sameNetwork ? ",\"takesMediaKey\":true}" : "}");
}

std::string pongMessage(const std::string& ping) {
    std::string value;
    const size_t key = ping.find("\"t\"");
    if (key != std::string::npos) {
        size_t at = key + 3;
        while (at < ping.size() && (ping[at] == ':' || ping[at] == ' ' || ping[at] == '\t')) ++at;
        if (at < ping.size() && ping[at] == '"') {
            const size_t end = ping.find('"', at + 1);
            value = ping.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
        } else {
            const size_t end = ping.find_first_of(",} \t", at);
            value = ping.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
    }
    return "{\"type\":\"pong\",\"t\":" + (value.empty() ? std::string("0") : value) + "}";
}

std::string pathMessage(const char* type, bool udp) {
    return std::string("{\"type\":\"") + type + "\",\"udp\":" + jsonBool(udp) + "}";
}

std::string relayWebSocketPath(const std::string& deviceId, const std::string& sessionId) {
    return "/v1/ws?deviceId=" + urlEscape(deviceId) + "&sessionId=" + urlEscape(sessionId) + "&mode=relay";
}

std::string redeemFailureText(bool left, const HttpResult& redeem) {
    if (left) return "Disconnected.";
    if (!redeem.error.empty()) return "Your friend's PC did not answer. Check that remote co-op is still running there.";
    if (redeem.status == 404)
        return "That invite has expired or ended. Ask your friend to start remote co-op again and send a new line.";
    const std::string error = jsonString(redeem.body, "error");
    if (!error.empty()) return "The host refused: " + error;
    return "That invite was not accepted. Ask your friend for a new invite line.";
}

RelayMessageHandler::RelayMessageHandler(GuestApp& app, VideoPipeline& pipeline, AudioPlayer& player,
                                         RelayRoute route, std::string deviceName)
    : app_(app), pipeline_(pipeline), player_(player), route_(std::move(route)), deviceName_(std::move(deviceName)) {}

RelayMessageHandler::~RelayMessageHandler() { joinAudio(); }

void RelayMessageHandler::joinAudio() {
    if (udpAudio_.joinable()) udpAudio_.join();
}

void RelayMessageHandler::handle(uint8_t opcode, const std::vector<uint8_t>& message, RelaySocket& socket) {
    if (opcode == net::kWsText) {
        // Only the relay's own notices come as text; everything else is inside relay frames.
        const std::string type = jsonString(std::string(message.begin(), message.end()), "type");
        if (type == "relay_ready") {
            // The status first: once the hello is out, the watchdog's verdict must not be overwritten.
            if (!app_.welcomed) app_.setStatus("Connected. Waiting for the host to start the picture\u2026");
            sendJsonOn(socket, relayHelloMessage(app_.deviceId, deviceName_, app_.preferredSeat, route_.sameNetwork));
        } else if (type == "peer_left") {
            app_.setStatus("The host's connection blipped. Waiting for it to come back\u2026");
        }
        return;
    }
    if (opcode != net::kWsBinary) return;
    const std::optional<net::RelayFrameView> frame = net::readRelayFrame(message.data(), message.size());
    if (!frame) return;
    switch (frame->kind) {
    case net::kRelayJson:
        handleJson(std::string(reinterpret_cast<const char*>(frame->payload), frame->size), socket);
        break;
    case net::kRelayVideo:
        pipeline_.pushFrame(std::vector<uint8_t>(frame->payload, frame->payload + frame->size), nullptr);
        break;
    case net::kRelayAudio:
        // While sound comes straight from the host, the relay's copy is a duplicate.
        if (frame->size >= net::kAudioHeaderSize && !app_.audioDirect) player_.push(frame->payload, frame->size);
        break;
    default:
        break;
    }
}

void RelayMessageHandler::handleJson(const std::string& json, RelaySocket& socket) {
    const std::string type = jsonString(json, "type");
    if (type == "ping") {
        sendJsonOn(socket, pongMessage(json));
        if (json.find("\"bitrate\"") != std::string::npos) {
            app_.hostBitrate = jsonInt(json, "bitrate", 0);
            app_.hostTargetBitrate = jsonInt(json, "targetBitrate", 0);
            app_.bitrateReportedAt = static_cast<uint64_t>(app_.clock.nowMs());
        }
    } else if (type == "welcome") {
        welcome(json);
    } else if (type == "error") {
        app_.fail(hostRefusalText(json, "The host rejected the join."));
    }
}

void RelayMessageHandler::welcome(const std::string& json) {
    const int seat = std::clamp(jsonInt(json, "seat", 2), 1, 8);
    app_.seat = static_cast<unsigned>(seat);
    // A host on this network hands the key of the guest's picture and sound from its own ports; a
    // connection opened again hands a new one.
    if (const auto key = net::readMediaKeyText(jsonString(json, "mediaKey")); key && route_.sameNetwork) {
        app_.streamKey.set(key);
    }
    app_.welcomed = true;
    app_.playing = true;
    app_.played = true;
    // A connection opened again learns which streams the guest already takes straight from the host.
    if (app_.videoUdp) app_.sendRelayJson(pathMessage("videoPath", true));
    if (app_.audioUdp) app_.sendRelayJson(pathMessage("audioPath", true));
    if (route_.sameNetwork && !udpStarted_) {
        udpStarted_ = true;
        pipeline_.startUdp(route_.endpoint.host);
        udpAudio_ = std::thread([this] { runRelayUdpAudio(app_, route_.endpoint.host, player_); });
    }
    app_.setStatus("Playing as Player " + std::to_string(seat) + " over remote co-op. I flips the picture. Esc leaves.");
    app_.post(GuestMessage::kSessionEnded);
    drops = 0;
}

void runRelayInput(GuestApp& app, int64_t startMs) {
    ControllerInput controllers;
    ReportPacer pacer;
    while (!app.stopRequested) {
        if (!app.welcomed) {
            if (app.clock.nowMs() - startMs > kRelayWatchdogMs) {
                app.fail("The host did not answer. Make sure remote co-op is still running on the host.");
                MutexLock lock(app.relaySocketLock);
                if (app.relaySocket) app.relaySocket->interrupt();
                return;
            }
            app.clock.sleepMs(50);
            continue;
        }
        const PadReport report = readInput(controllers, app);
        const auto now = static_cast<uint32_t>(app.clock.nowMs());
        if (pacer.due(report, now)) {
            app.sendRelayPad(report);
            pacer.sent(report, now);
        }
        app.clock.sleepMs(8);
    }
}

namespace {

// Where a relay session connects once the invite is redeemed.
struct RelayJoin {
    std::string path;  // the WebSocket path of this device's session
    RelayRoute route;
};

// Registers this device and redeems the invite, then picks the route: the relay on the host's
// network when it answers there, else the one the invite names. Nothing (with the status set)
// when the player left or the relay refused.
std::optional<RelayJoin> joinRelay(GuestApp& app, const std::string& name) {
    const RemoteInvite relay = app.invite;
    const std::string authorization = relayAuthorizationLine();
    // The whole exchange gets the relay's time, not the shorter one of a host on the local network.
    auto post = [&](const char* path, const std::string& body) {
        return httpRequest(relay.host, relay.port, relay.https, "POST", path, body, authorization,
                           kRelayRequestTimeoutMs, &app.stopRequested, kRelayRequestTimeoutMs);
    };
    const HttpResult registered = post("/v1/auth/register-device", registerDeviceBody(app.deviceId, name));
    if (app.stopRequested) {
        app.setStatus("Disconnected.");
        return std::nullopt;
    }
    if (!registered.error.empty()) {
        log("relay register failed: " + registered.error);
        app.setStatus("Could not reach your friend's PC. Check the invite line and that remote co-op is still running.");
        return std::nullopt;
    }
    if (registered.status < 200 || registered.status > 299) {
        app.setStatus("The invite address answered with HTTP " + std::to_string(registered.status) +
                      ". Ask your friend for a new invite line.");
        return std::nullopt;
    }
    const HttpResult redeemed = post("/v1/session/redeem-invite", redeemInviteBody(relay.code, app.deviceId, name));
    const std::string sessionId = redeemed.error.empty() ? jsonString(redeemed.body, "sessionId") : std::string();
    if (sessionId.empty() || app.stopRequested) {
        if (!redeemed.error.empty()) log("relay redeem failed: " + redeemed.error);
        app.setStatus(redeemFailureText(app.stopRequested, redeemed));
        return std::nullopt;
    }

    RelayJoin join{relayWebSocketPath(app.deviceId, sessionId), RelayRoute{relay, false}};
    RemoteInvite lan;
    if (app.findSameNetworkRelay(redeemed.body, lan)) {
        join.route = {lan, true};
        log("Remote co-op on the host's network (" + lan.host + ")");
    }
    MutexLock lock(app.statusLock);
    app.lanRelayHost = join.route.sameNetwork ? lan.host : std::string();
    return join;
}

// The picture pipeline, the sound player and the handler of the relay's messages of one session.
// The handler refers to the other two, so it goes first.
struct RelayMedia {
    std::unique_ptr<VideoPipeline> pipeline;
    std::unique_ptr<AudioPlayer> player;
    std::unique_ptr<RelayMessageHandler> handler;
};

RelayMedia startRelayMedia(GuestApp& app, const RelayRoute& route, const std::string& name) {
    app.videoUdp = false;
    app.audioUdp = false;
    app.audioDirect = false;
    RelayMedia media;
    media.pipeline = std::make_unique<VideoPipeline>();
    VideoPipeline& pipeline = *media.pipeline;
    pipeline.key = &app.streamKey;
    pipeline.udpPort = app.ports.videoDatagram;
    pipeline.clock = app.clock;
    pipeline.onFrame = [&app](H264Decoder& decoder, std::vector<uint8_t>& message) {
        presentFrame(app, decoder, message);
    };
    pipeline.requestKeyframeViaRelay = [&app] { app.sendRelayJson(kKeyframeMessage); };
    pipeline.onUdpVideo = [&app](bool udp) {
        app.videoUdp = udp;
        app.sendRelayJson(pathMessage("videoPath", udp));
    };
    pipeline.start();
    const GuestSettings sessionSettings = loadSettings();
    media.player = std::make_unique<AudioPlayer>(app.clock, app.audioOutput ? app.audioOutput : platform::openAudioStream);
    media.player->configuredBufferMs = sessionSettings.bufferMs;
    media.player->configuredToleranceMs = sessionSettings.syncToleranceMs;
    media.player->onNoOutput = [&app](const std::string& text) { app.setStatus(text); };
    media.handler = std::make_unique<RelayMessageHandler>(app, pipeline, *media.player, route, name);
    return media;
}

// One connection to the relay: its messages until it closes or the player leaves. The reason it
// ended, for the log and the status: the socket's own when it has one.
std::string serveRelayConnection(GuestApp& app, RelayMedia& media, RelaySocket& socket, const RelayJoin& join,
                                 std::vector<uint8_t>& message) {
    if (app.stopRequested) return "left";
    std::string why;
    if (!openWebSocket(socket, join.route.endpoint, join.path, why)) return why;
    log("relay connected");
    uint8_t opcode = 0;
    why.clear();
    while (!app.stopRequested && socket.receive(opcode, message, why)) media.handler->handle(opcode, message, socket);
    // The picture resumes at a keyframe unless it comes straight from the host.
    MutexLock lock(media.pipeline->mutex);
    if (!media.pipeline->udpActive) media.pipeline->waitingForKeyframe = true;
    return why.empty() ? "connection closed" : why;
}

// Connects, and connects again after each drop with a growing pause, until the player leaves or
// too many drops end the session.
void runRelayConnections(GuestApp& app, RelayMedia& media, const RelayJoin& join) {
    std::vector<uint8_t> message;
    while (!app.stopRequested) {
        auto socket = std::make_shared<RelaySocket>();
        {
            MutexLock lock(app.relaySocketLock);
            app.relaySocket = socket;
        }
        const std::string reason = serveRelayConnection(app, media, *socket, join, message);
        {
            MutexLock lock(app.relaySocketLock);
            app.relaySocket.reset();
        }
        if (app.stopRequested) {
            socket->release();
            break;
        }
        const int drops = ++media.handler->drops;
        log("relay dropped: " + reason);
        if (drops >= kDropsAfterWelcome || (drops >= kDropsBeforeWelcome && !app.welcomed)) {
            app.fail(app.welcomed ? "Lost the host (" + reason + "). Paste the invite and join again."
                                  : "Could not reach the host (" + reason + "). Check the invite line and try again.");
            socket->release();
            break;
        }
        app.setStatus("Connection dropped. Reconnecting\u2026");
        for (int wait = 0; wait < 4 * drops && !app.stopRequested; ++wait) app.clock.sleepMs(100);
        socket->release();
    }
}

// Stops the session's threads in the order their users need: the direct sound and the picture
// (which may still send on the relay), the input sender, then the sound output.
void endRelaySession(GuestApp& app, RelayMedia& media, std::thread& input) {
    app.stopRequested = true;
    media.handler->joinAudio();
    media.pipeline->stop();
    input.join();
    media.player->close();
    app.playing = false;
    app.bitrateReportedAt = 0;
    if (!app.failed) app.setStatus("Disconnected.");
    app.post(GuestMessage::kSessionEnded);
}

}  // namespace

void GuestApp::runRelaySession() {
    deviceId = qn::guest::deviceId();
    streamKey.set(std::nullopt);
    const std::string name = deviceName();
    welcomed = false;
    failed = false;
    setStatus("Reaching your friend's PC\u2026");
    const std::optional<RelayJoin> join = joinRelay(*this, name);
    if (!join) return post(GuestMessage::kSessionEnded);

    RelayMedia media = startRelayMedia(*this, join->route, name);
    const int64_t start = clock.nowMs();
    std::thread input([this, start] { runRelayInput(*this, start); });
    runRelayConnections(*this, media, *join);
    endRelaySession(*this, media, input);
}

}  // namespace qn::guest
