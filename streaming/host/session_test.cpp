/*
 * Drives the seat rules as scripts: each step performs one operation, then compares the whole seat
 * list, the result where the operation has one, and the cursor's owner where given. The steps of a
 * scenario share one session, so every expected list builds on the one before, and changing a step
 * shifts what later steps should expect. A second test covers what the tables leave out: the seat
 * a member joined on and the two refusal texts.
 */
#include "streaming/host/session.h"

#include <gtest/gtest.h>

#include <sstream>

namespace qn::host {
namespace {

enum class Op { Join, Leave, SetSeat, PlayerOne };

struct Step {
    Op op;
    std::string id;
    int seat = 0;  // preferred seat, target seat
    int result = 0;  // Join: the seat given, 0 when refused; Leave, SetSeat: 1 true, 0 false
    std::string seats;  // "id:seat" of every member in joining order, after the step
    // An empty string is a real expectation here: nobody owns the cursor.
    std::string cursor = "-";  // the cursor owner after the step; "-" leaves it unchecked
};

std::string seatsOf(const Session& session) {
    std::ostringstream out;
    // tellp is 0 until something is written, so the first member gets no space in front.
    for (const SessionMember& m : session.members) out << (out.tellp() ? " " : "") << m.deviceId << ":" << m.seat;
    return out.str();
}

void run(Session& session, const std::vector<Step>& steps, const std::string& scenario) {
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        std::string where = scenario + ", step " + std::to_string(i + 1);
        int result = 0;
        switch (s.op) {
            case Op::Join: {
                // The kind has to match the id, since the cursor rules look at the kind: this PC
                // joined as "companion" would be given the cursor.
                std::string kind = s.id == kLocalDeviceId ? kLocalKind : "companion";
                SessionMember* member = session.join(s.id, "Name " + s.id, s.seat, kind);
                result = member ? member->seat : 0;
                break;
            }
            case Op::Leave: result = session.leave(s.id); break;
            case Op::SetSeat: result = session.setSeat(s.id, s.seat); break;
            case Op::PlayerOne: session.choosePlayerOne(s.id, "PC"); break;
        }
        // choosePlayerOne returns nothing, so the result column of its rows is not compared; the
        // seat list shows its effect.
        if (s.op != Op::PlayerOne) {
            EXPECT_EQ(result, s.result) << where;
        }
        EXPECT_EQ(seatsOf(session), s.seats) << where;
        if (s.cursor != "-") {
            EXPECT_EQ(session.cursorOwnerDeviceId, s.cursor) << where;
        }
    }
}

TEST(Session, SeatRules) {
    const std::string pc = kLocalDeviceId;
    struct Scenario {
        const char* name;
        std::string hostPlayer;
        std::vector<Step> steps;
    };
    // In the first scenario c asks for seat 1 and gets 3, because 1 and 2 are held; when this PC
    // returns as Player 1, c leaves seat 1 for 3, as b still has 2. In the second, x7 is refused
    // twice for different reasons: first seven devices fill seats 2 to 8 while seat 1 waits for p,
    // then all eight seats are held. In the third, a sits on seat 1 when p arrives and goes to 3,
    // since b has 2.
    const std::vector<Scenario> scenarios = {
        {"this PC is Player 1",
         pc,
         {
             {Op::Join, pc, 1, 1, "host-local:1", ""},
             {Op::Join, "a", 0, 2, "host-local:1 a:2", "a"},
             {Op::Join, "b", 5, 5, "host-local:1 a:2 b:5", "a"},
             {Op::Join, "c", 1, 3, "host-local:1 a:2 b:5 c:3"},  // seat 1 is the PC's
             {Op::Join, "a", 7, 2, "host-local:1 a:2 b:5 c:3"},  // joining again changes nothing
             {Op::SetSeat, "b", 2, 1, "host-local:1 a:5 b:2 c:3"},  // swap
             {Op::SetSeat, "zz", 3, 0, "host-local:1 a:5 b:2 c:3"},
             {Op::SetSeat, "c", 4, 1, "host-local:1 a:5 b:2 c:4"},  // to a free seat
             {Op::Leave, "a", 0, 1, "host-local:1 b:2 c:4", "b"},  // the cursor passes on
             {Op::Leave, "a", 0, 0, "host-local:1 b:2 c:4", "b"},
             {Op::PlayerOne, "c", 0, 0, "b:2 c:1"},  // picking a device drops this PC
             {Op::PlayerOne, pc, 0, 0, "b:2 c:3 host-local:1"},  // and back: Player 1 moves up
             {Op::Leave, "b", 0, 1, "c:3 host-local:1", "c"},
             {Op::Leave, "c", 0, 1, "host-local:1", ""},
         }},
        {"a device that has not joined is Player 1",
         "p",
         {
             {Op::Join, "x0", 1, 2, "x0:2"},  // seat 1 stays free for Player 1
             {Op::Join, "x1", 0, 3, "x0:2 x1:3"},
             {Op::Join, "x2", 0, 4, "x0:2 x1:3 x2:4"},
             {Op::Join, "x3", 0, 5, "x0:2 x1:3 x2:4 x3:5"},
             {Op::Join, "x4", 0, 6, "x0:2 x1:3 x2:4 x3:5 x4:6"},
             {Op::Join, "x5", 0, 7, "x0:2 x1:3 x2:4 x3:5 x4:6 x5:7"},
             {Op::Join, "x6", 0, 8, "x0:2 x1:3 x2:4 x3:5 x4:6 x5:7 x6:8"},
             {Op::Join, "x7", 0, 0, "x0:2 x1:3 x2:4 x3:5 x4:6 x5:7 x6:8"},  // refused
             {Op::Join, "p", 4, 1, "x0:2 x1:3 x2:4 x3:5 x4:6 x5:7 x6:8 p:1"},
             {Op::Join, "x7", 0, 0, "x0:2 x1:3 x2:4 x3:5 x4:6 x5:7 x6:8 p:1"},
         }},
        {"Player 1 arriving takes seat 1",
         "p",
         {
             {Op::Join, "a", 0, 2, "a:2"},
             {Op::SetSeat, "a", 1, 1, "a:1"},  // the PC's own seat change may use seat 1
             {Op::Join, "b", 0, 2, "a:1 b:2"},
             {Op::Join, "p", 0, 1, "a:3 b:2 p:1"},  // the one on seat 1 moves to the lowest free seat
             {Op::SetSeat, "p", 5, 1, "a:3 b:2 p:5"},
             {Op::Join, "p", 0, 1, "a:3 b:2 p:1"},  // joining again brings Player 1 back to seat 1
             {Op::SetSeat, "b", 1, 1, "a:3 b:1 p:2"},
             {Op::Join, "p", 0, 1, "a:3 b:2 p:1"},  // swapping with whoever sits there
         }},
    };
    for (const Scenario& scenario : scenarios) {
        Session session = Session::create();
        // Set directly, not through choosePlayerOne, so the scenario starts with Player 1 named
        // but nobody seated.
        session.hostPlayerDeviceId = scenario.hostPlayer;
        run(session, scenario.steps, scenario.name);
    }
}

TEST(Session, JoinSeatStaysAndFullMessages) {
    Session session = Session::create();
    EXPECT_EQ(session.sessionId.size(), 36u);
    session.join(kLocalDeviceId, "PC", 1, kLocalKind);
    session.join("a", "A", 3, "companion");
    session.setSeat("a", 6);
    EXPECT_EQ(session.find("a")->joinSeat, 3);
    EXPECT_EQ(session.find("a")->seat, 6);
    // With this PC on 1 and a on 6, these six devices take the lowest free seats in turn: 2, 3, 4,
    // 5, 7 and 8.
    for (int i = 0; i < 6; ++i) session.join("d" + std::to_string(i), "D", 0, "companion");
    // Stops the test unless the session is full, since the refusal below would otherwise prove
    // nothing.
    ASSERT_EQ(session.members.size(), 8u);
    EXPECT_EQ(session.join("late", "L", 0, "companion"), nullptr);
    EXPECT_EQ(session.fullMessage(),
              "Session full (8 players: this PC + 7 devices). Another device can join only if the host picks it as "
              "Player 1 on the PC instead of the PC itself.");
    // Removes this PC and puts a on seat 1, leaving seven members. The text depends only on
    // whether this PC counts, not on how many are seated, so the short one is expected.
    session.choosePlayerOne("a", "PC");
    EXPECT_EQ(session.fullMessage(), "Session full (8 players).");
}

}  // namespace
}  // namespace qn::host
