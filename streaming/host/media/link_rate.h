#pragma once
// What each guest's network can carry of the picture. The shared picture keeps the rate the user
// chose: no one guest lowers it for the others. A guest whose network loses fragments (it asks for
// them again, QNVN, or says less arrived than it was sent, QNVR), that puts no picture together,
// or whose TCP connection falls behind is judged on its own:
//  - loss that does not fall when the rate it gets falls (nor grow when it rises) is no
//    congestion (a noisy radio, say): repair answers it, and the guest keeps the full picture.
//    What it loses at any rate is learnt as its mean, and a window is lossy only beyond what that
//    mean lets a window of its size lose by chance. At the smaller picture's lowest rate, which no
//    cut lowers, its link is filled up to twice that rate instead, to see whether the loss grows.
//    Loss that does not grow there while the full picture lost far more (a link that its own
//    sound overfills loses so at any picture rate) tries the full picture again only once the
//    link carries more than it carried of the full picture;
//  - loss that falls with the rate is a link too slow for the full picture: the guest gets the
//    lower rendition, a smaller picture encoded beside the full one only while such a guest
//    exists, at a rate of its own that follows what the slow guests carry beside their sound
//    (which comes first: a rate that lost is not raised into again until the link is seen to
//    carry more);
//  - once its link is seen to carry the full picture's rate without loss (the lower rendition's
//    rate raised to it, or the link filled up to it and what arrived measured), the guest tries
//    the full picture again, so it is back on it within seconds of its link clearing. A guest
//    whose own link was never seen to carry less than the full picture since it last carried it
//    (a moment with nothing arriving at all, a move its TCP connection made for it) tries it again
//    at once. Each guest's way back depends on its own link only: it fills its link to see, it
//    never waits for the smaller picture's rate, which another guest's slower link may hold down.
// Times are steady-clock milliseconds.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qn::host {

// Which picture a guest gets: the shared one, or the smaller one for slow links.
enum class Rendition : uint8_t { Full, Low };

// What a link carries for a UDP datagram of `payload` bytes: its UDP, IP and Ethernet headers
// besides, and one more IP and Ethernet header for each piece a datagram longer than a link's
// frame is cut into (a packet of sound is).
inline constexpr int64_t linkBytesOf(size_t payload) {
    constexpr int64_t kUdpHeader = 8, kPieceHeaders = 20 + 14, kPieceData = 1480;
    const int64_t data = static_cast<int64_t>(payload) + kUdpHeader;
    return data + (data + kPieceData - 1) / kPieceData * kPieceHeaders;
}

// Loss above this share of what was sent, beyond what a guest loses at any rate, is congestion;
// beside the guest's sound above the lower share: repair answers the picture's loss, but the sound
// has no repair. A window of few fragments loses more or less than the mean by chance: loss within
// kChanceDeviations of what that allows is none.
inline constexpr double kCutLossShare = 0.05;
inline constexpr double kCutLossShareBesideSound = 0.03;
inline constexpr double kChanceDeviations = 3;
// Loss beyond this is never taken for noise: a link that loses more at random is of no use at any
// rate, and a guest behind it is better off with the smaller picture.
inline constexpr double kMostNoise = 0.25;
// How much each window that repair answered moves what the guest is held to lose at any rate.
inline constexpr double kNoiseLearning = 0.1;
// A window of a guest's picture is judged once it is at least kLinkWindowMs long and holds enough
// fragments to tell a share apart: 200 in half a second, fewer in a longer one (a slow link's low
// rate, judged about once a second), never fewer than 30. One that stays shorter in fragments for
// kLongestLinkWindowMs (a still screen) says nothing.
inline constexpr int64_t kLinkWindowMs = 500;
inline constexpr uint64_t kJudgedFragmentMs = 200 * 500;  // fragments times milliseconds
inline constexpr uint64_t kLeastJudgedFragments = 30;
inline constexpr int64_t kLongestLinkWindowMs = 4000;
// Whether a window of `fragments` over `elapsedMs` is judged.
inline bool windowJudged(uint64_t fragments, int64_t elapsedMs) {
    return elapsedMs >= kLinkWindowMs && fragments >= kLeastJudgedFragments &&
           fragments * static_cast<uint64_t>(elapsedMs) >= kJudgedFragmentMs;
}
// A guest that does not say what arrived and asks for this many keyframes in one window (none
// counting while a keyframe is still on its way to it) is stalled: its link brings no whole
// picture, and it asks for little else (while it waits for a keyframe it repairs nothing else), so
// its share of fragments asked again says too little. One that says what arrived is stalled when
// it puts no picture together (link_arrivals.h).
inline constexpr int kStalledKeyframeAsks = 2;
// A TCP viewer's window: whether its connection fell behind in it: its queue overflowed, or held
// more than kTcpBehindMs of its picture's rate.
inline constexpr int64_t kTcpLinkWindowMs = 500;
inline constexpr int64_t kTcpBehindMs = 1000;
// A connection that carried this many times its picture's rate in a window is catching up on
// what it holds, whatever that is.
inline constexpr double kTcpCatchingUpShare = 1.5;
// The lower rendition's rate: where it starts beside the full one when the slow link's rate is
// not known, else near what the link was seen to carry of the picture beside its sound (at most
// half the full rate: the smaller picture has a quarter of its points), its floor, and its steps.
// A cut leaves a ceiling a step below the rate that lost, which raises stop at until a window
// filled up past it shows the link carries more.
inline constexpr double kLowStartShare = 0.35;
inline constexpr double kLowStartOfCarried = 0.8;
inline constexpr double kLowMostShare = 0.5;
inline constexpr int32_t kLowestLowBitrate = 200000;
inline constexpr double kLowCut = 0.7;
inline constexpr double kLowRaise = 1.25;
inline constexpr double kLowCeilingShare = 0.85;
// A window filled up to see what the link carries goes this far past what it was seen to carry
// (half as far again past after each that showed more, up to the longest step: a step past what
// the link carries overfills it, and its sound loses what the link's queue does not hold), and
// shows the link carries it when it loses no more than this beyond what it loses at any rate. One
// that lost more, but no more than chance lets a window of its size lose, with no queue, or no
// more than the host lost of the clean guests' pictures meanwhile, overfilled nothing: the next
// fill goes on.
inline constexpr double kFillStep = 1.25;
// A window whose pictures took this much longer to arrive than of late overfilled the link: its
// queue held what the link could not carry at once, and loses what comes while it is full. Beside
// the sound that is loss already: a packet of sound is cut in two pieces, and a queue near full
// drops the second.
inline constexpr int64_t kQueuedMs = 40;
inline constexpr double kFillStepGrowth = 1.5;
inline constexpr double kLongestFillStep = 2;
inline constexpr double kFilledCleanShare = 0.01;

// A guest on the lower rendition whose link was seen to carry this share of the full picture's
// rate, without loss, tries the full picture again. A guest that says what arrived has its link
// filled up, a step past what it was seen to carry at a time, with copies of pictures it already
// has, to see, whatever the lower rendition's rate does meanwhile (it may use less of its rate, or
// another guest's link may hold it down). For an older guest (what it asks for again says nothing
// of copies) only the lower rendition's rate raised near the full rate, and using it, shows as
// much. A try or a fill that fails waits twice as long for the next one, up to the longest.
inline constexpr double kTryFullShare = 0.9;
inline constexpr int64_t kFirstTryWaitMs = 2000;
inline constexpr int64_t kLongestTryWaitMs = 6000;
inline constexpr int kSettledFullWindows = 20;  // clean windows on the full picture that reset the wait
// After a step down, windows whose rate has not come down to this share of the rate before, or not
// near the rate the step set (an encoder follows a lower rate within a window or two; a window
// that began before the switch carries mostly the picture before it), wait for one that has, this
// many at most. Near: what was sent strays about the rate set, a keyframe more so, and repairs of
// a lossy link add what it loses.
inline constexpr double kCameDownShare = 0.85;
inline constexpr double kLandedShare = 1.5;
// A cut of the smaller picture brings no keyframe: a window of it has landed only once what it
// was sent is near the rate set, past it by no more than this and what repair resent of its loss.
// (One at a rate between the two, still over what its link carries beside the sound, loses as
// much as the window before the cut: taken for a window at the lower rate, that loss would pass
// for noise, and windows that overfill the link would pass for it too.)
inline constexpr double kCutLandedShare = 1.1;
inline constexpr int kMostVerifyWaits = 2;
// Loss that fell below this share of what it was before the step fell with the rate; loss that
// stayed above the second is the same, not the rate's doing.
inline constexpr double kFellShare = 0.6;
inline constexpr double kSameShare = 0.8;

// What one UDP subscriber lost of what it was sent in its current window. Keyframes are counted
// apart too: a guest repairs a keyframe in every state, while one that waits for a keyframe asks
// for nothing else, so their share tells its loss when the whole one cannot.
struct FragmentLoss {
    uint64_t sent = 0;
    uint64_t frames = 0;  // pictures sent in the window
    // Fragments asked for again, each counted once, and only those the subscriber was really sent
    // and that a subscriber of a seated device asked for (repair_record.h): anyone can send a
    // repair request in a subscriber's name.
    uint64_t asked = 0;
    uint64_t keySent = 0;  // of keyframes, until enough were sent to judge by
    uint64_t keyAsked = 0;
    std::deque<uint32_t> keyframes;  // ids of the last keyframes sent
    // Requests for frames before this one (of another rendition) are not counted.
    std::optional<uint32_t> fromFrame;
    // Whether a frame is still on its way out (a paced keyframe and what follows it): a guest that
    // asks for what was not sent yet lost nothing.
    std::function<bool(uint32_t frameId)> stillSending;

    // `lost` fragments of a frame counted as lost for the first time (repair_record.h).
    void countLost(uint32_t frameId, uint64_t lost);
    // A frame of `fragments` fragments sent to the subscriber.
    void sentFrame(uint32_t frameId, size_t fragments, bool keyframe);
    // Starts a new window; with `from`, asks for frames before it no longer count.
    void restart(std::optional<uint32_t> from = std::nullopt);
    // The share of keyframe fragments asked for again, once enough were sent (then counted anew);
    // nothing before.
    std::optional<double> takeKeyframeShare();
};

// Why a judged window asks what it asks, for the log.
enum class LinkReason : uint8_t {
    None,
    Lost,  // it asked for more again than it loses at any rate
    Congested,  // less arrived than it was sent, beyond what it loses at any rate
    Stalled,  // it put no picture together (or asked for keyframe after keyframe)
    Noise,  // what it lost, it loses at any rate: repair answers it
    Carries,  // its link was seen to carry the full picture
    Unproven,  // its own link was never seen to carry less than the full picture: it tries it again
    AtLowest,  // what it lost at the smaller picture's lowest rate, it lost at twice that rate too
    Stayed,  // beside its sound, loss that stayed over the smaller picture's windows at its rate
};

// What a judged window asks for.
struct LinkAsk {
    std::optional<Rendition> move;  // a switch, at the next keyframe of that rendition
    // -1: cut the lower rendition's rate; +1: raise it; +2: raise it past its ceiling (nothing
    // else shows what the link carries).
    int lowStep = 0;
    // Fill the guest's link up to this rate (bit/s) for the next window with copies of pictures it
    // already has, to see whether it carries more than the smaller picture uses; 0: no.
    int64_t padTo = 0;
    // The link was seen to carry this (bit/s) of the picture beside its sound without loss, filled
    // up (LinkWindow::pictureBudgetPastQueue): its ceiling on the lower rendition may rise to it.
    // 0: nothing seen.
    int64_t carries = 0;
    // A cut goes at least as far as what the window showed the link carries of the picture
    // (pictureBudget, bit/s; 0: a step of kLowCut).
    bool cutToBudget = false;
    // The cut before was not the rate's doing: the ceiling it set goes again.
    bool undoCut = false;
    LinkReason reason = LinkReason::None;
    // Stayed: what the windows pooled lost, and how many they were.
    double stayedShare = 0;
    int stayedWindows = 0;
    bool operator==(const LinkAsk&) const = default;
};

// One window of a guest's picture, as judged.
struct LinkWindow {
    double share = 0;  // of the fragments sent, asked for again
    uint64_t fragments = 0;  // sent in the window, copies included: how far a share may stray by chance
    // Pictures sent in the window (0: not known). The copies that fill a link go behind each
    // picture at once, and are late or lost together: a fill strays by chance as far as so few.
    uint64_t pictures = 0;
    // Of what it was sent, what it said arrived (QNVR): of its frames, and of all (repairs and
    // copies that fill its link too); 1 when it says nothing.
    double arrivedShare = 1;
    double allArrivedShare = 1;
    bool stalled = false;  // kStalledKeyframeAsks, or no picture put together (link_arrivals.h)
    // Stalled, and nothing came back from it at all: a guest that says what arrived said nothing
    // (its link cut both ways for a moment, say), which tells nothing of what its link carries.
    bool silent = false;
    Rendition on = Rendition::Full;
    int64_t rate = 0;  // bit/s the rendition it got was set to
    int64_t carried = 0;  // bit/s that reached it, copies sent to fill its link included; 0: unknown
    // `carried` is what the guest said arrived, not a guess from what it asked for again.
    bool measured = false;
    // The guest says what arrives (QNVR): a window of it that could not be measured (its reports
    // not yet of the picture it moved to, say) says nothing but a stall.
    bool reports = false;
    int64_t sound = 0;  // bit/s of its sound its link carries too, as the link carries it (headers, pieces)
    // Of the picture, what its link carries for each bit of it: its datagrams' own headers (1 when
    // not known).
    double wire = 1;
    int64_t queuedMs = 0;  // what its link's queue held of what it was sent (ms), as its reports show
    int64_t spanMs = 0;  // how long the window lasted (ms); 0: not known
    // Its guest takes the picture over TCP and UDP at once (the one starting, or the other still
    // draining): its link carries it twice.
    bool twice = false;
    int64_t sent = 0;  // bit/s it was really sent, as far as its reports go; 0: unknown
    int64_t fullRate = 0;  // bit/s of the full picture as it is sent
    bool lowNearFull = false;  // the lower rendition is set to nearly the full rate
    bool lowAtCeiling = false;  // the lower rendition's rate stands at its ceiling: raising it shows nothing
    int64_t lowUsed = 0;  // bit/s the lower rendition really uses (a small picture may need little); 0: unknown
    // What the guests on clean links (the full picture, not filled up) lost over the same time, of
    // what they were sent, and of how many fragments (0: none judged meanwhile). Loss they share
    // is the host's own (a busy machine late with its datagrams), not this link's.
    double cleanLost = 0;
    uint64_t cleanFragments = 0;

    // What its link carries of the picture beside its sound, as far as the window tells: where the
    // link was full, the sound lost as much as the picture did, and it must go whole. In bits of
    // the picture: its datagrams' headers take their share of the link.
    int64_t pictureBudget() const;
    // The same, less what its queue took in meanwhile: a link offered more than it carries loses
    // nothing while its queue holds the rest (a 100 ms queue holds a quarter more than a 2 Mbit/s
    // link carries for half a second), so all of it arrives, only later. What the queue held at
    // the window's end, of the picture and the sound alike, the link did not carry in the window.
    int64_t pictureBudgetPastQueue() const;
};

// A window of a guest on a clean link (the full picture, not filled up, nothing asked), what it lost,
// for the windows of others over the same time (LinkWindow::cleanLost). Kept kLongestLinkWindowMs.
struct CleanWindowLoss {
    std::string who;
    int64_t fromMs = 0, toMs = 0;
    double lost = 0;
    uint64_t fragments = 0;
};

// What a judge learnt of its guest's link window by window; a subscription of the same guest that
// follows starts from it (LinkJudge::learnt).
struct LinkLearnt {
    double noise = 0;  // what the link loses at any rate, which repair answers
    // The most a step found not to be the rate's doing showed it loses at any rate: `noise` follows
    // what repair answers window by window, never past it.
    double mostNoise = 0;
    bool provenClean = false;  // a window on the full picture lost nothing it would not repair
    // Its link was seen to carry less than the full picture (congestion found, a try that lost)
    // since it last carried it without loss.
    bool slowSeen = false;
    // The most its link carried (bit/s) in a window that lost far more than any noise (of the full
    // picture, or of the smaller one its link still fell short of), since it last carried the full
    // picture; 0: not seen.
    int64_t carriedShortOfFull = 0;
    double lowCleanShare = 0;  // what it lost in its last clean window on the lower rendition, not filled
    // The next try of the full picture (or fill, or check at the lowest rate) waits until then; a
    // try that fails waits twice as long for the next.
    int64_t tryFullAfterMs = 0;
    int64_t tryWaitMs = kFirstTryWaitMs;
};

// Beside its sound, a link offered a little more than it carries loses a little of the smaller
// picture in each window, less than a window of so few fragments (75 at 300 kbit/s) may lose by
// chance, and its sound, two pieces a packet, about twice that. So the smaller picture's windows
// at one rate are pooled, the last kPooledWindows of them: loss that stays in them beyond what
// chance lets so many fragments lose is congestion, however little each window lost.
inline constexpr size_t kPooledWindows = 6;
struct PooledLoss {
    struct Window {
        double lost = 0;
        uint64_t fragments = 0;
        double cleanLost = 0;  // LinkWindow::cleanLost, of cleanFragments
        uint64_t cleanFragments = 0;
    };
    int64_t rate = 0;  // the rate the windows were at
    std::deque<Window> windows;

    // A window that lost `lost` of what it was sent; one at another rate starts the pool over.
    void add(const LinkWindow& w, double lost);
    void clear() { windows.clear(); }
    uint64_t fragments() const;
    double share() const;  // of the fragments pooled, what was lost
    // Whether the guests on clean links lost as much over the same time, give or take chance: the
    // host's own loss (a busy machine late with its datagrams), not the link's.
    bool hostsOwn() const;
};

// Windows in a row of a kind, and how far the next fill goes past what the link carried: none of it
// passes to a subscription that follows.
struct LinkRuns {
    int lossyFull = 0;  // lossy windows in a row on the full picture
    int cleanFull = 0;  // clean windows in a row on it
    int cleanLow = 0;  // clean windows on the smaller picture since the last step, try or fill that failed
    double fillStep = kFillStep;
    // What the last look's fills showed the link carries of the picture beside its sound (bit/s),
    // where the next look resumes; 0: from what the smaller picture carries.
    int64_t filledTo = 0;
    PooledLoss pooled;  // the smaller picture's windows at its rate, beside its sound
};

// What the next window judged tests besides the link, one thing at a time:
// - a step down (a move to the smaller picture, or a cut of its rate): whether what the link loses
//   falls with the rate. What the window before the step lost, of how many fragments, at what rate
//   (as sent, and as set: what was sent strays about it) and with what picture budget (0: unknown);
//   `waits`: windows judged since whose rate had not come down yet. A step for loss that stayed
//   over pooled windows (`pooled`) is judged by as many fragments after it, pooled alike.
struct StepCheck {
    bool movedDown = false;
    double share = 0;
    uint64_t fragments = 0;
    int64_t rate = 0;
    int64_t setRate = 0;
    int64_t budget = 0;
    int waits = 0;
    bool pooled = false;
};
// - a try of the full picture, from the smaller one: whether the link carries it, or loses no more
//   there than it lost on the smaller picture (of how many fragments), which is no congestion;
struct FullTry {
    double lowShare = 0;
    uint64_t lowFragments = 0;
};
// - a window of the smaller picture filled up with copies: whether the link carries that much;
struct FillCheck {};
// - the smaller picture's rate raised past its ceiling: whether the link carries it;
struct RaiseCheck {};
// - the lowest rate filled up to twice that rate: whether what the link lost there (of how many
//   fragments) grows with the rate.
struct LowestCheck {
    double share = 0;
    uint64_t fragments = 0;
};
using NextWindow = std::variant<std::monostate, StepCheck, FullTry, FillCheck, RaiseCheck, LowestCheck>;

// One guest's link, judged window by window on the share of fragments it asked for again or that
// did not arrive (UDP), or on whether its connection fell behind (TCP, where every loss is
// congestion). Each window is judged by one case: on the full picture or on the smaller one, and
// there by what it tested (NextWindow) and whether it lost.
class LinkJudge {
public:
    explicit LinkJudge(bool lossCanBeNoise = true) : lossCanBeNoise_(lossCanBeNoise) {}

    LinkAsk judge(const LinkWindow& window, int64_t nowMs);

    // Loss this guest has at any rate, which repair answers.
    double noise() const { return learnt_.noise; }
    // Loss beyond this share of a window is beyond what its link loses at any rate, give or take
    // what chance lets a window of its size stray.
    double lossBar(const LinkWindow& window) const;
    // Whether its own link was seen to carry less than the full picture since it last carried it.
    bool slowSeen() const { return learnt_.slowSeen; }
    // Whether a guest on the smaller picture would be tried on the full one at its next window
    // measured (its own link not seen to carry less): such a window need not hold many fragments.
    bool triesFullNext() const {
        return lossCanBeNoise_ && !learnt_.slowSeen && !std::holds_alternative<StepCheck>(next_);
    }
    // Whether keyframes to it are paced: until a window on the full picture was clean, and while
    // it gets the lower rendition or is being tried on it.
    bool paced(Rendition on) const {
        return !learnt_.provenClean || on == Rendition::Low || std::holds_alternative<StepCheck>(next_) ||
               std::holds_alternative<FullTry>(next_);
    }
    // What it learnt of the link, for a subscription of the same guest that follows this one: its
    // noise, whether it was seen slow, how long its next try waits; none of the window under way.
    LinkJudge learnt() const;
    // It is tried on the full picture from now on (a new subscription of a guest whose link was
    // not seen to carry less): a window that loses there takes it down at once.
    void tryFullNow();
    // Another picture of the same guest, which shares its link, takes this one along to the smaller
    // picture: what that one learnt of the link counts for this one (a link seen too slow for the
    // full picture, and how long its next try waits), so that this one is not tried on the full
    // picture again until its own windows show the link carries it. `own`: what reached this
    // picture of the full one meanwhile, as its guest says (its share, and what the link carried
    // of both pictures): a TCP connection falls behind on a link that loses at random, whose loss
    // repair answers over UDP, and where this one arrived as on such a link the other's finding
    // says nothing of the rate. Where it arrived short, what the link carried bounds what a try of
    // the full picture must see it carry.
    void takeOver(const LinkJudge& other, const std::optional<LinkWindow>& own = std::nullopt);
    // Its TCP connection fell behind on the full picture having carried `carried` (bit/s): what
    // the link carries short of the full picture, for the guest's UDP picture that takes this over.
    void fellShortOfFull(int64_t carried);

private:
    LinkAsk onFull(const LinkWindow& window, bool lossy, double lost, double bar, double share, LinkReason reason,
                   const NextWindow& tested, int64_t nowMs);
    LinkAsk onLower(const LinkWindow& window, bool lossy, LinkReason reason, const NextWindow& tested, int64_t nowMs);
    // On the smaller picture, a window that lost beyond what repair answers, and one that did not.
    LinkAsk lossyOnLower(const LinkWindow& window, LinkReason reason, bool raisedPast, int64_t nowMs);
    LinkAsk cleanOnLower(const LinkWindow& window, bool filled, double filledLoss, double cleanBar, bool hostsOwnLoss,
                         int64_t nowMs);
    // A window filled up with copies that overfilled its link: the look ends, and the next waits.
    LinkAsk fillOverfilled(int64_t nowMs);
    // After a step down: whether what it lost fell with the rate (congestion) or not (noise, which
    // repair answers: a move back up). `stillChecking` when no window can tell yet; `pooledIt` when
    // the window went into the pool that judges a pooled step.
    LinkAsk checkStep(const LinkWindow& window, double share, StepCheck& step, bool& stillChecking, bool& pooledIt);
    // On the smaller picture beside its sound, a window within what repair answers whose pooled
    // windows lost beyond it all the same: a cut, judged by as many windows after it.
    std::optional<LinkAsk> stayedBesideSound(const LinkWindow& window);
    LinkAsk stepDown(const LinkWindow& window, double share);
    // Tries the full picture again to see, from a window on the smaller one: a window of it says
    // whether the link carries it, and one that loses no more than `window` did shows the loss is
    // no congestion.
    LinkAsk tryFull(const LinkWindow& window, LinkReason reason);
    // A try of the full picture that lost: noise when it lost no more than on the smaller picture.
    LinkAsk triedFull(const LinkWindow& window, double share, const FullTry& tried, LinkReason reason, int64_t nowMs);
    // A window on the smaller picture at its lowest rate, its link filled up to twice that rate to
    // see whether what it lost there grows with the rate: noise when it does not, and the guest is
    // tried on the full picture.
    LinkAsk lowestChecked(const LinkWindow& window, const LowestCheck& check, int64_t nowMs);
    void learnNoise(double share);
    // A window that lost `lost`: far more than any noise shows what the link carries short of the
    // full picture.
    void noteShortOfFull(const LinkWindow& window, double lost);
    void waitLonger(int64_t nowMs);

    bool lossCanBeNoise_;
    LinkLearnt learnt_;
    LinkRuns runs_;
    NextWindow next_;
};

// A guest's picture: the rendition it gets, a switch waiting for a keyframe, the judge, and which
// rendition it got from which frame on (so a repair resends what it was sent).
struct ReceiverLink {
    explicit ReceiverLink(bool lossCanBeNoise = true) : judge(lossCanBeNoise) {}
    Rendition on = Rendition::Full;
    std::optional<Rendition> moving;
    int64_t movingSinceMs = 0;  // when the move it waits for was asked
    LinkJudge judge;
    int64_t windowStartMs = -1;
    bool fellBehind = false;  // TCP: its connection overflowed in this window
    uint64_t written = 0;  // TCP: bytes its connection wrote in this window
    int64_t lastWriteMs = -1000000;  // TCP: when its connection last wrote
    int64_t carried = 0;  // bit/s its link carried in the last window judged; 0: unknown
    int64_t lowCarried = 0;  // bit/s it carried in its last clean window on the lower rendition
    // The lower rendition is not raised past this for its sake (a step below a rate that lost, or
    // below what its link was seen to carry, raised when its link is seen to carry more); 0: none.
    int32_t lowCeiling = 0;
    int32_t ceilingBeforeCut = 0;  // its ceiling before the last cut, for a cut found not to be the rate's doing
    int keyframeAsks = 0;  // keyframes it asked for in this window
    int64_t padTo = 0;  // LinkAsk::padTo, for the window under way
    int64_t padBudget = 0;  // bytes of copies owed to reach it
    int64_t paddedBytes = 0;  // copies sent in the window under way
    int64_t lastPictureMs = -1;
    std::deque<std::pair<uint32_t, Rendition>> switches;  // (first frame id, rendition), oldest first

    bool takes(Rendition r) const { return on == r || moving == r; }
    // What was learnt of the link, for a subscription of the same guest that follows this one (it
    // subscribes again from another port): the picture it gets (the full one, to be tried, where
    // its own link was not seen to carry less), its ceiling and what the judge learnt; none of the
    // window under way.
    ReceiverLink learnt() const;
    // Another picture of the same guest, which shares its link, takes this one to the smaller picture
    // (or this one starts beside it there): what that one learnt of the link counts for this one
    // (LinkJudge::takeOver), and the ceiling it holds the smaller picture under.
    void takeOver(const ReceiverLink& other, const std::optional<LinkWindow>& own = std::nullopt);
    // The rendition it was sent for a frame id; frames before the first switch went out in Full.
    Rendition renditionAt(uint32_t frameId) const;
    // Notes a switch at a frame (keeping the few that repair can still reach).
    void switchAt(uint32_t frameId, Rendition to);
};

// What was learnt of a guest's link, kept past its subscription: a guest subscribes again from
// another port (after a moment without its picture over UDP, say), and its new subscription starts
// from this rather than from nothing. Kept for kLearntLinkMs after the guest's last window, for at
// most kMostLearntLinks guests (anyone can subscribe from an address of their own).
struct LearntLink {
    ReceiverLink link;
    int64_t atMs = 0;
    std::string ip;  // the guest's address then: a new TCP picture connection from there starts from it too
};
inline constexpr int64_t kLearntLinkMs = 60000;
inline constexpr size_t kMostLearntLinks = 32;

// A ceiling a step below a rate: what a link that lost at it, or was seen to carry it, is kept
// under.
int32_t lowCeilingBelow(double bitsPerSecond);

// The lower rendition's rate, shared by the guests that get it. Zero while nobody does.
struct LowRate {
    int32_t bitrate = 0;
    int32_t ceiling = 0;  // the lowest of its guests' ceilings (ReceiverLink::lowCeiling); 0: none
    int64_t lastCutMs = -1;
    int64_t lastRaiseMs = -1;

    // Started beside a full rate (when off) for a guest whose link carried `carried` bit/s of the
    // picture beside its sound (0: unknown); below that when it runs higher, so the new guest's
    // link carries it.
    void start(int32_t fullBitrate, int64_t carried);
    void stop() { *this = LowRate{}; }
    // Once a window at most: a cut at once (to `cutTo` when that is lower than a step, never
    // below the floor; such a cut however soon after the last), a raise only a while after the last
    // cut, up to the ceiling (past it for +2); never above the full rate.
    void step(int direction, int32_t fullBitrate, int64_t nowMs, int64_t cutTo = 0);
    bool nearFull(int32_t fullBitrate) const;
    bool atCeiling() const { return ceiling > 0 && bitrate >= ceiling; }
};

}  // namespace qn::host
