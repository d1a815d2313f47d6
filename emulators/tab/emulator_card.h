#pragma once
// One configured emulator as a card of the Emulators tab: what it is, where its games are, what it
// is linked with, and its actions (Link..., Edit..., Delete, Show games, the unlink menu). UI thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/model/store.h"

namespace qn {

struct Emulator;
namespace links {
struct Group;
}

// What "Show games" does: the emulator's games on the Library tab. The Emulators tab stands beside the
// library screen, not above it, so start-up installs the library's own; until then the button does
// nothing.
void setShowEmulatorGames(std::function<void(const std::string& emulatorId)> show) QN_REQUIRES(uiThread);

// The text in the heading font when one is loaded.
void drawHeading(const std::string& text) QN_REQUIRES(uiThread);

// h: the offset at which the profile card's handle column starts. The caller holds the store lock.
void drawEmulatorCard(Store& store, Emulator* emulator, float h) QN_REQUIRES(store.mutex);

// The card's lines that say something about the emulator. The caller holds the store lock.
// "Platform: " line's value: the stored system, else the detected one, else "Not set".
std::string platformLabel(const Emulator& emulator);
// "Game folders: a, b", or empty when the emulator has none.
std::string gameFoldersLine(Store& store, const Emulator& emulator) QN_REQUIRES(store.mutex);
// "⛓ Linked with ... in <group> · opens <group> games by default" (or "default is <name>").
std::string linkedLine(const links::Group& group, const Emulator& emulator);

// Deletes the emulator, its folders and its games in one transaction and repairs the link groups.
// Returns whether it was linked (so the library needs the refresh after a link change); none when
// there was no such emulator.
std::optional<bool> removeConfiguredEmulator(const std::string& emulatorId);
// The action of the delete confirmation: the removal, the edit window closed when it showed the
// emulator, the library refreshed when it was linked.
void deleteConfiguredEmulator(const std::string& emulatorId) QN_REQUIRES(uiThread);

}  // namespace qn
