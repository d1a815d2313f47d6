// Store sets in the settings, accounts and secrets in the session's real keyring (scripts/test
// starts one); the keyring tests hold the keyring lock since the secret names are fixed.
#include "storefronts/accounts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "foundation/credentials.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/text.h"
#include "storefronts/library_filter.h"
#include "storefronts/test_support/store_accounts.h"
#include "testing/no_keyring_child.h"

namespace qn::storefronts {
namespace {

using json = nlohmann::json;

// Shows how a stored value turns into a set of stores. A value that is not an array counts as
// never set and gives the default set, while an array is taken at its word: an empty one enables
// no store, and entries that are not text or appear twice are dropped.
TEST(StoreSets, ReadAndChange) {
    struct Case {
        json stored;
        std::set<std::string> enabled;
    };
    // The arrays and the object are spelled out because nlohmann::json guesses the type of a bare
    // brace list and turns a list of pairs that begin with text into an object.
    const Case cases[] = {
        {nullptr, {"steam", "epic", "gog"}},
        {json::array(), {}},
        {json::array({"steam", 5, nullptr, "steam"}), {"steam"}},
        {"steam", {"steam", "epic", "gog"}},
        {json::object({{"steam", true}}), {"steam", "epic", "gog"}},
    };
    Settings& settings = Settings::instance();
    for (const Case& c : cases) {
        settings.set("Storefronts.Enabled", c.stored);
        EXPECT_EQ(readStoreSet("Storefronts.Enabled", {"steam", "epic", "gog"}), c.enabled) << c.stored.dump();
        // Both helpers must agree with the set just read, so the same stored value is checked
        // three ways.
        EXPECT_EQ(anyEnabled(), !c.enabled.empty()) << c.stored.dump();
        EXPECT_EQ(isEnabled(Storefront::Epic), c.enabled.count("epic") > 0) << c.stored.dump();
    }

    // The first change of a missing key starts from the default set; sets are written sorted.
    settings.remove("Storefronts.Enabled");
    // With the key removed, the default of three stores is the starting point: without Epic, GOG
    // and Steam remain and are written out. Starting from an empty set would have switched off all
    // three.
    setEnabled(Storefront::Epic, false);
    EXPECT_EQ(settings.get("Storefronts.Enabled"), json::array({"gog", "steam"}));
    setEnabled(Storefront::Epic, true);
    EXPECT_EQ(settings.get("Storefronts.Enabled"), json::array({"epic", "gog", "steam"}));
    // Steam is added before GOG, yet the stored array begins with "gog": the order of the changes
    // does not show in the settings.
    setOnlyWindows(Storefront::Steam, true);
    setOnlyWindows(Storefront::GOG, true);
    setOnlyInstalled(Storefront::GOG, true);
    EXPECT_EQ(settings.get("Storefronts.OnlyWindows"), json::array({"gog", "steam"}));
    EXPECT_EQ(settings.get("Storefronts.OnlyInstalled"), json::array({"gog"}));
    // The two filters have keys of their own, so Steam can be in one set and missing from the
    // other.
    EXPECT_TRUE(onlyWindows(Storefront::Steam));
    EXPECT_FALSE(onlyInstalled(Storefront::Steam));

    EXPECT_FALSE(markUninstalled());
    setMarkUninstalled(true);
    EXPECT_TRUE(markUninstalled());
    settings.set("Storefronts.MarkUninstalled", "yes");
    EXPECT_FALSE(markUninstalled()) << "a value of another type reads as the default";
}

// Starts and ends with nothing stored, holding the keyring lock.
class Accounts : public test::StoreAccountsTest {};

// Each case stores one combination of id and secrets and asks all three stores. Steam needs an id
// and one of its two secrets, while Epic needs only its refresh token. GOG is given nothing in any
// case and must stay signed out throughout.
TEST_F(Accounts, SignedInRules) {
    struct Case {
        const char* name;
        std::string steamId, steamRefresh, apiKey, epicRefresh;
        bool steam, epic, gog;
    };
    // The id "that is not a number" ends in the letter O. steamId() accepts digits only and
    // returns "", so both secrets together still do not count as signed in.
    const Case cases[] = {
        {"nothing stored", "", "", "", "", false, false, false},
        {"Steam id and API key", "76561197960287930", "", "key", "", true, false, false},
        {"Steam id and refresh token", "76561197960287930", "eyJ.refresh", "", "", true, false, false},
        {"Steam id alone", "76561197960287930", "", "", "", false, false, false},
        {"Steam secrets without an id", "", "eyJ.refresh", "key", "", false, false, false},
        {"Steam id that is not a number", "7656119796028793O", "eyJ.refresh", "key", "", false, false, false},
        {"Epic refresh token", "", "", "", "epic-refresh", false, true, false},
    };
    for (const Case& c : cases) {
        // Without this, a secret from the case before could make the next one look signed in.
        clearAccounts();
        setSteamId(c.steamId);
        std::string why;
        // Empty values go through the setters too, where they mean deletion. A refused write ends
        // the test, because the expectations below would then say nothing about the rules.
        ASSERT_TRUE(setRefreshToken(Storefront::Steam, c.steamRefresh, why)) << why;
        ASSERT_TRUE(setSteamApiKey(c.apiKey, why)) << why;
        ASSERT_TRUE(setRefreshToken(Storefront::Epic, c.epicRefresh, why)) << why;
        EXPECT_EQ(isSignedIn(Storefront::Steam), c.steam) << c.name;
        EXPECT_EQ(isSignedIn(Storefront::Epic), c.epic) << c.name;
        EXPECT_EQ(isSignedIn(Storefront::GOG), c.gog) << c.name;
    }
}

TEST_F(Accounts, NamesSecretsAndSignOut) {
    setSteamId("76561197960287930");
    EXPECT_EQ(accountName(Storefront::Steam), "76561197960287930") << "a Steam name never stored reads as the id";
    EXPECT_EQ(accountName(Storefront::GOG), "");
    setAccountName(Storefront::Steam, "Gabe");
    setAccountName(Storefront::GOG, "gogger");
    // The name's key is built from the lower-case store key, unlike the fixed key
    // "Storefronts.Steam.SteamID". Renaming either would lose what users have already stored.
    EXPECT_EQ(Settings::instance().get("Storefronts.steam.AccountName"), "Gabe");
    EXPECT_EQ(accountName(Storefront::Steam), "Gabe");
    std::string why;

    ASSERT_TRUE(setSteamApiKey("  ABCDEF0123 \n", why)) << why;
    EXPECT_EQ(steamApiKey(), "ABCDEF0123");
    // The access token has no setter of its own, so it is written under the key that signOut
    // deletes.
    ASSERT_TRUE(writeSecret("steam.accessToken", "access", why)) << why;
    ASSERT_TRUE(setRefreshToken(Storefront::Steam, "steam-refresh", why)) << why;
    ASSERT_TRUE(setRefreshToken(Storefront::GOG, "gog-refresh", why)) << why;
    EXPECT_EQ(refreshToken(Storefront::GOG), "gog-refresh");

    // Starts with old text to show that a successful sign-out clears the reason and does not just
    // leave it alone.
    std::string error = "stale";
    EXPECT_TRUE(signOut(Storefront::Steam, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(steamId(), "");
    // Empty only if the name and the id are both gone, since accountName falls back to the id for
    // Steam.
    EXPECT_EQ(accountName(Storefront::Steam), "");
    EXPECT_EQ(readSecret("steam.accessToken"), "");
    EXPECT_EQ(refreshToken(Storefront::Steam), "");
    EXPECT_EQ(steamApiKey(), "ABCDEF0123") << "signing out keeps the user's own key";
    EXPECT_TRUE(isSignedIn(Storefront::GOG)) << "other stores stay signed in";
    EXPECT_EQ(accountName(Storefront::GOG), "gogger");

    // Trimming leaves nothing, and writing an empty value deletes the entry. The keyring is asked
    // directly because steamApiKey() returns "" for a missing entry and for an unreachable keyring
    // alike.
    ASSERT_TRUE(setSteamApiKey(" \t", why)) << why;
    EXPECT_EQ(credentials::read("storefronts", "steam.apiKey", why), std::nullopt) << "a blank key deletes it";
    // Nothing secret ever reaches the settings file.
    std::string file;
    ASSERT_TRUE(readFile(Settings::instance().filePath(), file));
    // The secrets are looked for as plain text anywhere in the file, so a setting whose name or
    // value contains "access" would fail this as well.
    for (const char* secret : {"ABCDEF0123", "gog-refresh", "steam-refresh", "access"}) {
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    }
}

// Epic and GOG sign in with the stores' public launcher clients unless the user saved another id
// or secret; a saved value wins on its own, and clearing it returns to the built-in one.
TEST_F(Accounts, OAuthClientsDefaultToTheBuiltInOnes) {
    const std::string epicId = "3408c657b70b5fcf4b160a7e343490d1", epicSecret = "da8f09b72abe80a6da2aa583f1529264";
    const std::string gogId = "46899977096215655",
                      gogSecret = "9d8d80fc0f4c6fb7185ed5fb2ba6124a6608a19af23ffe0c94e698ff47221ea9";
    struct Case {
        const char* name;
        std::string savedId, savedSecret;  // saved for both stores
        std::string epicId, epicSecret, gogId, gogSecret;
    };
    // The cases build on each other: "cleared again" shows the way back to the built-in client
    // only because "both" has just saved an id and a secret. The padded " own-id " must come back
    // trimmed, and the two middle cases show that id and secret are replaced independently.
    const Case cases[] = {
        {"nothing saved", "", "", epicId, epicSecret, gogId, gogSecret},
        {"an id of the user's", " own-id ", "", "own-id", epicSecret, "own-id", gogSecret},
        {"a secret of the user's", "", "own-secret", epicId, "own-secret", gogId, "own-secret"},
        {"both", "own-id", "own-secret", "own-id", "own-secret", "own-id", "own-secret"},
        {"cleared again", " ", "\t", epicId, epicSecret, gogId, gogSecret},
    };
    for (const Case& c : cases) {
        for (Storefront store : {Storefront::Epic, Storefront::GOG}) configureClient(store, c.savedId, c.savedSecret);
        EXPECT_EQ(oauthClientId(Storefront::Epic), c.epicId) << c.name;
        std::string why;
        // The reason needs no check of its own: if the keyring gave no answer the secret would be
        // "", which no case expects.
        EXPECT_EQ(oauthClientSecret(Storefront::Epic, why), c.epicSecret) << c.name;
        EXPECT_EQ(oauthClientId(Storefront::GOG), c.gogId) << c.name;
        EXPECT_EQ(oauthClientSecret(Storefront::GOG, why), c.gogSecret) << c.name;
        // The saved values are what the user typed, without the fallback: with nothing saved they
        // are empty although a built-in client is in use.
        EXPECT_EQ(savedOauthClientId(Storefront::GOG), trim(c.savedId)) << c.name;
        EXPECT_EQ(savedOauthClientSecret(Storefront::GOG, why), trim(c.savedSecret)) << c.name;
    }
    // The built-in client is never written: no keyring entry, no setting.
    for (const char* key : {"epic.clientSecret", "gog.clientSecret"}) {
        // The last case cleared both stores, so an entry found here could only come from the
        // built-in values having been stored.
        std::string why;
        EXPECT_EQ(credentials::read("storefronts", key, why), std::nullopt) << key;
    }
    EXPECT_FALSE(Settings::instance().has("Storefronts.Epic.ClientID"));
    EXPECT_FALSE(Settings::instance().has("Storefronts.GOG.ClientID"));
    std::string file;
    ASSERT_TRUE(readFile(Settings::instance().filePath(), file));
    for (const std::string& value : {epicId, epicSecret, gogId, gogSecret}) {
        EXPECT_EQ(file.find(value), std::string::npos) << value;
    }
}

// Tells the child process apart from a normal run; without this variable the test below skips
// itself.
const char* const kChildFlag = "QUARN_TEST_STOREFRONTS_NO_KEYRING_CHILD";

// Runs in a child process whose session bus leads nowhere (started by the test below).
TEST(AccountsWithoutKeyring, ChildProcess) {
    if (!std::getenv(kChildFlag)) GTEST_SKIP() << "runs only inside the no-keyring child process";
    std::string error;
    EXPECT_FALSE(setSteamApiKey("my-key", error)) << "a refused write is not taken as done";
    // Only the word "keyring" is required, so the exact wording of the reason may change.
    EXPECT_NE(error.find("keyring"), std::string::npos) << error;
    // Cleared so that the reason of the previous call cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(setRefreshToken(Storefront::Epic, "token", error));
    EXPECT_NE(error.find("keyring"), std::string::npos) << error;
    // A keyring that cannot be asked reads as having no secret, so the store counts as signed out
    // and no error comes up.
    EXPECT_FALSE(isSignedIn(Storefront::Epic));

    setSteamId("76561197960287930");
    setAccountName(Storefront::Steam, "Gabe");
    error.clear();
    // Both deletions are refused here. signOut still carries on to the end and reports the first
    // reason, which is why the id and the name are gone afterwards.
    EXPECT_FALSE(signOut(Storefront::Steam, error)) << "tokens that cannot be deleted may still be there";
    EXPECT_NE(error.find("keyring"), std::string::npos) << error;
    EXPECT_EQ(steamId(), "") << "the settings part of the sign-out is done all the same";
    EXPECT_EQ(accountName(Storefront::Steam), "");
}

// The keyring has to be missing for a whole process, so the checks run in a child. The name passed
// here must match the test above exactly, and the child's log is shown if it fails.
TEST(AccountsWithoutKeyring, SettersReportTheKeyringsRefusal) {
    test::NoKeyringChild child;
    EXPECT_TRUE(child.run("AccountsWithoutKeyring.ChildProcess", kChildFlag)) << child.log();
}

}  // namespace
}  // namespace qn::storefronts
