#include "streaming/host/tab/streaming_tab_state.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/ui/input_mode.h"
#include "app/ui/messages.h"
#include "foundation/address_mask.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"
#include "foundation/task_queue.h"
#include "platform/system_checks.h"
#include "streaming/host/tab/address_lines.h"

namespace qn {

namespace {

constexpr double kSnapshotInterval = 2.0;
constexpr double kAddressInterval = 10.0;
constexpr double kVirtualPadsInterval = 1.0;
constexpr double kAddressesHiddenInterval = 2.0;

std::function<bool()>& addressesHiddenReader() QN_REQUIRES(uiThread) {
    static std::function<bool()> reader;
    return reader;
}

// The host calls these on its own threads, sometimes with its locks held: each only hands its
// arguments to the UI thread, where the tab's state lives. `started` is set on the UI thread once the
// start succeeded, before any posted closure runs: lines a failed start posted (such as the
// controller warning it gives before its ports fail) are dropped, so a failed start logs nothing.
HostCallbacks tabCallbacks(const std::shared_ptr<bool>& started) {
    HostCallbacks callbacks;
    callbacks.status = [started](const std::string& text) {
        ui::postToMainThread([started, text]() QN_REQUIRES(uiThread) {
            if (*started) logActivity(text);
        });
    };
    callbacks.pairRequest = [](const std::string&, const std::string& name) {
        ui::postToMainThread([name]() QN_REQUIRES(uiThread) {
            streamingTabState().refreshRequested = true;
            logActivity(name + " wants to pair.");
        });
    };
    callbacks.changed = [] {
        ui::postToMainThread([]() QN_REQUIRES(uiThread) { streamingTabState().refreshRequested = true; });
    };
    callbacks.key = [](int virtualKey, bool down) {
        ui::postToMainThread([virtualKey, down]() QN_REQUIRES(uiThread) { input::onRemoteKey(virtualKey, down); });
    };
    return callbacks;
}

}  // namespace

StreamingTabState& streamingTabState() {
    // The host's threads reach the tab only through the UI-thread queue.
    QN_ASSERT(onUiThread(), "UI thread");
    static StreamingTabState state;
    if (!state.settingsLoaded) {
        state.joinHost = Settings::instance().getString("Streaming.LastJoinHost", "");
        state.joinSeat = Settings::instance().getInt("Streaming.JoinSeat", 0);
        state.settingsLoaded = true;
    }
    return state;
}

void startHosting() QN_REQUIRES(uiThread) {
    StreamingTabState& state = streamingTabState();
    // Passed as stored, also when no choice of the tab shows them: the host clamps them.
    host::setStreamLimits(Settings::instance().getInt("Streaming.MaxHeight", 1080),
                          Settings::instance().getInt("Streaming.BitrateMbps", 8));
    std::string error;
    const auto started = std::make_shared<bool>(false);
    if (!host::start(tabCallbacks(started), error)) {
        ui::showMessage("Could not start hosting", shownAddresses(state, error));
        return;
    }
    *started = true;
    state.hosting = true;
    state.refreshRequested = true;
    logActivity("Hosting started. Ports 28765 to 28770 must be allowed through the firewall.");
}

HostColumnHeights hostColumnHeights(float available, float controlsHeight, float labelHeight, float lineHeight,
                                    float boxPadding) {
    const float leftForControls = available - labelHeight - (kActivityLinesShown * lineHeight + boxPadding);
    HostColumnHeights heights;
    heights.controls = std::max(0.0f, controlsHeight < 0.0f ? leftForControls : std::min(controlsHeight, leftForControls));
    heights.activity = std::max(0.0f, available - labelHeight - heights.controls);
    return heights;
}

void addActivityLine(std::deque<std::string>& activity, const std::string& text, double now) {
    // "YYYY-MM-DDTHH:MM:SSZ": the time of day in UTC.
    const std::string stamp = formatIsoTime(now);
    activity.push_front((stamp.size() >= 19 ? stamp.substr(11, 8) : stamp) + "  " + text);
    while (activity.size() > kActivityLines) activity.pop_back();
}

void logActivity(const std::string& text) QN_REQUIRES(uiThread) {
    StreamingTabState& state = streamingTabState();
    addActivityLine(state.activity, text, state.clock());
}

void refreshSnapshotsIfDue(StreamingTabState& state) {
    const double now = state.clock();
    if (!state.refreshRequested && now - state.lastRefresh < kSnapshotInterval) return;
    state.refreshRequested = false;
    state.lastRefresh = now;
    // Each call copies under the host's own locks; without a host the paired list is the file's.
    state.pendingRequests = host::pendingPairRequests();
    state.pairedDevices = host::pairedDevices();
    state.players = host::players();
    state.hostPlayerId = host::hostPlayerId();
}

void refreshAddressesIfDue(StreamingTabState& state) {
    const double now = state.clock();
    if (!(now - state.lastAddressRefresh > kAddressInterval)) return;
    state.addresses = listNetworkAddresses();
    state.lastAddressRefresh = now;
}

bool virtualPadsAvailable(StreamingTabState& state) {
    const double now = state.clock();
    if (!state.virtualPadsChecked || now - state.lastVirtualPadsCheck >= kVirtualPadsInterval) {
        state.virtualPads = platform::virtualPadsAvailable();
        state.lastVirtualPadsCheck = now;
        state.virtualPadsChecked = true;
    }
    return state.virtualPads;
}

void setAddressesHiddenReader(std::function<bool()> reader) QN_REQUIRES(uiThread) {
    addressesHiddenReader() = std::move(reader);
}

bool addressesHidden(StreamingTabState& state) QN_REQUIRES(uiThread) {
    const double now = state.clock();
    if (!state.addressesHiddenChecked || now - state.lastAddressesHiddenCheck >= kAddressesHiddenInterval) {
        const std::function<bool()>& reader = addressesHiddenReader();
        state.addressesHidden = reader && reader();
        state.lastAddressesHiddenCheck = now;
        state.addressesHiddenChecked = true;
    }
    return state.addressesHidden;
}

std::string shownAddresses(StreamingTabState& state, const std::string& text) QN_REQUIRES(uiThread) {
    return addressesHidden(state) ? maskIpAddresses(text) : text;
}

}  // namespace qn
