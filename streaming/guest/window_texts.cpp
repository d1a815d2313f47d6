/*
 * Builds the guest window's strings and control states from plain values, without keeping state or
 * drawing. The pairing prompt reuses the request row's text, so a device is named alike in both.
 */
#include "streaming/guest/window_texts.h"

#include <cstdio>

namespace qn::guest {

std::string bitrateBadgeText(int bitrate, int targetBitrate) {
    char text[64];
    // A zero or negative target counts as none.
    if (targetBitrate > 0) {
        std::snprintf(text, sizeof text, "Host %.1f / %.1f Mbit/s", bitrate / 1000000.0, targetBitrate / 1000000.0);
    } else {
        std::snprintf(text, sizeof text, "Host %.1f Mbit/s", bitrate / 1000000.0);
    }
    return text;
}

bool bitrateBadgeShown(uint64_t reportedAtMs, int64_t nowMs) {
    // The cast keeps the subtraction signed: a report stamped later than nowMs gives a negative
    // age and still shows, where unsigned arithmetic would wrap to a huge one.
    return reportedAtMs != 0 && nowMs - static_cast<int64_t>(reportedAtMs) <= 4000;
}

std::string requestRowText(const std::string& name, const std::string& address) {
    return (name.empty() ? std::string("A device") : name) + " (" + address + ")";
}

std::string hostingHintText(const std::string& joinAddress, bool virtualPads) {
    std::string hint = std::string(kHostingHint) + " Join at " + joinAddress + ".";
    if (!virtualPads) {
        hint += " Players' controllers cannot reach games: virtual controllers need /dev/uinput (Help > Firewall "
                "and permissions in Quarn).";
    }
    return hint;
}

std::string pairPromptText(const std::string& name, const std::string& address) {
    return requestRowText(name, address) + " wants to join. Click Pair.";
}

std::string ignoredRequestText(const std::string& name, const std::string& address) {
    return "Ignored the request of " + (name.empty() ? std::string("a device") : name) + " (" + address + ").";
}

BarControls barControls(bool hosting, bool inSession, bool playing, bool pairPending) {
    BarControls c;
    // Hosting wins over a session, and pairPending counts only here.
    if (hosting) {
        c.addressEnabled = c.seatEnabled = c.joinEnabled = false;
        c.hostCaption = "Stop hosting";
        c.pairEnabled = pairPending;
        c.dot = playing ? StatusDot::Playing : StatusDot::Hosting;
    } else if (inSession || playing) {
        // joinEnabled stays true, since the same button now leaves.
        c.addressEnabled = c.seatEnabled = c.hostEnabled = false;
        c.joinCaption = "Leave";
        c.dot = playing ? StatusDot::Playing : StatusDot::Connecting;
    }
    return c;
}

}  // namespace qn::guest
