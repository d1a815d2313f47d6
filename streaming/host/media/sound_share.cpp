#include "streaming/host/media/sound_share.h"

#include <algorithm>

#include "streaming/host/media/link_rate.h"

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

void thin(SoundShare& sound, double share, int64_t nowMs) {
    sound.share = sound.thinned = std::max(kLeastSoundShare, share);
    sound.probing = false;
    sound.probeAfterMs = nowMs + sound.probeWaitMs;
}

}  // namespace

void followSound(SoundShare& sound, const LinkWindow& w, bool filled, double lossBar, int64_t nowMs) {
    if (w.on == Rendition::Full) {
        sound = SoundShare{};
        return;
    }
    // A window that says nothing of what the link carries of the sound: the picture twice filled
    // it, or nothing was measured.
    if (!w.measured || w.sound <= 0 || w.twice || w.silent) return;
    sound.windowsAtFloor = w.rate > kLowestLowBitrate ? 0 : sound.windowsAtFloor + 1;
    const double lost = 1 - w.arrivedShare;
    // A queue that holds what the link cannot carry at once, or loss beyond what it loses at any
    // rate (or more than any noise): it is offered more than it carries.
    const bool overfilled = w.queuedMs > kQueuedMs || lost > std::min(lossBar, kMostNoise);
    if (sound.probing) {
        sound.probing = false;
        if (overfilled) {
            // Its link does not carry it yet: back to the share, and the next look waits longer.
            sound.probeWaitMs = std::min(kLongestSoundProbeMs, sound.probeWaitMs * 2);
            thin(sound, sound.thinned, nowMs);
        } else {
            sound.probeWaitMs = kFirstSoundProbeMs;
        }
        return;
    }
    if (filled) {
        // Copies filled it up to see: where it carried them, it carries that much more.
        if (sound.share < 1 && !overfilled && soundCarried(sound.share, w) >= kAllSoundShare) sound = SoundShare{};
        return;
    }
    if (overfilled) {
        // The picture gives way first: only at its lowest rate is the sound too much for the link.
        if (w.rate > kLowestLowBitrate) return;
        // Sent all of it, the picture beside it lost more than any noise: the sound overfills the
        // link. (What the picture lost says little of how much: the sound's packets, each two
        // pieces and the first a whole link frame, lose more; 1 Mbit/s lost a fifth to a third
        // of the picture and four fifths of the sound's packets.)
        if (sound.share >= 1) {
            if (lost > kMostNoise && sound.windowsAtFloor > kSettledAtFloorWindows) thin(sound, kMostThinnedShare, nowMs);
            return;
        }
        const double fits = w.allArrivedShare < 1 ? soundCarried(sound.share, w) * kSoundShareMargin : 1;
        thin(sound, std::min(sound.share * kSoundShareCut, fits), nowMs);
        return;
    }
    // Raised only while the link shows room: no queue building.
    if (sound.share >= 1 || w.queuedMs * 2 > kQueuedMs) return;
    if (nowMs >= sound.probeAfterMs) {
        sound.thinned = sound.share;
        sound.share = 1;
        sound.probing = true;
        return;
    }
    sound.share = sound.thinned = std::min(kMostThinnedShare, sound.share + kSoundShareRaise);
}

}  // namespace qn::host
