#include "library/scan/lookahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/scan/scan_context.h"

namespace qn::scanner {
namespace {

// Every item is visited once, in order, and each stage runs once for every item far enough from
// the end, its lead ahead of the visit: the first of N stages N strides ahead, the last one stride.
TEST(Lookahead, VisitsInOrderWithEachStageItsLeadAhead) {
    struct Case {
        size_t count;
        size_t stages;
    };
    const Case cases[] = {{0, 0}, {0, 3}, {1, 1}, {5, 0}, {5, 3}, {30, 1}, {30, 2}, {30, 3}};
    for (const Case& c : cases) {
        // Per step (the items visited so far), what each stage was called for.
        std::vector<size_t> visits;
        std::vector<std::vector<std::pair<size_t, size_t>>> calls;  // (stage, item) per step
        auto stage = [&](size_t number) {
            return [&, number](size_t item) {
                if (calls.size() <= visits.size()) calls.resize(visits.size() + 1);
                calls[visits.size()].push_back({number, item});
            };
        };
        auto visit = [&](size_t item) { visits.push_back(item); };
        switch (c.stages) {
            case 0: visitAhead(c.count, visit); break;
            case 1: visitAhead(c.count, visit, stage(0)); break;
            case 2: visitAhead(c.count, visit, stage(0), stage(1)); break;
            default: visitAhead(c.count, visit, stage(0), stage(1), stage(2)); break;
        }
        SCOPED_TRACE("count " + std::to_string(c.count) + ", stages " + std::to_string(c.stages));
        ASSERT_EQ(visits.size(), c.count);
        for (size_t i = 0; i < c.count; ++i) EXPECT_EQ(visits[i], i);
        calls.resize(c.count);
        for (size_t step = 0; step < c.count; ++step) {
            std::vector<std::pair<size_t, size_t>> expected;
            for (size_t number = 0; number < c.stages; ++number) {
                const size_t item = step + (c.stages - number) * kLookaheadStride;
                if (item < c.count) expected.push_back({number, item});
            }
            EXPECT_EQ(calls[step], expected) << "before visiting item " << step;
        }
    }
}

// The batched lookup finds what one lookup at a time finds, present keys and absent ones alike,
// in a table small enough that probes run into each other.
TEST(Lookahead, BatchedPathLookupsAgreeWithSingleOnes) {
    PathIndex index;
    for (int i = 0; i < 200; ++i) index.insert("/games/Game " + std::to_string(i * 3) + ".sfc");
    std::vector<std::string> keys;
    std::vector<size_t> hashes;
    for (int i = 0; i < 400; ++i) {
        keys.push_back("/games/Game " + std::to_string(i * 2) + ".sfc");
        hashes.push_back(PathIndex::hashOf(keys.back()));
    }
    std::vector<PathIndex::Id> found;
    index.findAll(hashes, [&](size_t i) { return std::string_view(keys[i]); }, found);
    ASSERT_EQ(found.size(), keys.size());
    size_t present = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(found[i], index.find(keys[i])) << keys[i];
        if (found[i] != kNone) ++present;
    }
    EXPECT_EQ(present, 100u);  // the multiples of 6 below 600
}

}  // namespace
}  // namespace qn::scanner
