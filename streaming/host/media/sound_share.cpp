#include "streaming/host/media/sound_share.h"

#include <algorithm>

namespace qn::host {

namespace {

// Of all the sound, the share the link carried room for in `w` beside the picture at its rate:
// what it carried of everything it was sent (the sound lost as much as the picture and its copies
// did), less the picture.
double soundCarried(double share, const LinkWindow& w) {
    const double wire = std::max(w.wire, 1.0);
    const double carried =
        (static_cast<double>(w.sent) * wire + static_cast<double>(w.sound)) * w.allArrivedShare;
    return share * (carried - static_cast<double>(w.rate) * wire) / static_cast<double>(w.sound);
}

}  // namespace

double soundShareAfter(double share, const LinkWindow& w, bool filled, double lossBar) {
    if (w.on == Rendition::Full) return 1;
    // A window that says nothing of what the link carries of the sound: the picture twice filled
    // it, or nothing was measured.
    if (!w.measured || w.sound <= 0 || w.twice || w.silent) return share;
    const double lost = 1 - w.arrivedShare;
    // A queue that holds what the link cannot carry at once, or loss beyond what it loses at any
    // rate (or more than any noise): it is offered more than it carries.
    const bool overfilled = w.queuedMs > kQueuedMs || lost > std::min(lossBar, kMostNoise);
    if (filled) {
        // Copies filled it up to see: where it carried them, it carries that much more.
        if (share < 1 && !overfilled && soundCarried(share, w) >= kAllSoundShare) return 1;
        return share;
    }
    if (overfilled) {
        // The picture gives way first: only at its lowest rate is the sound too much for the link.
        if (w.rate > kLowestLowBitrate) return share;
        const double fits = w.allArrivedShare < 1 ? soundCarried(share, w) * kSoundShareMargin : 1;
        // Sent all of it, the picture beside it lost more than any noise: the sound overfills the
        // link. (What the picture lost says little of how much: the sound's packets, each two
        // pieces and the first a whole link frame, lose more; 1 Mbit/s lost a fifth to a third
        // of the picture and four fifths of the sound's packets.)
        if (share >= 1) return lost > kMostNoise ? kMostThinnedShare : 1;
        return std::max(kLeastSoundShare, std::min(share * kSoundShareCut, fits));
    }
    // Raised only while the link shows room: no queue building.
    if (share >= 1 || w.queuedMs * 2 > kQueuedMs) return share;
    return std::min(kMostThinnedShare, share + kSoundShareRaise);
}

}  // namespace qn::host
