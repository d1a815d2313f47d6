#include "library/model/record_index.h"

#include <gtest/gtest.h>

#include <random>

#include "foundation/text.h"
#include "library/model/emulator.h"
#include "library/model/game.h"

namespace qn {
namespace {

// The rule the index stands for: the first record whose id is the one asked for.
template <class Record, bool kIgnoreCase>
const Record* firstWithId(const std::vector<Record>& list, const std::string& id) {
    for (const Record& record : list) {
        if (kIgnoreCase ? equalsIgnoreCase(record.id, id) : record.id == id) return &record;
    }
    return nullptr;
}

// Random appends (repeated ids among them), removals, ids changed in place, the list edited by
// hand and moved: every lookup finds what the rule finds. (An id changed in place to the one
// looked for is not noticed: the store rebuilds the index when a game comes back so changed.)
template <class Record, bool kIgnoreCase>
void followsTheRule(unsigned seed) {
    std::mt19937 random(seed);
    const std::string ids[] = {"a", "B", "b", "game-1", "GAME-1", "x", "a long id that is not kept inline", ""};
    auto anyId = [&] { return ids[random() % std::size(ids)] + (random() % 4 ? "" : std::to_string(random() % 50)); };
    std::vector<Record> list;
    RecordIndex<Record, kIgnoreCase> index;
    for (int step = 0; step < 4000; ++step) {
        switch (random() % 8) {
        case 0:
        case 1:
        case 2: {
            Record record;
            record.id = anyId();
            index.append(list, std::move(record));
            break;
        }
        case 3: {  // every record with an id goes
            const std::string id = anyId();
            std::vector<size_t> places;
            for (size_t i = 0; i < list.size(); ++i) {
                if (kIgnoreCase ? equalsIgnoreCase(list[i].id, id) : list[i].id == id) places.push_back(i);
            }
            index.erase(list, places);
            break;
        }
        case 4:  // an id changed in place, to one never asked for
            if (!list.empty()) list[random() % list.size()].id = "changed-" + std::to_string(step);
            break;
        case 5:
            if (random() % 10 == 0) list.emplace_back();  // appended by hand
            if (random() % 10 == 0) list.shrink_to_fit();  // moved elsewhere
            break;
        default:
            break;
        }
        const std::string wanted = anyId();
        ASSERT_EQ(index.lookup(list, wanted), (firstWithId<Record, kIgnoreCase>(list, wanted)))
            << "step " << step << " id '" << wanted << "'";
    }
}

TEST(RecordIndex, FindsTheFirstRecordWithTheIdWhateverHappenedToTheList) {
    for (unsigned seed = 1; seed <= 5; ++seed) {
        followsTheRule<Game, false>(seed);
        followsTheRule<Emulator, true>(seed);
    }
}

TEST(RecordIndex, ManyRecordsAndALargerRoomKeepTheirPlaces) {
    std::vector<Game> list;
    RecordIndex<Game, false> index;
    for (int i = 0; i < 50000; ++i) {
        Game g;
        g.id = "game-" + std::to_string(i);
        index.append(list, std::move(g));
    }
    std::vector<Game> room;
    room.reserve(120000);
    for (Game& g : list) room.push_back(std::move(g));
    list.swap(room);
    index.followMove(list);
    index.reserve(120000);
    index.erase(list, {0, 17, 49999});
    EXPECT_EQ(index.lookup(list, "game-0"), nullptr);
    EXPECT_EQ(index.lookup(list, "game-17"), nullptr);
    for (int i : {1, 16, 18, 25000, 49998}) {
        const Game* g = index.lookup(list, "game-" + std::to_string(i));
        ASSERT_NE(g, nullptr) << i;
        EXPECT_EQ(g->id, "game-" + std::to_string(i));
    }
}

}  // namespace
}  // namespace qn
