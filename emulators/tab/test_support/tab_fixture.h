#pragma once
// Test fixture of the Emulators tab's logic: the process's store on a fresh database, the small
// matching catalog as the process-wide catalog, the settings the tab uses cleared, the tab state
// fresh and no message queued.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/ui/messages.h"
#include "emulators/catalog.h"
#include "emulators/tab/emulators_tab_state.h"
#include "emulators/test_support/match_fixture.h"
#include "foundation/contracts.h"
#include "foundation/settings.h"
#include "library/model/store.h"
#include "library/model/test_support/seed.h"
#include "library/model/test_support/temp_library.h"

namespace qn::test {

inline void clearMessages() {
    while (!ui::queuedMessages().empty()) ui::answerFrontMessage(ui::MessageAnswer::Cancel);
}

class TabFixture : public ::testing::Test, protected TempLibrary {
protected:
    TabFixture() : TempLibrary("quarn-emulators-tab") {}

    void SetUp() override {
        for (const char* key : {"Quarn.CustomEmulatorLibraryEntries.v1", "Quarn.CatalogLaunchArgumentOverrides.v1",
                                "LibraryProfiles.Order", "LibraryProfiles.RecentHidden", "LibraryProfiles.RecentLimit",
                                "LibraryCollections.Items"}) {
            Settings::instance().set(key, nullptr);
        }
        std::string why;
        ASSERT_TRUE(catalog::loadFromJson(catalog::entries(), kMatchCatalog, why)) << why;
        assertUiThread();  // the test's thread is the UI thread
        emulatorsTabState() = EmulatorsTabState{};
        clearMessages();
    }

    void TearDown() override { clearMessages(); }

    // An emulator after every other, with a program path of its own when it has none.
    Emulator& addEmulator(Emulator emulator) {
        if (emulator.executablePath.empty()) emulator.executablePath = "/opt/" + emulator.id + "/" + emulator.id;
        {
            StoreLock lock(store.mutex);
            emulator.sortOrder = static_cast<int32_t>(store.emulators.size());
        }
        return seed(store, emulator);
    }
};

}  // namespace qn::test
