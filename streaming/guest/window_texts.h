#pragma once
// What the guest window says and how its controls stand, as plain functions of the guest's state:
// the bit rate badge, the placeholder's heading and hint, the status dot and the enabled state and
// captions of the connection bar's controls.
#include <cstdint>
#include <string>
#include <vector>

namespace qn::guest {

// The badge over the picture: "Host 7.9 / 8.0 Mbit/s", or one number without a target.
std::string bitrateBadgeText(int bitrate, int targetBitrate);
// The badge shows for 4 s after the last report (0: never reported).
bool bitrateBadgeShown(uint64_t reportedAtMs, int64_t nowMs);

// The placeholder's heading: what the window waits for.
inline const char* placeholderHeading(bool hosting) { return hosting ? "Hosting this PC" : "No picture yet"; }
inline constexpr const char* kHostingHint =
    "You're hosting. The device that joins sees this PC's screen and plays as another player.";
// The placeholder's hint while hosting: kHostingHint, the address to join this PC at (as the
// Streaming tab lists it), and, without virtual controllers, that players' controllers cannot
// reach games and what to set up.
std::string hostingHintText(const std::string& joinAddress, bool virtualPads);
inline constexpr const char* kJoinHint =
    "Enter the host's IP address, or paste your friend's QUARN1 invite line, and choose Join.";
inline constexpr const char* kKeyHint = "Esc leaves the stream  \u00b7  I flips the picture";

// The pairing prompt while hosting: the name ("A device" when empty) with the address that asked,
// since a name is anyone's to take: "Kitchen laptop (192.168.1.20) wants to join. Click Pair."
std::string pairPromptText(const std::string& name, const std::string& address);
inline constexpr const char* kPairRequestGoneText = "That device's pairing request is no longer waiting.";
// A row of the list of waiting requests: "Kitchen laptop (192.168.1.20)".
std::string requestRowText(const std::string& name, const std::string& address);
// After Ignore, when no other request waits: "Ignored the request of Kitchen laptop (192.168.1.20)."
std::string ignoredRequestText(const std::string& name, const std::string& address);

enum class StatusDot { Idle, Connecting, Playing, Hosting };

// The connection bar as the state makes it.
struct BarControls {
    bool addressEnabled = true;
    bool seatEnabled = true;
    bool joinEnabled = true;
    const char* joinCaption = "Join";
    bool hostEnabled = true;
    const char* hostCaption = "Host this PC";
    bool pairEnabled = false;
    StatusDot dot = StatusDot::Idle;
};
// inSession: a session thread exists; playing: its stream runs; pairPending: a pairing request
// waits for Pair while hosting.
BarControls barControls(bool hosting, bool inSession, bool playing, bool pairPending);

}  // namespace qn::guest
