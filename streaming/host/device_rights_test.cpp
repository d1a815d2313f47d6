// Who may act for a device, on a clock the test moves.
#include "streaming/host/device_rights.h"

#include <gtest/gtest.h>

#include "streaming/host/host_record.h"

namespace qn::host {
namespace {

const Caller kThisPc = Caller::ofPeer("127.0.0.1");
const Caller kHome = Caller::ofPeer("10.77.0.3");
const Caller kOther = Caller::ofPeer("10.77.0.2");

TEST(DeviceRights, AnAddressKeepsItsDeviceWhileItIsHeard) {
    Host host;
    host.paired["sofa"] = "Sofa PC";
    EXPECT_EQ(holdDevice(host, "sofa", kHome.address, true, 1000), "");
    host.pendingRequests["shy"] = PendingRequest{"Shy", kHome.address, 1000};
    struct Case {
        const char* what;
        Caller caller;
        const char* deviceId;
        Act act;
        int64_t nowMs;
        Refusal expected;
    };
    const Case cases[] = {
        {"this PC always", kThisPc, "sofa", Act::Claim, 1000, Refusal::None},
        {"this PC's seat from elsewhere", kOther, "host-local", Act::Speak, 1000, Refusal::OnlyOnThisPc},
        {"its own address", kHome, "sofa", Act::Speak, 1000, Refusal::None},
        {"another address speaks", kOther, "sofa", Act::Speak, 1000, Refusal::NotItsAddress},
        {"another address takes a live device", kOther, "sofa", Act::Claim, 10999, Refusal::HeldElsewhere},
        {"after 10 s of silence", kOther, "sofa", Act::Claim, 11000, Refusal::None},
        {"a silent device still speaks only from its address", kOther, "sofa", Act::Speak, 60000,
         Refusal::NotItsAddress},
        {"a waiting request is its address's", kOther, "shy", Act::Claim, 60000, Refusal::HeldElsewhere},
        {"and only it cancels it", kOther, "shy", Act::Speak, 60000, Refusal::NotItsAddress},
        {"the asker", kHome, "shy", Act::Speak, 60000, Refusal::None},
        {"nobody holds it", kOther, "new", Act::Claim, 1000, Refusal::None},
        {"nobody holds it, so nobody speaks for it", kOther, "new", Act::Speak, 1000, Refusal::NotItsAddress},
    };
    for (const Case& c : cases) EXPECT_EQ(mayActFor(host, c.caller, c.deviceId, c.act, c.nowMs), c.expected) << c.what;

    // Anything from the address keeps the device its own.
    heardFrom(host, kHome.address, 9000);
    EXPECT_EQ(mayActFor(host, kOther, "sofa", Act::Claim, 18999), Refusal::HeldElsewhere);
    // Taken over: input and media follow the new address, the old one speaks no more, and its
    // stream is the one that ended.
    EXPECT_EQ(holdDevice(host, "sofa", kOther.address, false, 19000), kHome.address);
    EXPECT_FALSE(streamsFrom(host, kHome.address));
    EXPECT_EQ(mayActFor(host, kHome, "sofa", Act::Speak, 19000), Refusal::NotItsAddress);
    EXPECT_EQ(letGoOfDevice(host, "sofa", kHome.address), "");  // not its any more: nothing changes
    EXPECT_EQ(mayActFor(host, kOther, "sofa", Act::Speak, 19000), Refusal::None);
    EXPECT_EQ(holdDevice(host, "sofa", kOther.address, true, 19000), "");
    EXPECT_EQ(letGoOfDevice(host, "sofa"), kOther.address);
    EXPECT_TRUE(host.deviceAddresses.empty());
}

TEST(DeviceRights, EachRefusalHasOneAnswer) {
    EXPECT_EQ(refusalStatus(Refusal::OnlyOnThisPc), 403);
    EXPECT_EQ(refusalStatus(Refusal::NotItsAddress), 403);
    EXPECT_EQ(refusalStatus(Refusal::HeldElsewhere), 409);
    EXPECT_EQ(refusalText(Refusal::HeldElsewhere), "this device is in use from another address");
    // UDP input names no device, so its refusal says which input from which address was refused.
    Host host;
    std::vector<std::string> said;
    host.callbacks.status = [&](const std::string& text) { said.push_back(text); };
    EXPECT_FALSE(admitStreamPeer(host, "10.77.0.2", RefusedInput::MouseKeyboard, 0));
    EXPECT_FALSE(admitStreamPeer(host, "10.77.0.2", RefusedInput::MouseKeyboard, 0));
    EXPECT_FALSE(admitMediaPeer(host, "10.77.0.2"));
    EXPECT_EQ(said, (std::vector<std::string>{
                        "Blocked mouse/keyboard input from 10.77.0.2: not a paired device streaming on this network.",
                        "Blocked picture/sound requests from 10.77.0.2: not a paired device streaming on this "
                        "network.",
                    }));
}

// What a device's status poll is told of its stream, from where it asks.
TEST(DeviceRights, ADeviceLearnsWhyItsStreamEnded) {
    Host host;
    host.paired = {{"sofa", "Sofa PC"}, {"couch", "Couch PC"}, {"den", "Den PC"}};
    EXPECT_EQ(holdDevice(host, "sofa", kHome.address, true, 1000), "");
    EXPECT_EQ(holdDevice(host, "couch", kOther.address, true, 1000), "");
    struct Case {
        const char* deviceId;
        Caller caller;
        DeviceStream expected;
        const char* name;
    };
    const Case cases[] = {
        {"sofa", kHome, DeviceStream::Playing, "playing"},
        {"sofa", kOther, DeviceStream::Elsewhere, "elsewhere"},  // taken over, as its old address sees it
        {"den", kHome, DeviceStream::Ended, "ended"},  // removed, stopped or the session ended
        {"stranger", kHome, DeviceStream::NotPaired, "notPaired"},  // forgotten
    };
    for (const Case& c : cases) {
        const DeviceStream stream = deviceStreamFor(host, c.deviceId, c.caller.address);
        EXPECT_EQ(stream, c.expected) << c.deviceId;
        EXPECT_STREQ(deviceStreamName(stream), c.name);
    }
}

}  // namespace
}  // namespace qn::host
