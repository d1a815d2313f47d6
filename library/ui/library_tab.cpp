#include "library/ui/library_tab.h"

#include "app/ui/not_available.h"
#include "app/ui/window_state.h"

// The library screen is not part of this build yet. Its page says so; the section openers already
// select their section and switch to the tab, so the menus behave as they will.
namespace qn {
namespace {

Section section = Section::All;

void openSection(Section target) {
    section = target;
    ui::requestTab(Tab::Library);
}

const char* sectionName(Section s) {
    switch (s) {
    case Section::StorefrontManager: return "The Storefront Manager page";
    case Section::Romm: return "The ROMM page";
    case Section::CoverArt: return "The Cover Art and Metadata page";
    case Section::Support: return "The Support page";
    default: return "The Library page";
    }
}

}  // namespace

void drawLibraryTab() {
    ui::drawNotAvailable(std::string(sectionName(section)) + " is not available in this version of Quarn yet.");
}

bool libraryBlocksLeave(Tab) {
    // No collections editor exists yet, so there are never unsaved changes to ask about.
    return false;
}

void openCoverArtSection() {
    openSection(Section::CoverArt);
}

void openSupportSection() {
    openSection(Section::Support);
}

void openStorefrontManagerSection() {
    openSection(Section::StorefrontManager);
}

void openRommSection() {
    openSection(Section::Romm);
}

Section selectedSection() {
    return section;
}

}  // namespace qn
