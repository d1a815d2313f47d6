// Runs against the session's real keyring daemon (scripts/test starts one).
#include "foundation/credentials.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/log.h"
#include "foundation/metadata_settings.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/keyring.h"
#include "testing/no_keyring_child.h"
#include "testing/temp_dir.h"

namespace qn {
namespace {

const char* const kService = "selftest";

// Each test has a key of its own: ctest runs tests side by side against one keyring.
class Credentials : public ::testing::Test {
protected:
    void SetUp() override {
        key = std::string("probe.") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string error;
        credentials::read(kService, key, error);
        ASSERT_EQ(error, "") << "these tests need an unlocked keyring on the session bus (run them through scripts/test)";
    }
    void TearDown() override {
        std::string why;
        for (const std::string& name : {key, key + ".other"}) credentials::write(kService, name, std::nullopt, why);
        credentials::write("romm", key, std::nullopt, why);
    }

    std::string key;
};

TEST(CredentialsName, IsProductServiceAndKey) {
    EXPECT_EQ(credentials::targetName("metadata", "igdb.clientSecret"), "Quarn/metadata/igdb.clientSecret");
    EXPECT_EQ(credentials::targetName("a/b", "c"), "Quarn/a/b/c");
}

TEST_F(Credentials, ValuesRoundTripByteForByte) {
    const std::string values[] = {
        "hunter2",
        "pässwörd ключ 鍵",
        " padded ",
        std::string("nul\0inside", 10),
        std::string(4096, 'x'),
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value.substr(0, 20));
        std::string error = "stale";
        EXPECT_TRUE(credentials::write(kService, key, value, error));
        EXPECT_EQ(error, "");
        std::string why;
        EXPECT_EQ(credentials::read(kService, key, why), value);
        // A secret that passed through the store is masked in the log from then on.
        if (value.size() >= 4) {
            EXPECT_EQ(logSafeText("got " + value).find(value), std::string::npos);
        }
    }
}

TEST_F(Credentials, OverwriteKeepsOneValueAndServicesStayApart) {
    std::string why;
    ASSERT_TRUE(credentials::write(kService, key, std::string("first"), why)) << why;
    ASSERT_TRUE(credentials::write(kService, key, std::string("second"), why)) << why;
    ASSERT_TRUE(credentials::write("romm", key, std::string("romm's"), why)) << why;
    ASSERT_TRUE(credentials::write(kService, key + ".other", std::string(key + ".other"), why)) << why;
    EXPECT_EQ(credentials::read(kService, key, why), "second");
    EXPECT_EQ(credentials::read("romm", key, why), "romm's");
    EXPECT_EQ(credentials::read(kService, key + ".other", why), key + ".other");
}

TEST_F(Credentials, NoValueOrEmptyValueDeletes) {
    for (const std::optional<std::string>& removal : {std::optional<std::string>(), std::optional<std::string>("")}) {
        std::string why;
        ASSERT_TRUE(credentials::write(kService, key, std::string("secret"), why)) << why;
        EXPECT_TRUE(credentials::write(kService, key, removal, why)) << why;
        EXPECT_EQ(credentials::read(kService, key, why), std::nullopt);
        // Deleting what is not there is no error.
        std::string error = "stale";
        EXPECT_TRUE(credentials::write(kService, key, removal, error));
        EXPECT_EQ(error, "");
    }
    std::string error = "stale";
    EXPECT_EQ(credentials::read(kService, key + ".never-written", error), std::nullopt);
    EXPECT_EQ(error, "");
}

TEST_F(Credentials, AnEmptyStoredSecretReadsAsNone) {
    std::string why;
    // Only another tool could leave an empty item behind; it counts as no secret.
    std::string error;
    platform::KeyringFailure failure = platform::KeyringFailure::Refused;
    ASSERT_TRUE(platform::keyringStore(kService, key, credentials::targetName(kService, key), "", failure, error))
        << error;
    ASSERT_EQ(platform::keyringLookup(kService, key).value, std::string());
    EXPECT_EQ(credentials::read(kService, key, why), std::nullopt);
}

// Whether a file under the folder holds the text.
bool folderContains(const std::string& folder, const std::string& text) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string bytes;
        if (readFile(it->path().string(), bytes) && bytes.find(text) != std::string::npos) return true;
    }
    return false;
}

const char* const kChildFlag = "QUARN_TEST_NO_KEYRING_CHILD";
const char* const kChildSecret = "never-on-disk-3f9a";

// Runs in a process of its own whose session bus address leads nowhere (started by the test below).
TEST(CredentialsWithoutKeyring, ChildProcess) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";

    std::string error;
    EXPECT_FALSE(credentials::write(kService, "probe", std::string(kChildSecret), error));
    EXPECT_NE(error.find("system keyring"), std::string::npos) << error;
    EXPECT_EQ(credentials::read(kService, "probe", error), std::nullopt);
    EXPECT_NE(error.find("not available"), std::string::npos) << error;
    // A delete that cannot be confirmed is not reported as done.
    EXPECT_FALSE(credentials::write(kService, "probe", std::nullopt, error));
    EXPECT_NE(error.find("system keyring"), std::string::npos) << error;

    EXPECT_FALSE(metadata::setScreenScraperDevLogin("my-dev-id", kChildSecret, error));
    EXPECT_FALSE(error.empty());
    metadata::ProviderStatus status = metadata::screenScraperStatus();
    EXPECT_FALSE(status.configured);
    EXPECT_NE(status.reason.find("keyring"), std::string::npos) << status.reason;

    std::string settings;
    ASSERT_TRUE(readFile(Settings::instance().filePath(), settings));
    EXPECT_NE(settings.find("my-dev-id"), std::string::npos);
    EXPECT_FALSE(folderContains(std::getenv("HOME"), kChildSecret));
    EXPECT_FALSE(folderContains(dataFolder(), kChildSecret));
}

const char* const kUnusableFlag = "QUARN_TEST_UNUSABLE_KEYRING_CHILD";

// Runs in a process of its own whose keyring answers but has nowhere to keep secrets (started by
// the test below): reads say so instead of passing for "nothing stored", and so does every write.
TEST(CredentialsWithUnusableKeyring, ChildProcess) {
    if (!std::getenv(kUnusableFlag)) GTEST_SKIP() << "runs only inside the unusable-keyring child process";

    std::string error;
    EXPECT_EQ(credentials::read(kService, "probe", error), std::nullopt);
    EXPECT_NE(error.find("no keyring to keep passwords in"), std::string::npos) << error;
    EXPECT_FALSE(credentials::write(kService, "probe", std::string(kChildSecret), error));
    EXPECT_NE(error.find("no keyring to keep passwords in"), std::string::npos) << error;
    EXPECT_EQ(error.find("/org/freedesktop"), std::string::npos) << error;

    const metadata::ProviderStatus status = metadata::screenScraperStatus();
    EXPECT_FALSE(status.configured);
    EXPECT_NE(status.reason.find("no keyring to keep passwords in"), std::string::npos) << status.reason;
    EXPECT_EQ(status.reason.find("enter a ScreenScraper developer"), std::string::npos) << status.reason;
    EXPECT_FALSE(folderContains(std::getenv("HOME"), kChildSecret));
}

TEST(CredentialsWithUnusableKeyring, ReadsAndWritesSaySoPlainly) {
    test::NoKeyringChild child(test::ChildKeyring::Unusable);
    EXPECT_TRUE(child.run("CredentialsWithUnusableKeyring.ChildProcess", kUnusableFlag)) << child.log();
}

TEST(CredentialsWithoutKeyring, WritesFailWithAReasonAndNothingReachesTheDisk) {
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("CredentialsWithoutKeyring.ChildProcess", kChildFlag)) << child.log();
    EXPECT_FALSE(folderContains(child.home(), kChildSecret));
}

const char* const kNoBusFlag = "QUARN_TEST_NO_SESSION_BUS_CHILD";

// Runs in a process of its own in a session without a session bus, as over ssh -X or with a bare
// startx (started by the test below): GLib starts dbus-launch to find one, here a stand-in that
// counts its starts and fails. Found once, the missing keyring is said in plain words, and reads
// and writes say so without looking for it again (each look starts that program and waits for it);
// only another look asks again.
TEST(CredentialsWithoutSessionBus, ChildProcess) {
    if (!std::getenv(kNoBusFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    test::TempDir bin("quarn-no-bus-bin");
    const std::string launches = bin.file("launches");
    test::writeTestFile(bin.file("dbus-launch"), "#!/bin/sh\necho started >> '" + launches + "'\nexit 1\n");
    std::filesystem::permissions(bin.file("dbus-launch"), std::filesystem::perms::owner_all);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("DISPLAY", ":97", 1);
    setenv("PATH", (bin.path() + ":" + std::getenv("PATH")).c_str(), 1);
    const auto started = [&] {
        std::string text;
        readFile(launches, text);
        return std::count(text.begin(), text.end(), '\n');
    };

    const credentials::KeyringState state = credentials::lookAtKeyring();
    EXPECT_TRUE(state.known);
    EXPECT_TRUE(state.unreachable);
    EXPECT_EQ(state.problem.rfind("The system keyring is not available: no keyring service runs in this session (it "
                                  "has no D-Bus session bus",
                                  0),
              0u)
        << state.problem;
    EXPECT_NE(state.problem.find("dbus-run-session"), std::string::npos) << state.problem;
    EXPECT_NE(state.problem.find("gnome-keyring"), std::string::npos) << state.problem;
    EXPECT_EQ(state.problem.find("child process"), std::string::npos) << state.problem;
    const auto looked = started();
    EXPECT_GE(looked, 1);

    std::string why;
    EXPECT_EQ(credentials::read(kService, "probe", why), std::nullopt);
    EXPECT_EQ(why, state.problem);
    EXPECT_FALSE(credentials::write(kService, "probe", std::string(kChildSecret), why));
    EXPECT_EQ(why.rfind("Could not save the secret in the system keyring: no keyring service runs", 0), 0u) << why;
    EXPECT_FALSE(credentials::write(kService, "probe", std::nullopt, why));
    EXPECT_FALSE(metadata::screenScraperStatus().configured);
    EXPECT_EQ(metadata::keyringProblem(), state.problem);
    EXPECT_EQ(started(), looked) << "the keyring was looked for again without being asked to";

    credentials::lookAtKeyring();
    EXPECT_GT(started(), looked) << "asked again, the keyring is looked for again";
}

TEST(CredentialsWithoutSessionBus, TheKeyringIsLookedForOnceAndSaidInPlainWords) {
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("CredentialsWithoutSessionBus.ChildProcess", kNoBusFlag)) << child.log();
}

}  // namespace
}  // namespace qn
