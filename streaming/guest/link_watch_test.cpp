#include "streaming/guest/link_watch.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qn::guest
