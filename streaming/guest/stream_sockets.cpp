/*
 * Opens the guest's UDP and TCP sockets to the host and reads from them, with an atomic flag to
 * call the work off. connectStream retries connectTcp and returns a shared socket, so a worker can
 * read it in recvAll while a SessionSocket holds it too. The flag is looked at between receives;
 * one already blocked is woken by the SessionSocket's shutdown.
 */
#include "streaming/guest/stream_sockets.h"

#include <utility>

namespace qn::guest {

platform::Socket openUdp(const std::string& host, uint16_t port) {
    platform::Socket socket = platform::connectUdp(host, port);
    if (!socket.valid()) return {};
    // The system may grant less than asked; what it grants is enough to go on with.
    platform::setReceiveBufferSize(socket, 4 * 1024 * 1024);
    return socket;
}

platform::Socket connectTcp(const std::string& host, uint16_t port, const std::atomic<bool>* cancelled) {
    int error = 0;
    platform::Socket socket = platform::connectTcp(host, port, 2000, &error, cancelled);
    if (socket.valid()) platform::setReceiveTimeout(socket, 2000);
    return socket;
}

std::shared_ptr<platform::Socket> connectStream(const std::string& host, uint16_t port, const std::atomic<bool>& stop,
                                                const GuestClock& clock) {
    for (int attempt = 0; attempt < 25 && !stop; ++attempt) {
        platform::Socket connected = connectTcp(host, port, &stop);
        if (connected.valid()) {
            platform::setReceiveTimeout(connected, 0);
            return std::make_shared<platform::Socket>(std::move(connected));
        }
        // The pause also follows the last failure, so 25 failed tries ask for 25 x 200 ms = 5 s
        // here, on top of their connect time.
        clock.sleepMs(200);
    }
    return nullptr;
}

bool recvAll(const platform::Socket& socket, void* buffer, size_t size, const std::atomic<bool>& stop) {
    auto* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        if (stop) return false;
        const long n = platform::receiveSome(socket, at, size);
        if (n <= 0) return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    // A stop set during the last receive gives false even though the buffer is full.
    return !stop;
}

void SessionSocket::hold(std::shared_ptr<platform::Socket> socket) {
    std::shared_ptr<platform::Socket> old;
    {
        MutexLock lock(lock_);
        old = std::exchange(socket_, std::move(socket));
    }
    if (old) old->shutdown();
}

std::shared_ptr<platform::Socket> SessionSocket::take() {
    MutexLock lock(lock_);
    return std::exchange(socket_, nullptr);
}

void SessionSocket::end() {
    if (auto socket = take()) socket->shutdown();
}

}  // namespace qn::guest
