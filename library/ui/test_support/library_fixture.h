#pragma once
// Test fixture of the library screen: the store fixture of the library's logic, with the screen
// state records back to their first values.
#include "foundation/contracts.h"
#include "library/logic/test_support/library_store_fixture.h"
#include "library/ui/collection_editor.h"
#include "library/ui/library_state.h"

namespace qn::test {

class LibraryFixture : public LibraryStoreFixture {
protected:
    void SetUp() override {
        assertUiThread();  // the test's thread is the UI thread
        libraryState() = LibraryState{};
        resetCollectionEditor();
        LibraryStoreFixture::SetUp();
    }
};

}  // namespace qn::test
