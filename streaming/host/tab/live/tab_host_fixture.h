#pragma once
// The Streaming tab over a real host on its fixed ports, with a recording pad bus and actions that
// never sleep the machine: devices pair and join over the host's own HTTP interface from loopback,
// and remote co-op runs with a stand-in for the network connector.
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/settings.h"
#include "streaming/host/host.h"
#include "streaming/host/host_actions.h"
#include "streaming/host/live/live_host.h"
#include "streaming/host/paired_devices.h"
#include "streaming/host/test_support/recording_pad_bus.h"
#include "testing/temp_dir.h"

namespace qn::test {

// The host's answer to a JSON request sent from 127.0.0.1.
inline std::string postToHost(const std::string& path, const std::string& body) {
    return host::live::exchange(host::live::post(path, body));
}

// A device asks to pair; the callbacks have fired when this returns (the host answers after them).
inline void askToPair(const std::string& deviceId, const std::string& name) {
    const std::string answer = postToHost(
        "/quarn/v1/pair/request", R"({"deviceId":")" + deviceId + R"(","deviceName":")" + name + R"("})");
    EXPECT_NE(answer.find("pending"), std::string::npos) << answer;
}

// A paired device joins the session as a phone or a computer.
inline void joinSession(const std::string& deviceId, const std::string& kind) {
    const std::string answer = postToHost("/quarn/v1/session/join",
                                          R"({"deviceId":")" + deviceId + R"(","clientKind":")" + kind + R"("})");
    EXPECT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;
}

// A network connector stand-in: a shell script the relay runs in place of cloudflared.
inline void useConnector(const TempDir& folder, const std::string& body) {
    const std::string path = folder.file("cloudflared");
    writeTestFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    Settings::instance().set("Streaming.CloudflaredPath", path);
}

// Hosts started during a test get the recording pad bus and harmless actions; everything the test
// left running or written is undone afterwards.
class HostStandIns {
public:
    HostStandIns() {
        previousBus_ = host::setPadBusMaker([this] { return std::make_unique<host::RecordingPadBus>(pads); });
        previousActions_ = host::setHostActions({[] {}, [](int) {}});
    }
    ~HostStandIns() {
        host::stop();
        host::setPadBusMaker(previousBus_);
        host::setHostActions(previousActions_);
        std::string why;  // a file left behind does not fail the test that ends here
        host::savePairedDevices({}, why);
        Settings::instance().remove("Streaming.CloudflaredPath");
    }
    HostStandIns(const HostStandIns&) = delete;
    HostStandIns& operator=(const HostStandIns&) = delete;

    std::shared_ptr<host::PadRecording> pads = std::make_shared<host::PadRecording>();

private:
    host::PadBusMaker previousBus_;
    host::HostActions previousActions_;
};

}  // namespace qn::test
