#include "streaming/guest/stream_status.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace qn::guest {
namespace {

using Link = StreamStatus::Link;

// The status follows the link both ways, each change said once: too slow while the picture path
// says so, too slow for the sound while the sound's path says so (for both while both do), dropped
// while nothing comes at all (before and over the judgement), and back.
TEST(StreamStatus, FollowsTheLinkBothWaysAndSaysEachChangeOnce) {
    std::vector<Link> shown;
    StreamStatus status([&](Link link) { shown.push_back(link); }, 1000);
    struct Step {
        int64_t at;
        enum { kHeard, kSlow, kFlows, kSoundSlow, kSoundFlows, kLook } what;
        std::vector<Link> shownSoFar;
    };
    // The sound's steps come after the picture's, with the changes those showed.
    const auto afterThose = [](std::initializer_list<Link> more) {
        std::vector<Link> all = {Link::kTooSlow, Link::kDropped, Link::kPlays, Link::kTooSlow, Link::kPlays};
        all.insert(all.end(), more);
        return all;
    };
    const std::vector<Step> steps = {
        {2000, Step::kLook, {}},  // a second without a word is no drop
        {2400, Step::kHeard, {}},
        {2500, Step::kSlow, {Link::kTooSlow}},
        {2600, Step::kSlow, {Link::kTooSlow}},
        {3900, Step::kLook, {Link::kTooSlow}},
        {3901, Step::kLook, {Link::kTooSlow, Link::kDropped}},  // nothing for more than 1.5 s
        {3950, Step::kFlows, {Link::kTooSlow, Link::kDropped}},  // still nothing comes
        {4000, Step::kHeard, {Link::kTooSlow, Link::kDropped}},
        {4000, Step::kLook, {Link::kTooSlow, Link::kDropped, Link::kPlays}},
        {4100, Step::kSlow, {Link::kTooSlow, Link::kDropped, Link::kPlays, Link::kTooSlow}},
        {4200, Step::kFlows, {Link::kTooSlow, Link::kDropped, Link::kPlays, Link::kTooSlow, Link::kPlays}},
        {4300, Step::kSoundSlow, afterThose({Link::kTooSlowForSound})},
        {4400, Step::kSlow, afterThose({Link::kTooSlowForSound, Link::kTooSlowForBoth})},
        {4500, Step::kFlows, afterThose({Link::kTooSlowForSound, Link::kTooSlowForBoth, Link::kTooSlowForSound})},
        {6000, Step::kLook,
         afterThose({Link::kTooSlowForSound, Link::kTooSlowForBoth, Link::kTooSlowForSound, Link::kDropped})},
        {6100, Step::kHeard,
         afterThose({Link::kTooSlowForSound, Link::kTooSlowForBoth, Link::kTooSlowForSound, Link::kDropped})},
        {6100, Step::kSoundFlows,
         afterThose(
             {Link::kTooSlowForSound, Link::kTooSlowForBoth, Link::kTooSlowForSound, Link::kDropped, Link::kPlays})},
    };
    for (const Step& step : steps) {
        switch (step.what) {
            case Step::kHeard: status.heard(step.at); break;
            case Step::kSlow: status.slow(true, step.at); break;
            case Step::kFlows: status.slow(false, step.at); break;
            case Step::kSoundSlow: status.soundSlow(true, step.at); break;
            case Step::kSoundFlows: status.soundSlow(false, step.at); break;
            case Step::kLook: status.update(step.at); break;
        }
        EXPECT_EQ(shown, step.shownSoFar) << step.at;
    }
}

}  // namespace
}  // namespace qn::guest
