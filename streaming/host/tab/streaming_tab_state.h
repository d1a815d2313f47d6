#pragma once
// The Streaming tab's one state record and what it does apart from drawing: starting the host with
// callbacks that reach the tab only through the UI-thread queue, the activity log, and refreshing
// the tab's copies of the host's lists and of this PC's addresses. UI thread only.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "foundation/ids.h"
#include "streaming/host/host.h"

namespace qn {

struct StreamingTabState {
    bool hosting = false;  // this tab started the host; cleared by "Stop Hosting"
    std::deque<std::string> activity;  // newest first, at most kActivityLines
    // Copies of the host's lists, replaced together by the snapshot refresh.
    std::vector<host::PairRequest> pendingRequests;
    // The requests as the last frame showed them: a Pair click answers what the user saw.
    std::vector<host::PairRequest> requestsOnScreen;
    std::vector<host::Device> pairedDevices;
    std::vector<host::Player> players;  // by seat
    std::string hostPlayerId = "host-local";
    bool refreshRequested = true;
    double lastRefresh = 0;  // seconds since 1970
    // The join column.
    std::string joinHost;
    int joinSeat = 0;  // 0: next open seat, 1-8: Player 1-8
    bool settingsLoaded = false;
    std::vector<std::string> addresses;  // this PC's address lines
    double lastAddressRefresh = 0;
    // Whether virtual controllers can be made here: a file-system check, asked once a second.
    bool virtualPads = false;
    double lastVirtualPadsCheck = 0;
    bool virtualPadsChecked = false;
    // How tall the host column's controls above the Activity box were last drawn; -1 before.
    float hostControlsHeight = -1.0f;
    // "Hide IP addresses", as last read (addressesHidden).
    bool addressesHidden = false;
    double lastAddressesHiddenCheck = 0;
    bool addressesHiddenChecked = false;

    // The wall clock of log times and refresh intervals; tests set their own.
    std::function<double()> clock = nowSeconds;
    // The program the streaming window runs; empty: this program. Tests start a stand-in.
    std::string windowProgram;
};

inline constexpr size_t kActivityLines = 200;
// Lines of the Activity box that stay in sight however small the window.
inline constexpr int kActivityLinesShown = 4;

// The host column's height shared out between its controls (as tall as they were last drawn, -1
// before they were) and the Activity box under its label: the box takes what the controls leave,
// never less than kActivityLinesShown lines while the column holds them; past that the controls
// scroll.
struct HostColumnHeights {
    float controls = 0.0f;
    float activity = 0.0f;  // the box, without its label
};
HostColumnHeights hostColumnHeights(float available, float controlsHeight, float labelHeight, float lineHeight,
                                    float boxPadding);

// The process's record, made at the first call; the join settings are read into it until they have
// been read once.
StreamingTabState& streamingTabState() QN_REQUIRES(uiThread);

// Starts hosting with the stored picture limits. Success sets `hosting` and logs the start; a
// failure shows the host's reason in a message box and logs nothing.
void startHosting() QN_REQUIRES(uiThread);

// Puts "HH:MM:SS  text" (UTC) at the top of the activity log.
void logActivity(const std::string& text) QN_REQUIRES(uiThread);
// The rule behind logActivity, for any log and time.
void addActivityLine(std::deque<std::string>& activity, const std::string& text, double now);

// Replaces the copies of the host's lists when asked to or when they are 2 seconds old.
void refreshSnapshotsIfDue(StreamingTabState& state);
// Rebuilds the address lines when they are more than 10 seconds old (so the first call always does).
void refreshAddressesIfDue(StreamingTabState& state);
// Whether virtual controllers are available, asked of the system at most once a second.
bool virtualPadsAvailable(StreamingTabState& state);

// The app gives the tab the way to read "Hide IP addresses", a setting of the streaming window kept
// in that window's own settings file; without a reader addresses show.
void setAddressesHiddenReader(std::function<bool()> reader) QN_REQUIRES(uiThread);
// Whether the tab masks the addresses it shows (for screen recordings): the setting, read at most
// every 2 seconds, so a change in the streaming window shows here soon.
bool addressesHidden(StreamingTabState& state) QN_REQUIRES(uiThread);
// A text as the tab shows it: with addresses hidden, its IP addresses masked but for their last part.
std::string shownAddresses(StreamingTabState& state, const std::string& text) QN_REQUIRES(uiThread);

}  // namespace qn
