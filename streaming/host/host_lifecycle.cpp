// Starting and stopping the host.
#include "streaming/host/host_lifecycle.h"

#include <system_error>
#include <thread>

#include "foundation/log.h"
#include "streaming/host/device_rights.h"
#include "streaming/host/host_record.h"
#include "streaming/host/host_sockets.h"
#include "streaming/host/http_connection.h"
#include "streaming/host/input_intake.h"
#include "streaming/host/local_addresses.h"
#include "streaming/host/media/audio_distribution.h"
#include "streaming/host/media/capture_thread.h"
#include "streaming/host/media/media_sender.h"
#include "streaming/host/media/video_subscribers.h"
#include "streaming/host/paired_devices.h"
#include "streaming/host/pairing.h"
#include "streaming/host/relay/relay_fanout.h"
#include "streaming/host/relay/relay_record.h"
#include "streaming/host/running_host.h"
#include "streaming/host/service_threads.h"
#include "streaming/host/stream_threads.h"
#include "streaming/host/stream_limits.h"
#include "streaming/host/virtual_pads.h"

namespace qn::host {

namespace {

constexpr int kVideoUdpSendBuffer = 4 * 1024 * 1024;
// A mouse sends bursts of small datagrams (a fast flick is hundreds at once), each taking about a
// kilobyte of a socket's buffer; the system's limit (net.core.rmem_max) may cut this down.
constexpr int kInputReceiveBuffer = 2 * 1024 * 1024;

const char* const kPortsText =
    "Could not open Quarn ports 28765-28770. Another Quarn host may already be running.";

std::vector<platform::Socket*> hostSockets(Host& host) {
    return {&host.httpListener,  &host.videoListener,  &host.audioListener,
            &host.inputSocket,   &host.audioUdpSocket, &host.videoUdpSocket};
}

bool openSockets(Host& host) {
    host.httpListener = openTcpListener(kHttpPort);
    host.videoListener = openTcpListener(kVideoTcpPort);
    host.audioListener = openTcpListener(kAudioTcpPort);
    host.inputSocket = openUdpSocket(kInputPort, 0);
    if (host.inputSocket.valid()) platform::setReceiveBufferSize(host.inputSocket, kInputReceiveBuffer);
    host.audioUdpSocket = openUdpSocket(kAudioUdpPort, 0);
    host.videoUdpSocket = openUdpSocket(kVideoUdpPort, kVideoUdpSendBuffer);
    for (platform::Socket* socket : hostSockets(host)) {
        if (!socket->valid()) return false;
    }
    return true;
}

// Ends the threads and connections of a host that is no longer published. Sockets are only shut
// down while a thread may still use them, and closed after the threads have been joined.
void takeDown(Host& host) {
    // Remote co-op ends first, while its players' pads can still be taken down in order.
    std::shared_ptr<Relay> relay;
    {
        MutexLock lock(host.relayMutex);
        relay = std::move(host.relay);
    }
    if (relay) endRelay(host, *relay);
    host.signalStop();
    for (platform::Socket* socket : hostSockets(host)) socket->shutdown();
    // The capture threads may be blocked sending to a viewer under the viewers lock.
    host.media.shutDownTcpSockets();
    for (std::thread& thread : host.threads) {
        if (thread.joinable()) thread.join();
    }
    host.threads.clear();
    host.media.videoPacer.stop();  // its datagrams leave by the picture socket, closed below
    // No key comes in now; a sleep or brightness step under way finishes first.
    host.pcActions.stop();
    // With the accept thread gone no connection comes in; those open end at once.
    host.httpConnections.stop();
    for (platform::Socket* socket : hostSockets(host)) socket->close();
    std::map<const platform::Socket*, std::shared_ptr<MediaSender>> senders;
    {
        MutexLock lock(host.media.clientsMutex);
        host.media.videoViewers.clear();
        host.media.audioTcpClients.clear();
        senders.swap(host.media.mediaSenders);
    }
    senders.clear();  // joins their writers, outside the lock
    removeVirtualPads(host);
}

}  // namespace

RunningHost::~RunningHost() {
    // The program stops its host before it exits; one a test left running is taken down here, so
    // no thread of it outlives the record.
    if (host) takeDown(*host);
}

RunningHost& runningHost() {
    // Made at the first use, so what the caller made before starting a host outlives it; what the
    // host's threads share process-wide (the pad bus maker, the actions, the logs) is made before
    // main and outlives it too.
    static RunningHost running;
    return running;
}

bool start(const HostCallbacks& callbacks, std::string& why) {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    if (running.host) {
        why = "Already hosting.";
        return false;
    }
    auto host = std::make_shared<Host>(serveHttpConnection);
    host->callbacks = callbacks;
    PairedMap paired = loadPairedDevices();
    {
        // No thread has the record yet; the lock only keeps the rule one everywhere.
        MutexLock state(host->stateMutex);
        host->paired = std::move(paired);
    }
    host->pcActions.use(hostActions());
    connectVirtualPads(*host);
    if (!openSockets(*host)) {
        // The sockets that did open close with the record.
        removeVirtualPads(*host);
        why = kPortsText;
        return false;
    }
    // The pacer's datagrams are the picture's: as late as the capture that made them when its
    // thread waits for a core.
    host->media.videoPacer.setThreadStart([] { raiseStreamThread(platform::ThreadWork::Picture); });
    // Remote co-op's guests take the picture and sound through whichever relay runs.
    host->media.relayFeed = relayFeed(*host);
    host->running.store(true);
    try {
        for (void (*body)(Host&) : {httpAcceptThread, videoTcpAcceptThread, audioTcpAcceptThread, inputThread,
                                    audioUdpThread, videoUdpThread, captureThread, audioCaptureThread}) {
            host->threads.emplace_back(body, std::ref(*host));
        }
    } catch (const std::system_error& e) {
        takeDown(*host);
        why = std::string("Could not start the streaming host: ") + e.what();
        return false;
    }
    running.host = host;
    host->postStatus("Hosting at " + localAddresses() +
                     ". Players join from Quarn > Streaming or the phone app. Allow ports 28765-28770 through "
                     "the firewall if one is on.");
    return true;
}

void stop() {
    std::shared_ptr<Host> host;
    {
        RunningHost& running = runningHost();
        MutexLock lock(running.lock);
        host = std::move(running.host);
    }
    if (!host) return;
    takeDown(*host);
}

bool isHosting() {
    RunningHost& running = runningHost();
    MutexLock lock(running.lock);
    return running.host != nullptr;
}

}  // namespace qn::host
