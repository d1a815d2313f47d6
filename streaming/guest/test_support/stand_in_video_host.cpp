/*
 * Plays prepared access units to one viewer over loopback UDP while a second thread answers what
 * that viewer sends back. The listener thread runs from construction to destruction and takes in
 * subscriptions, keyframe requests and repair requests. stream() runs on its caller's thread,
 * waits for the first subscription and then sends frames at a steady pace. The two threads meet in
 * a few atomic flags and, under mutex_, in the viewer's address, the random generator and the
 * fragment history.
 */
#include "streaming/guest/test_support/stand_in_video_host.h"

#include <string_view>

#include "platform/thread_priority.h"
#include "streaming/net/video_messages.h"

namespace qn::test {
namespace {

// At one frame every 16667 µs this keeps about two seconds of frames open to repair.
constexpr size_t kHistory = 120;

// Only the hash is kept as the key, so units with equal bytes share one entry and a later send
// overwrites the earlier time.
size_t unitKey(const uint8_t* data, size_t size) {
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
}

}  // namespace

// listener_ is declared last in the class, so its thread starts only once the socket, the mutex
// and the maps it uses exist.
StandInVideoHost::StandInVideoHost(std::vector<Unit> units, uint16_t width, uint16_t height, double loss)
    : units_(std::move(units)),
      width_(width),
      height_(height),
      loss_(loss),
      socket_(platform::bindUdp("127.0.0.1", 0)),
      listener_([this] { listen(); }) {}

StandInVideoHost::~StandInVideoHost() {
    // The listener sees this flag after at most one 20 ms wait; it has to end before the members
    // it uses are destroyed.
    done_ = true;
    listener_.join();
}

uint16_t StandInVideoHost::port() const { return platform::localAddress(socket_).port; }

void StandInVideoHost::send(const std::vector<uint8_t>& datagram) {
    // The draw is never below 0, so a loss of 0 drops nothing, while 0.1 drops about one datagram
    // in ten. Repairs pass through here and can be lost too; the answer to a subscription is sent
    // directly and cannot.
    if (std::uniform_real_distribution<double>(0, 1)(random_) < loss_) return;
    platform::sendTo(socket_, datagram.data(), datagram.size(), viewer_);
}

void StandInVideoHost::listen() {
    // Repairs and keyframe requests are answered as the host's UDP thread answers them: raised.
    platform::raiseThreadForPicture();
    std::vector<uint8_t> buffer(2048);
    while (!done_) {
        if (!platform::waitReadable(socket_, 20)) continue;
        platform::SocketAddress from;
        const long n = platform::receiveFrom(socket_, buffer.data(), buffer.size(), &from);
        // A negative count must not reach the cast below, where it would become a huge size.
        if (n < 4) continue;
        const auto size = static_cast<size_t>(n);
        const uint32_t tag = net::datagramTag(buffer.data(), size);
        std::lock_guard<std::mutex> lock(mutex_);
        if (tag == net::kVideoSubscribeTag) {
            // The address is stored before the flag is raised, so stream() has somewhere to send
            // once it sees subscribed_. A later subscription from another address moves the stream
            // there.
            viewer_ = from;
            subscribed_ = true;
            const auto answer = net::tagOnlyMessage(net::kVideoSubscribedTag);
            platform::sendTo(socket_, answer.data(), answer.size(), viewer_);
        } else if (tag == net::kKeyframeRequestTag) {
            // Two requests before the next frame count as two here but cause a single jump,
            // because the flag only holds yes or no.
            ++keyframeRequests_;
            keyframeWanted_ = true;
        } else if (tag == net::kVideoRepairTag) {
            const auto request = net::readRepairRequest(buffer.data(), size);
            // An unreadable request and a frame already dropped from the history both end up as
            // end() and get no answer.
            const auto frame = request ? history_.find(request->frameId) : history_.end();
            if (frame == history_.end()) continue;
            if (request->wholeFrame) {
                for (const auto& fragment : frame->second) send(net::asRepairFragment(fragment));
            } else {
                for (uint16_t i : request->indices) {
                    if (i < frame->second.size()) send(net::asRepairFragment(frame->second[i]));
                }
            }
        }
    }
}

void StandInVideoHost::stream(int frames) {
    // The guest program subscribes once it has started (under a second on a quiet machine).
    const auto giveUp = Clock::now() + std::chrono::seconds(30);
    while (!subscribed_ && Clock::now() < giveUp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!subscribed_ || units_.empty()) return;
    auto next = Clock::now();
    size_t cursor = 0;
    // Frame ids keep rising when the units wrap round: with 60 units and no jumps, frame 60
    // carries unit 0 again.
    for (uint32_t id = 0; id < static_cast<uint32_t>(frames); ++id, cursor = (cursor + 1) % units_.size()) {
        std::this_thread::sleep_until(next);
        // The step is added to the planned time, not to the current one, so a late frame does not
        // delay those after it.
        next += std::chrono::microseconds(16667);
        // The search starts at the current unit. With keyframes at 0 and 30 of 60 units, cursor 3
        // moves to 30 and cursor 31 wraps to 0; it ends only because the list holds a keyframe.
        if (keyframeWanted_.exchange(false)) {
            while (!units_[cursor].keyframe) cursor = (cursor + 1) % units_.size();
        }
        const Unit& unit = units_[cursor];
        const auto message = net::makeVideoMessage(unit.keyframe, width_, height_, unit.bytes.data(), unit.bytes.size());
        auto fragments = net::fragmentVideoMessage(id, message.data(), message.size(), unit.keyframe);
        // Held until the fragments are in the history, so a repair request that arrives while the
        // frame is going out finds it.
        std::lock_guard<std::mutex> lock(mutex_);
        sentAt_[unitKey(unit.bytes.data(), unit.bytes.size())] = Clock::now();
        for (const auto& fragment : fragments) send(fragment);
        history_[id] = std::move(fragments);
        // The map is ordered by frame id and ids rise during a run, so the first entry is the
        // oldest.
        if (history_.size() > kHistory) history_.erase(history_.begin());
    }
}

std::optional<StandInVideoHost::Clock::time_point> StandInVideoHost::sentAt(const uint8_t* unit, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto sent = sentAt_.find(unitKey(unit, size));
    if (sent == sentAt_.end()) return std::nullopt;
    return sent->second;
}

}  // namespace qn::test
