#pragma once
// How each guest's picture follows its link (link_rate.h): every window of a UDP subscriber (the
// share of its fragments it asked for again) and of a TCP viewer (whether its connection fell
// behind) is judged once it is over, and what the judge asks is applied: a move to the other
// rendition at its next keyframe, a step of the lower rendition's rate, copies that fill a link to
// see what it carries. A guest's subscription and TCP connection share its link, so they move as
// one. The lower rendition is encoded only while a guest gets it or moves to it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/mutex.h"
#include "streaming/host/host_record.h"

namespace qn::host {

// What the judged windows ask of the encoder, and lines for the log, written once the lock is let go.
struct LinkAskings {
    bool fullKeyframe = false;
    bool lowKeyframe = false;
    std::vector<std::string> notes;
};

// Judges every guest's window that is over, and keeps the lower rendition only while a guest gets
// it or moves to it.
LinkAskings judgeLinks(Host& host, int32_t fullRate, int64_t nowMs) QN_REQUIRES(host.media.clientsMutex);

// A new subscription of a guest whose link was judged lately (it subscribes again from another
// port): it starts from what was learnt of that link, the picture it got included, never again on
// a picture its link was just found too slow for. False when nothing was learnt of it lately.
bool startFromWhatWasLearnt(Host& host, VideoSubscriber& subscriber, int32_t fullRate, int64_t nowMs)
    QN_REQUIRES(host.media.clientsMutex);

// A guest's new TCP picture connection (its first, or one that takes an older one's place) starts on
// the smaller picture where the UDP picture at its address gets it, or where what was learnt lately
// of a guest's link at its address found it too slow for the full one: never again on a picture its
// link was just found too slow for, and what was learnt of the link counts for it.
void startFromWhatWasLearnt(Host& host, VideoViewer& viewer, int32_t fullRate, int64_t nowMs)
    QN_REQUIRES(host.media.clientsMutex);

// A stream that starts anew (a device's stream start from `address`, its key's receiver `keyOwner`)
// starts from nothing learnt: its link may be another now.
void forgetWhatWasLearnt(Host& host, const std::string& keyOwner, const std::string& address)
    QN_EXCLUDES(host.media.clientsMutex);

// A subscriber's move lands on a keyframe of the rendition it moves to, `frameId`, so the guest's
// decoder starts it afresh; what it asks for again from here on is of it.
void landMove(VideoSubscriber& subscriber, uint32_t frameId, int64_t nowMs);
// A TCP viewer's move lands on a keyframe of the rendition it moves to (it asks for nothing again:
// no switch to remember for repair).
void landMove(VideoViewer& viewer, int64_t nowMs);

// Copies of a picture the guest already has (an older one of the lower rendition, no keyframe, so
// a guest that waits for one cannot take it up), flagged as repair, enough to fill its link up to
// link.padTo with the `sentBytes` of the picture it gets now. A guest drops them as not needed.
void fillLink(Host& host, ReceiverLink& link, uint32_t frameId, size_t sentBytes, int64_t nowMs,
              std::vector<std::vector<uint8_t>>& copies) QN_REQUIRES(host.media.clientsMutex);

}  // namespace qn::host
