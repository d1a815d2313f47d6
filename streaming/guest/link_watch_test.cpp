#include "streaming/guest/link_watch.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace qn::guest {
namespace {

// Spans of two seconds, each with the pictures the host sent and those that arrived whole: the
// link is too slow after two spans that brought fewer than half, and fine again after one that
// brought four fifths. A still screen (few pictures sent) says nothing.
TEST(SlowLinkWatch, TwoPoorSpansInARowMakeTheLinkTooSlowAndAGoodOneEndsIt) {
    struct Span {
        int sent, arrived;
        bool changes, slow;
    };
    const std::vector<Span> spans = {
        {120, 118, false, false}, {120, 50, false, false},  // one poor span is not enough
        {120, 100, false, false}, {120, 59, false, false}, {120, 20, true, true},
        {10, 10, false, true},  // a still screen
        {120, 80, false, true},  // better, not yet good
        {120, 96, true, false},
    };
    SlowLinkWatch watch;
    int64_t now = 1000;
    uint32_t id = 4000000000u;  // the ids wrap
    int delivered = 0;
    EXPECT_FALSE(watch.update(now, id, delivered));
    for (size_t i = 0; i < spans.size(); ++i) {
        id += static_cast<uint32_t>(spans[i].sent);
        delivered += spans[i].arrived;
        EXPECT_FALSE(watch.update(now + SlowLinkWatch::kSpanMs - 1, id, delivered)) << i;
        now += SlowLinkWatch::kSpanMs;
        EXPECT_EQ(watch.update(now, id, delivered), spans[i].changes) << i;
        EXPECT_EQ(watch.slow(), spans[i].slow) << i;
    }
}

// Feeds a watch spans of two seconds of 120 pictures each, with what arrived of them.
struct SpanFeed {
    SlowLinkWatch watch;
    int64_t now = 1000;
    uint32_t id = 7;
    int delivered = 0;
    FragmentsSeen fragments;

    SpanFeed() { EXPECT_FALSE(watch.update(now, id, delivered, fragments)); }

    // `whole` pictures arrived whole and `seen` in part or whole, sent in `sent` fragments of which
    // `arrived` came as sent. Whether the link is too slow after the span.
    bool span(int whole, uint64_t seen, uint64_t sent, uint64_t arrived) {
        id += 120;
        delivered += whole;
        fragments.sent += sent;
        fragments.arrived += arrived;
        fragments.frames += seen;
        now += SlowLinkWatch::kSpanMs;
        watch.update(now, id, delivered, fragments);
        return watch.slow();
    }
};

// Spans of two seconds in which fewer than half the pictures arrived whole: a link that still
// brought most of their fragments loses at random (repair comes too late for some pictures) and is
// not too slow for the stream, however long that goes on; one that brought too few of them is.
TEST(SlowLinkWatch, PicturesLostWhereMostFragmentsArriveAreNoSlowLink) {
    struct Span {
        int fragmentsArrivedOfTen;  // of every ten fragments of the span's frames
        bool slow;
    };
    const std::vector<Span> spans = {
        {9, false}, {9, false}, {8, false}, {9, false},  // a tenth or a fifth lost at random
        {5, false}, {3, true},  // a queue that drops most of each picture
        {9, true},  // losing at random again, still no good span: it stays as it was
    };
    SpanFeed feed;
    for (size_t i = 0; i < spans.size(); ++i) {
        // A third of the pictures whole, all of them seen, in ten fragments each.
        const auto arrived = static_cast<uint64_t>(spans[i].fragmentsArrivedOfTen) * 120;
        EXPECT_EQ(feed.span(40, 120, 1200, arrived), spans[i].slow) << i;
    }
}

// Found on a 300 kbit/s link: the smaller picture fits one fragment, and the link lost two thirds
// of the pictures whole; the fragments of the pictures that came had all come, so the link was
// never too slow and the player was not told. A picture of which nothing came lost a fragment.
TEST(SlowLinkWatch, PicturesLostWholeAreLostFragments) {
    struct Span {
        int framesSeenOfTen;  // of every ten pictures sent in one fragment each, this many came
        bool slow;
    };
    const std::vector<Span> spans = {{9, false}, {3, false}, {3, true}, {9, false}};
    SpanFeed feed;
    for (size_t i = 0; i < spans.size(); ++i) {
        const auto seen = static_cast<uint64_t>(spans[i].framesSeenOfTen) * 12;
        EXPECT_EQ(feed.span(static_cast<int>(seen), seen, seen, seen), spans[i].slow) << i;
    }
}

// Spans of two seconds of 10 ms packets, each with the share of them that arrived: the link is too
// slow for the sound after two spans that brought less than three quarters of it, and fine again
// after one that brought four fifths. A tenth lost at random never makes it slow; a pause with
// nothing at all is one poor span, not enough alone.
TEST(SoundLinkWatch, TwoSpansWithTooLittleSoundMakeTheLinkTooSlowAndAGoodOneEndsIt) {
    struct Span {
        int arrivedOfTen;  // of every ten packets sent, this many arrive
        bool pauseBefore;  // nothing at all came for 3 s before it
        bool changes, slow;
    };
    const std::vector<Span> spans = {
        {9, false, false, false}, {9, false, false, false}, {9, false, false, false},  // a tenth lost
        {5, false, false, false}, {9, false, false, false},  // one poor span is not enough
        {5, false, false, false}, {3, false, true, true},
        {5, true, false, true},  // after a pause, itself a poor span: still poor
        {9, false, true, false},
    };
    SoundLinkWatch watch;
    int64_t now = 1000;
    EXPECT_FALSE(watch.arrived(now, 480, 48000));
    for (size_t i = 0; i < spans.size(); ++i) {
        if (spans[i].pauseBefore) {
            now += 3000;
            EXPECT_FALSE(watch.arrived(now, 480, 48000)) << i;
        }
        // 200 packets are sent in the span; of each ten, the first ones arrive, and its last.
        bool changed = false;
        for (int packet = 1; packet <= 200; ++packet) {
            if ((packet - 1) % 10 >= spans[i].arrivedOfTen && packet != 200) continue;
            changed = watch.arrived(now + packet * 10, 480, 48000);
            if (packet < 200) EXPECT_FALSE(changed) << i << " " << packet;
        }
        now += SoundLinkWatch::kSpanMs;
        EXPECT_EQ(changed, spans[i].changes) << i;
        EXPECT_EQ(watch.slow(), spans[i].slow) << i;
    }
}

// A sound packet crosses in two pieces, so a tenth lost at random loses a fifth of the sound, and
// a busy machine sometimes a little more: found failing as "too slow for the sound" on a link with
// a long round trip. What a link too slow for its sound does besides is keep its queue full, so
// the host's answer to a subscription waits behind the sound. Found again on the same link, in 1
// of 48 runs beside a busy thread per core: a fifth of the answers are lost on the way, and one of
// the others sometimes comes a little late; a span whose answer was lost and then one whose only
// answer was held up a moment made the link too slow. A link that was clean is judged by its last
// answer, as soon as before. Spans of two seconds, each with the share of its 10 ms packets that
// arrived and how long the answers to the two subscriptions sent in it took (those lost left out).
TEST(SoundLinkWatch, LossWithoutAQueueIsNoLinkTooSlowForTheSound) {
    struct Span {
        int arrivedOfTen;
        std::vector<int64_t> roundTripsMs;
        bool slow;
    };
    const std::vector<Span> spans = {
        {9, {400}, false}, {10, {410, 400}, false},  // 200 ms each way, nothing queued
        {7, {400}, false}, {7, {430}, false}, {7, {}, false}, {7, {400, 400}, false},  // random loss
        {7, {}, false}, {7, {470}, false}, {7, {400}, false},  // an answer lost, then one held up
        {7, {470, 400}, false}, {7, {400, 480}, false}, {7, {400}, false},  // one held up beside one not
        {6, {480}, false}, {6, {490, 480}, true},  // the queue holds the answers 80 ms: too slow
        {9, {400}, false},
        // A lossy link that falls: what it showed excuses one span without an answer, no more.
        {7, {400}, false}, {6, {}, false}, {6, {}, false}, {6, {480}, true},
        {9, {400}, false},
        {6, {}, false}, {6, {}, true},  // no answer after a span without loss: the sound alone tells
        {9, {480}, false},
        {10, {400}, false}, {6, {400, 480}, false}, {6, {480}, true},  // a clean link falls: its last answer
        {9, {400}, false},
        {6, {400}, false}, {6, {400}, false}, {6, {400}, false},  // an answer without a queue: lossy
        {4, {400}, false}, {4, {400}, true},  // but not when most of the sound is lost
    };
    SoundLinkWatch watch;
    int64_t now = 1000;
    watch.subscribed(now - 400);
    watch.answered(now);
    EXPECT_FALSE(watch.arrived(now, 480, 48000));
    for (size_t i = 0; i < spans.size(); ++i) {
        // 200 packets; of each ten, the first ones arrive, and the span's last. The subscriptions
        // go out a fifth into the span and a second later.
        std::vector<std::pair<int64_t, int64_t>> answers;  // when each subscription went, when answered
        for (size_t k = 0; k < spans[i].roundTripsMs.size(); ++k) {
            const int64_t subscribedAt = now + 400 + 1000 * static_cast<int64_t>(k);
            answers.emplace_back(subscribedAt, subscribedAt + spans[i].roundTripsMs[k]);
        }
        size_t next = 0;
        if (spans[i].roundTripsMs.empty()) watch.subscribed(now + 400);
        for (int packet = 1; packet <= 200; ++packet) {
            const int64_t at = now + packet * 10;
            while (next < answers.size() && at >= answers[next].second) {
                watch.subscribed(answers[next].first);
                watch.answered(answers[next].second);
                ++next;
            }
            if ((packet - 1) % 10 >= spans[i].arrivedOfTen && packet != 200) continue;
            watch.arrived(at, 480, 48000);
        }
        now += SoundLinkWatch::kSpanMs;
        EXPECT_EQ(watch.slow(), spans[i].slow) << i;
    }
}

// Found on a 1 Mbit/s link, less than the sound alone: its queue stayed so full that the sound
// came in trickles, a few packets and then nothing for seconds, and each gap was taken for a pause
// that starts a new span, so no span was ever judged and the sound broke up with nothing said.
// Stretches of 10 ms packets, each with how many came, over how long, and the gap after them; the
// trickles are the ones recorded there. A gap after sound that came as sent (a cut, the host's
// sound stopping for a while) is one poor span and says nothing.
TEST(SoundLinkWatch, SoundInTricklesBetweenGapsIsALinkTooSlowButAGapAloneIsNot) {
    struct Stretch {
        int packets;
        int64_t overMs, gapMs;
        bool slow;  // after the stretch's first packet
    };
    struct Case {
        const char* name;
        std::vector<Stretch> stretches;
    };
    const std::vector<Case> cases = {
        {"trickles",
         {{300, 2990, 10, false},
          {23, 1252, 6452, false},
          {2, 965, 4699, true},  // the trickle before the gap, and the gap: two poor spans
          {12, 1319, 2250, true},
          {1, 0, 1015, true},
          {1, 0, 2557, true},
          {1, 90, 4841, true},
          {300, 2990, 10, true},
          {300, 2990, 10, false}}},
        {"gaps between full sound",
         {{300, 2990, 5000, false}, {300, 2990, 20000, false}, {150, 1490, 3000, false}, {300, 2990, 10, false}}},
    };
    for (const Case& c : cases) {
        SoundLinkWatch watch;
        int64_t now = 1000;
        for (size_t i = 0; i < c.stretches.size(); ++i) {
            const Stretch& stretch = c.stretches[i];
            for (int packet = 0; packet < stretch.packets; ++packet) {
                const int64_t at = now + (stretch.packets > 1 ? stretch.overMs * packet / (stretch.packets - 1) : 0);
                watch.arrived(at, 480, 48000);
                if (packet == 0) EXPECT_EQ(watch.slow(), stretch.slow) << c.name << " " << i;
            }
            now += stretch.overMs + stretch.gapMs;
        }
    }
}

}  // namespace
}  // namespace qn::guest
