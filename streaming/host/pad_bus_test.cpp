// The pad bus front: the same answers and pad states whatever backend is behind it.
#include "streaming/host/pad_bus.h"

#include <gtest/gtest.h>

#include <functional>

#include "streaming/host/test_support/recording_pad_bus.h"
#include "streaming/host/uinput_pad_bus.h"

namespace qn::host {
namespace {

// Lets a test name only the fields in which its bus differs from a default script.
PadBusScript script(const std::function<void(PadBusScript&)>& edit) {
    PadBusScript s;
    edit(s);
    return s;
}

// A bus front with a recording behind it. Both the test and the bus hold the recording, so a test
// drives the front and then reads what reached the backend. The recording is declared first
// because the bus is built from it.
struct Bus {
    explicit Bus(PadBusScript script = {})
        : recording(std::make_shared<PadRecording>(std::move(script))), bus(recording) {}
    std::shared_ptr<PadRecording> recording;
    RecordingPadBus bus;
};

TEST(PadBus, ConnectsOnce) {
    Bus b;
    EXPECT_EQ(b.bus.connect(), PadResult::kSuccess);
    EXPECT_EQ(b.bus.connect(), PadResult::kAlreadyConnected);
    // One "open" only: the second connect was answered by the front.
    EXPECT_EQ(b.recording->calls(), (std::vector<std::string>{"open"}));
    b.bus.disconnect();
    b.bus.disconnect();  // a second time does nothing
    EXPECT_EQ(b.recording->calls(), (std::vector<std::string>{"open", "close"}));
}

TEST(PadBus, WithoutABusNothingIsPlugged) {
    // Each way of failing to open must come back from connect unchanged, with the backend's reason
    // kept.
    for (PadResult open : {PadResult::kBusNotFound, PadResult::kBusAccessFailed, PadResult::kBusVersionMismatch}) {
        Bus b(script([&](PadBusScript& s) {
            s.open = open;
            s.openWhy = "why";
        }));
        EXPECT_EQ(b.bus.connect(), open);
        EXPECT_FALSE(b.bus.connected());
        EXPECT_EQ(b.bus.lastError(), "why");
        auto pad = makeXbox360Target();
        // The pad itself is ready to plug in, so this answer can only be about the bus.
        EXPECT_EQ(b.bus.plug(pad.get()), PadResult::kBusNotFound);
        EXPECT_EQ(b.bus.update(pad.get(), {}), PadResult::kBusNotFound);
        // The failed calls left the pad untouched, so it could still be plugged in after a later
        // connect.
        EXPECT_EQ(pad->state, PadState::kInitialised);
    }

    // The uinput backend through the same front: its reason has to name the path it tried.
    UinputPadBus uinput({"/nonexistent/uinput"});
    EXPECT_EQ(uinput.connect(), PadResult::kBusNotFound);
    EXPECT_NE(uinput.lastError().find("/nonexistent/uinput"), std::string::npos) << uinput.lastError();
}

TEST(PadBus, PadStatesAndAnswers) {
    Bus b;
    ASSERT_EQ(b.bus.connect(), PadResult::kSuccess);
    auto pad = makeXbox360Target();
    EXPECT_EQ(pad->state, PadState::kInitialised);
    EXPECT_EQ(pad->vendorId, 0x045E);
    EXPECT_EQ(pad->productId, 0x028E);

    // Never plugged in: no report reaches the bus.
    EXPECT_EQ(b.bus.update(pad.get(), {}), PadResult::kInvalidTarget);
    EXPECT_EQ(b.bus.update(nullptr, {}), PadResult::kInvalidTarget);
    // The front turned both updates away before the backend saw them.
    EXPECT_EQ(b.recording->reportCount(), 0u);

    ASSERT_EQ(b.bus.plug(pad.get()), PadResult::kSuccess);
    EXPECT_EQ(pad->state, PadState::kPluggedIn);
    EXPECT_EQ(pad->serial, 1u);
    EXPECT_FALSE(pad->waitReadyUnsupported);
    // Plugging the same pad twice must not take a second slot.
    EXPECT_EQ(b.bus.plug(pad.get()), PadResult::kAlreadyPlugged);
    EXPECT_EQ(b.bus.update(pad.get(), {platform::kXboxA}), PadResult::kSuccess);
    // The recording keeps pads by serial number, so this also shows that the report went to the
    // right pad.
    EXPECT_EQ(b.recording->pads().at(1).buttons, platform::kXboxA);

    // A second pad takes the next free serial number; the first's stays taken until unplugged.
    auto second = makeXbox360Target();
    ASSERT_EQ(b.bus.plug(second.get()), PadResult::kSuccess);
    EXPECT_EQ(second->serial, 2u);

    EXPECT_EQ(b.bus.unplug(pad.get()), PadResult::kSuccess);
    EXPECT_EQ(pad->state, PadState::kUnplugged);
    // Unplugged is told apart from never initialised, which gets its own answer below.
    EXPECT_EQ(b.bus.unplug(pad.get()), PadResult::kNotPlugged);
    EXPECT_EQ(b.bus.update(pad.get(), {}), PadResult::kInvalidTarget);
    auto third = makeXbox360Target();
    ASSERT_EQ(b.bus.plug(third.get()), PadResult::kSuccess);
    // Number 1 is given out again while 2 is still in use: each plug searches from the start, not
    // from the highest number taken.
    EXPECT_EQ(third->serial, 1u);

    PadTarget never;  // not made by makeXbox360Target: never initialised
    EXPECT_EQ(b.bus.plug(&never), PadResult::kNotInitialised);
    EXPECT_EQ(b.bus.unplug(&never), PadResult::kNotInitialised);
    EXPECT_EQ(b.bus.plug(nullptr), PadResult::kInvalidTarget);
    EXPECT_EQ(b.bus.unplug(nullptr), PadResult::kInvalidTarget);
}

// Follows one plug against buses that answer differently, and checks the result, the pad's state
// and serial number, and the calls the backend noted.
TEST(PadBus, PlugAnswersOfTheBus) {
    struct Case {
        const char* what;
        std::function<void(PadBusScript&)> edit;
        PadResult result;
        PadState state;
        uint32_t serial;
        // The whole list in order, so an extra or missing call fails the test as well.
        std::vector<std::string> calls;
    };
    // Numbers that are taken and plugs that fail leave no call in the recording. So the first row
    // shows "plug 3" right after "open" although 1 and 2 were tried before it, and the last row
    // shows "open" alone, while its pad still holds the serial 1 it was tried under.
    const Case cases[] = {
        {"serial numbers taken",
         [](PadBusScript& s) { s.takenSerials = {1, 2}; },
         PadResult::kSuccess, PadState::kPluggedIn, 3, {"open", "plug 3", "ready 3"}},
        {"the bus cannot say when ready",
         [](PadBusScript& s) { s.ready = PadBusScript::Ready::kUnsupported; },
         PadResult::kSuccess, PadState::kPluggedIn, 1, {"open", "plug 1", "ready 1"}},
        // Never ready: unplugged again and reported as a failure, not as a pad that exists.
        {"never ready",
         [](PadBusScript& s) { s.ready = PadBusScript::Ready::kFailed; },
         PadResult::kNotReady, PadState::kUnplugged, 1, {"open", "plug 1", "ready 1", "unplug 1"}},
        {"refused",
         [](PadBusScript& s) { s.plugFailure = "Permission denied"; },
         PadResult::kNoFreeSlot, PadState::kInitialised, 1, {"open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bus b(script(c.edit));
        ASSERT_EQ(b.bus.connect(), PadResult::kSuccess);
        auto pad = makeXbox360Target();
        EXPECT_EQ(b.bus.plug(pad.get()), c.result);
        EXPECT_EQ(pad->state, c.state);
        EXPECT_EQ(pad->serial, c.serial);
        // True in just the row whose bus cannot tell; the other rows expect false, with the failed
        // plugs among them.
        EXPECT_EQ(pad->waitReadyUnsupported, b.recording->script.ready == PadBusScript::Ready::kUnsupported);
        EXPECT_EQ(b.recording->calls(), c.calls);
        // The reason is checked for failures only, since plug sets a text before its search and
        // leaves it there on success.
        if (c.result != PadResult::kSuccess) {
            EXPECT_FALSE(b.bus.lastError().empty());
            // No failed plug may leave a pad on the bus, not even the one that was there until it
            // proved never ready.
            EXPECT_TRUE(b.recording->pads().empty());
        }
    }
}

// The plug succeeds here, so the two failures come from the backend and not from the front's own
// checks.
TEST(PadBus, RefusedReportsAndUnplugs) {
    Bus b(script([](PadBusScript& s) {
        s.denyReports = true;
        s.failUnplug = true;
    }));
    ASSERT_EQ(b.bus.connect(), PadResult::kSuccess);
    auto pad = makeXbox360Target();
    ASSERT_EQ(b.bus.plug(pad.get()), PadResult::kSuccess);
    // A denied report is the one backend failure that update passes on.
    EXPECT_EQ(b.bus.update(pad.get(), {}), PadResult::kInvalidTarget);
    EXPECT_EQ(b.bus.unplug(pad.get()), PadResult::kRemovalFailed);
    // The pad is still on the bus after a failed removal, and its state has to say so.
    EXPECT_EQ(pad->state, PadState::kPluggedIn);
}

}  // namespace
}  // namespace qn::host
