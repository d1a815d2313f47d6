#pragma once
// How much of its sound a guest's link is sent. The sound comes first on a slow link: the smaller
// picture gives way to it, down to its lowest rate. A link that the sound alone overfills even so
// (48 kHz stereo is 1.6 Mbit/s on the wire, more than a 1 Mbit/s link carries) drops what it cannot
// carry from its queue's tail, and each packet of sound crosses in two pieces, so far more packets
// lose a piece than the link is short of: on a 1 Mbit/s link about a fifth of them arrived whole.
// Such a guest is sent the smaller sound (smaller_sound.h), all of it or, where its link carries
// less still, a share of its packets spread evenly (sound_backlog.h), so that what is sent arrives
// whole and its queue stays short. What it is sent is reckoned as a share of the full sound's bits,
// kMostThinnedShare at most (all of the smaller sound). The share follows the link window by
// window: cut where the link queued or lost beyond what it loses at any rate, raised a little at a
// time while it does neither.
//
// A link is sent less only where the sound overfills it far (the picture beside it loses more
// than any noise) with the picture settled at its lowest rate, kSettledAtFloorWindows windows or
// more: a link that just fell, its queue full of what it was sent before, loses as much for a window
// or two while the picture comes down to what it carries beside the sound, and its sound keeps all
// of it. It gets all of it again once its link, filled up to see, shows room for kAllSoundShare of
// it, or it is on the full picture again; and, to see whether its link cleared, all of it for a
// window now and then while its queue stays short, kFirstSoundProbeMs after it got a share, and
// twice as long after each such window that overfilled the link, up to kLongestSoundProbeMs.
#include <cstdint>

#include "streaming/host/media/smaller_sound.h"

namespace qn::host {

struct LinkWindow;  // link_rate.h

inline constexpr double kLeastSoundShare = 0.2;
inline constexpr double kMostThinnedShare = kSmallerSoundCost;
inline constexpr double kAllSoundShare = 0.7;
// A cut goes at least this far, to let the queue drain; one that knows what the link carried goes
// to a little under it.
inline constexpr double kSoundShareCut = 0.85;
inline constexpr double kSoundShareMargin = 0.9;
// Each window that neither queued nor lost beyond what the link loses at any rate raises the share
// by this.
inline constexpr double kSoundShareRaise = 0.04;
inline constexpr int kSettledAtFloorWindows = 4;
inline constexpr int64_t kFirstSoundProbeMs = 2000;
inline constexpr int64_t kLongestSoundProbeMs = 4000;

// What a guest's link is sent of its sound.
struct SoundShare {
    double share = 1;  // of its packets
    double thinned = kMostThinnedShare;  // the share it had before it was sent all of it to see
    bool probing = false;  // sent all of it for a window, to see whether its link carries it now
    int64_t probeAfterMs = 0;
    int64_t probeWaitMs = kFirstSoundProbeMs;
    int windowsAtFloor = 0;  // judged in a row with the picture at its lowest rate

    // Whether it is sent all of it, not only to see.
    bool all() const { return share >= 1 && !probing; }
};

// Follows a judged window `w` of a guest's picture at `nowMs` (LinkWindow::sound is the sound as
// it was sent in it). `filled`: copies filled the link up in it, to see whether it carries more.
// `lossBar`: loss beyond what its link loses at any rate (LinkJudge::lossBar). On the full picture
// the link carries all of it.
void followSound(SoundShare& sound, const LinkWindow& w, bool filled, double lossBar, int64_t nowMs);

}  // namespace qn::host
