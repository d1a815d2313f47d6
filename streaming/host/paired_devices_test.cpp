#include "streaming/host/paired_devices.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/paths.h"
#include "platform/files.h"

namespace qn::host {
namespace {

TEST(PairedDevices, ReadsTheFileAsWritten) {
    struct Case {
        const char* text;
        PairedMap devices;
    };
    const std::vector<Case> cases = {
        {"abc\tPhone\r\nabc\tTablet\nno tab here\r\n\tnameless\r\nx\t\n", {{"abc", "Tablet"}, {"x", ""}}},
        {"a\tb\tc", {{"a", "b\tc"}}},  // the last line needs no line break; the name keeps its tabs
        {"", {}},
        {"\r\n\n", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(parsePairedDevices(c.text), c.devices) << c.text;
}

// Each test starts without the file (the data folder is shared by the tests of one run).
class PairedFile : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        removeTree(pairedFilePath());
        removeTree(pairedFilePath() + ".tmp");
    }
};

TEST_F(PairedFile, SavedFileIsPrivateAndRoundTrips) {
    EXPECT_TRUE(loadPairedDevices().empty());  // no file, no devices
    PairedMap devices = {{"phone-2", "Ana's phone"}, {"computer-1", "Desk (Linux)"}, {"x", "a\tb"}};
    std::string why;
    ASSERT_TRUE(savePairedDevices(devices, why)) << why;
    std::string text;
    ASSERT_TRUE(readFile(pairedFilePath(), text));
    EXPECT_EQ(text, "computer-1\tDesk (Linux)\r\nphone-2\tAna's phone\r\nx\ta\tb\r\n");
    EXPECT_EQ(loadPairedDevices(), devices);
    struct stat info {};
    ASSERT_EQ(stat(pairedFilePath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // the ids let a device join and stream

    ASSERT_TRUE(savePairedDevices({}, why)) << why;
    EXPECT_TRUE(readFile(pairedFilePath(), text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(loadPairedDevices().empty());
}

TEST_F(PairedFile, FailedWriteKeepsTheOldFileAndSaysWhy) {
    std::string why;
    ASSERT_TRUE(savePairedDevices({{"kept", "Old"}}, why)) << why;
    // Another writer at work on the file (holding its temporary file) makes the write fail.
    platform::File held = platform::createExclusiveForWriting(pairedFilePath() + ".tmp", 0600);
    ASSERT_TRUE(held.isOpen());
    EXPECT_FALSE(savePairedDevices({{"new", "New"}}, why));
    held = platform::File();
    removeTree(pairedFilePath() + ".tmp");
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(pairedSaveFailureText(why), "Could not save the paired devices: " + why);
    EXPECT_EQ(loadPairedDevices(), (PairedMap{{"kept", "Old"}}));
}

}  // namespace
}  // namespace qn::host
