// The pace of grabs and the rate chosen for the encoder.
#include "streaming/host/media/capture_rules.h"

#include <gtest/gtest.h>

#include "streaming/host/host_record.h"
#include "streaming/host/stream_limits.h"

namespace qn::host {
namespace {

TEST(GrabPacer, SixtyASecondWithoutDelayingPicturesOnTime) {
    struct Step {
        int64_t contentUs;  // when the screen changed
        int64_t grabUs;  // when the grab may happen
    };
    const Step steps[] = {
        {1000000, 1000000},  // the first at once
        {1016667, 1016667},  // a game at 60 frames a second: each as it comes
        {1036667, 1036667},  // 3.3 ms late
        {1047000, 1047000},  // and the next 6.3 ms early: still at once
        {1050000, 1052501},  // faster than the pace: held to it
        {1055000, 1068335},
        {1300000, 1300000},  // after a pause at once again
        // A 60 Hz game whose third frame was grabbed 30 ms late while the computer was busy, then
        // its frames on time and 4 ms early by turns: none of them waits for the late grab.
        {2000000, 2000000}, {2016667, 2016667}, {2063334, 2063334}, {2066668, 2066668},
        {2079335, 2079335}, {2100002, 2100002}, {2112669, 2112669}, {2133336, 2133336}, {2146003, 2146003},
    };
    GrabPacer pacer;
    for (const Step& step : steps) {
        const int64_t at = std::max(step.contentUs, pacer.earliest());
        EXPECT_EQ(at, step.grabUs) << step.contentUs;
        pacer.grabbed(at);
    }
    // Grabs as early as allowed: two at once, then one a refill.
    GrabPacer eager;
    int64_t at = 0;
    for (int i = 0; i < 62; ++i) {
        at = std::max<int64_t>(0, eager.earliest());
        eager.grabbed(at);
    }
    EXPECT_EQ(at, 60 * GrabPacer::kRefillUs);
}

TEST(StreamBitrate, TheRelaysCapLowersTheRateOnly) {
    struct Case {
        int32_t target, cap, expected;
    };
    const Case cases[] = {
        {8000000, 0, 8000000}, {8000000, 3000000, 3000000}, {8000000, 9000000, 8000000}, {8000000, -1, 8000000}};
    for (const Case& c : cases) {
        targetBitrate = c.target;
        relayBitrateCap = c.cap;
        EXPECT_EQ(streamBitrate(), c.expected) << c.cap;
    }
    targetBitrate = 8000000;
    relayBitrateCap = 0;
}

TEST(RateMeter, MeasuresOncePerSecond) {
    Host host;
    RateMeter meter{1000};
    host.media.sentBytes = 500000;
    meter.tick(host, 1999);  // not yet past a second
    EXPECT_EQ(host.media.measuredBitrate.load(), 0);
    meter.tick(host, 2000);
    EXPECT_EQ(host.media.measuredBitrate.load(), 4000000);
    EXPECT_EQ(host.media.sentBytes.load(), 0);
    EXPECT_EQ(meter.periodStartMs, 2000);
}

}  // namespace
}  // namespace qn::host
