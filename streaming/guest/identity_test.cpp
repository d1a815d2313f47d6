#include "streaming/guest/identity.h"

#include <gtest/gtest.h>

#include <regex>

#include "foundation/encoding.h"
#include "foundation/paths.h"
#include "platform/machine.h"
#include "testing/temp_dir.h"

namespace qn::guest {
namespace {

TEST(GuestIdentity, MachineIdGivesAStableComputerIdWhateverTheIdFileHolds) {
    test::TempDir dir;
    const std::string machineFile = dir.file("machine-id");
    test::writeTestFile(machineFile, "0123456789abcdef0123456789abcdef\n");
    test::writeTestFile(dir.file("id.txt"), "kept-id");
    const std::string id = deviceId({dir.file("missing"), machineFile}, dir.file("id.txt"));
    EXPECT_EQ(id, "computer-" + sha256Hex("quarn-computer:0123456789abcdef0123456789abcdef").substr(0, 16));
    EXPECT_TRUE(std::regex_match(id, std::regex("computer-[0-9a-f]{16}")));
    EXPECT_EQ(deviceId({machineFile}, dir.file("id.txt")), id);
}

TEST(GuestIdentity, IdFileWithoutMachineId) {
    struct Case {
        std::string file;      // contents, or "-" for no file
        std::string expected;  // "GUID" for a fresh GUID
    };
    const Case cases[] = {
        {"my-id\r\n", "my-id"},
        {"spaced id  \n\n", "spaced id"},
        {"   ", "GUID"},
        {"", "GUID"},
        {"-", "GUID"},
        {std::string(100, 'x'), std::string(79, 'x')},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string idFile = dir.file("linux-guest-id.txt");
        if (c.file != "-") test::writeTestFile(idFile, c.file);
        const std::string id = deviceId({dir.file("no-machine-id")}, idFile);
        if (c.expected != "GUID") {
            EXPECT_EQ(id, c.expected);
            continue;
        }
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}-([0-9A-F]{4}-){3}[0-9A-F]{12}"))) << id;
        std::string written;
        ASSERT_TRUE(readFile(idFile, written));
        EXPECT_EQ(written, id);
        EXPECT_EQ(deviceId({dir.file("no-machine-id")}, idFile), id) << "the new id is kept";
    }
}

TEST(GuestIdentity, DeviceNameAndWhereTheIdFileLives) {
    const std::string host = platform::hostName();
    EXPECT_EQ(deviceName(), host.empty() ? "Linux (computer)" : host + " (Linux)");
    EXPECT_EQ(deviceNameFor("den-pc"), "den-pc (Linux)");
    EXPECT_EQ(deviceNameFor(""), "Linux (computer)");
    EXPECT_EQ(idFilePath(), joinPath(dataFolder(), "linux-guest-id.txt"));
}

}  // namespace
}  // namespace qn::guest
