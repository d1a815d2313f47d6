#pragma once
// Test support for the RomM client: the keyring lock held for the whole test (the password has
// a fixed name), a loopback stand-in server, the process's store on a fresh database file, the
// RomM settings cleared and the client's state back to its start. signIn() stores the stand-in's
// address, user name and password the way the RomM page would.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "foundation/credentials.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"
#include "romm/test_support/fake_romm_server.h"
#include "romm/records.h"
#include "romm/romm_state.h"
#include "testing/keyring_lock.h"

namespace qn::test {

// The message of the RommError the call throws; "<no error>" when it throws none.
inline std::string rommErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const romm::RommError& error) {
        return error.message();
    }
    return "<no error>";
}

class RommFixture : public ::testing::Test, protected TempLibrary {
protected:
    RommFixture() : TempLibrary("quarn-romm") {}

    void SetUp() override {
        std::string why;
        for (const char* key : {"ROMM.ServerURL", "ROMM.Username", "ROMM.AddGamesNotOnPC", "ROMM.PlatformLinks",
                                "Library.BlockedGames"}) {
            Settings::instance().remove(key);
        }
        romm::state::forget();
        romm::state::setLastSyncText("");
        std::string error;
        credentials::read("romm", "password", error);
        ASSERT_EQ(error, "") << "these tests need an unlocked keyring on the session bus (run them through scripts/test)";
        credentials::write("romm", "password", std::nullopt, why);
    }

    void TearDown() override {
        std::string why;
        credentials::write("romm", "password", std::nullopt, why);
    }

    void signIn() {
        Settings::instance().set("ROMM.ServerURL", server.url());
        Settings::instance().set("ROMM.Username", server.user());
        std::string why;
        ASSERT_TRUE(credentials::write("romm", "password", server.secret(), why)) << why;
    }

    void save(const Game& g) { EXPECT_TRUE(store.upsertGame(g)); }

    // A copy, so later writes cannot move it.
    std::optional<Game> game(const std::string& id) {
        StoreLock lock(store.mutex);
        const Game* g = store.findGame(id);
        return g ? std::optional<Game>(*g) : std::nullopt;
    }

    KeyringLock keyring;  // held from before SetUp to after TearDown
    FakeRommServer server;
};

}  // namespace qn::test
