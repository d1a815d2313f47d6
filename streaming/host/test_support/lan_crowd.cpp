/*
 * Plays the crowd on one thread, which run() occupies from construction until stop(). It first
 * asks to pair from each address when the plan says so, then loops over a table of held sockets,
 * reopening those that ended, feeding each a byte a second and polling every five. The thread
 * reports through atomics: asked_ and opened_ let inPlace() tell when the crowd stands, and
 * running_ tells the thread to leave.
 */
#include "streaming/host/test_support/lan_crowd.h"

#include <chrono>
#include <string>
#include <vector>

#include "platform/sockets.h"
#include "streaming/host/host_sockets.h"

namespace qn::host::live {

namespace {

using Clock = std::chrono::steady_clock;

// A request that never ends: its head goes on in padding for as long as the host keeps it.
const std::string kSlowRequest = "GET /quarn/v1/status HTTP/1.1\r\nHost: x\r\nX-Padding: ";

struct Held {
    platform::Socket socket;
    size_t sent = 0;
};

}  // namespace

// The thread starts in the last initializer; thread_ is also the last member declared, so the
// flags and counters that run() uses exist before it begins.
LanCrowd::LanCrowd(const test::LanMachine& lan, Plan plan) : lan_(lan), plan_(plan), thread_([this] { run(); }) {}

LanCrowd::~LanCrowd() {
    stop();
}

// May be called more than once: after the first join the thread is no longer joinable, so the
// destructor's call does nothing.
void LanCrowd::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

bool LanCrowd::inPlace() const {
    const size_t all = static_cast<size_t>(plan_.addresses) * plan_.connectionsEach;
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        // The first pass of run() finds each slot empty and adds one per slot, so with 4 addresses
        // of 8 connections opened_ reaches 32 only as that pass ends.
        if (asked_.load() && opened_.load() >= all) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void LanCrowd::run() {
    // If this fails asked_ stays false, and inPlace() returns false after its full wait.
    if (!lan_.enter()) return;
    std::vector<std::string> addresses;
    for (int i = 0; i < plan_.addresses; ++i) addresses.push_back(test::LanMachine::address(plan_.firstAddress + i));
    const auto poll = [&](const std::string& from) {
        platform::Socket socket(lan_.connectToThisPc(from.c_str(), kHttpPort));
        const std::string request = "GET /quarn/v1/pair/status?deviceId=crowd-" + from + " HTTP/1.1\r\nHost: x\r\n\r\n";
        if (!socket.valid() || !platform::sendAll(socket, request.data(), request.size())) return;
        char buffer[512];
        if (platform::waitReadable(socket, 10000) && platform::receiveSome(socket, buffer, sizeof buffer) > 0) {
            ++answered_;
        }
    };
    if (plan_.asksToPair) {
        for (const std::string& from : addresses) {
            const std::string body = R"({"deviceId":"crowd-)" + from + R"(","deviceName":"Living room"})";
            if (!lan_.post(from.c_str(), kHttpPort, "/quarn/v1/pair/request", body).empty()) ++answered_;
            poll(from);
        }
    }
    // Set without asking too, so inPlace() then depends on the connections alone.
    asked_ = true;
    std::vector<Held> held(addresses.size() * plan_.connectionsEach);
    auto nextDrip = Clock::now() + std::chrono::seconds(1);
    auto nextPoll = Clock::now() + std::chrono::seconds(5);
    char buffer[256];
    while (running_.load()) {
        for (size_t i = 0; i < held.size() && running_.load(); ++i) {
            Held& h = held[i];
            // One the host dropped (or never took) is made again at once.
            const bool open = h.socket.valid() && (!platform::waitReadable(h.socket, 0) ||
                                                   platform::receiveSome(h.socket, buffer, sizeof buffer) > 0);
            // A socket with nothing to read counts as open, and so does one that yields bytes,
            // which are thrown away; end of stream or an error leads to a new connection.
            if (open) continue;
            // Slots are grouped by address: with 8 each, slot 17 belongs to addresses[2].
            const std::string& from = addresses[i / plan_.connectionsEach];
            h.socket = platform::Socket(lan_.connectToThisPc(from.c_str(), kHttpPort));
            h.sent = 0;
            ++opened_;
        }
        const auto now = Clock::now();
        if (now >= nextDrip) {
            for (Held& h : held) {
                if (!h.socket.valid()) continue;
                // Past the head each byte lengthens the padding header's value, so the blank line
                // that ends a request never comes.
                const char byte = h.sent < kSlowRequest.size() ? kSlowRequest[h.sent] : 'x';
                platform::sendAll(h.socket, &byte, 1);
                ++h.sent;
            }
            nextDrip += std::chrono::seconds(1);
        }
        if (plan_.asksToPair && now >= nextPoll) {
            // Each poll may wait 10 s for its answer, and the drips and a stop() wait with it.
            for (const std::string& from : addresses) poll(from);
            nextPoll += std::chrono::seconds(5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace qn::host::live
