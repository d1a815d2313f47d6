/*
 * Draws the details panel of one game and writes what the user changes back to the store.
 * drawInspector is called while the panel is open, finds the game by the id in the library state
 * and goes through the sections from the buttons down to the cover art. A section usually reads a
 * widget, passes the value to an editing function and saves if that reports a change. The caller
 * holds the store's mutex all the way through. Since an action may change the list of games, ids
 * are carried across such steps and the game is looked up again. Text being typed and costly
 * results live in the library state, because the functions here start afresh each frame.
 */
#include "library/ui/inspector.h"

#include <imgui.h>

#include <mutex>

#include "app/ui/imgui_compat.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/messages.h"
#include "app/ui/shell.h"
#include "app/ui/sounds.h"
#include "app/ui/web_links.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "covers/scrape.h"
#include "covers/ui/cover_search_window.h"
#include "emulators/launch_template.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/model/store.h"
#include "library/scan/disc_sets.h"
#include "library/scan/link_groups.h"
#include "library/scan/titles.h"
#include "library/ui/add_pc_game.h"
#include "library/ui/cover_grid.h"
#include "library/ui/folder_copies.h"
#include "library/ui/game_details.h"
#include "library/ui/library_state.h"
#include "library/ui/library_view.h"
#include "library/ui/play.h"
#include "library/ui/remove_games.h"
#include "romm/download.h"
#include "romm/server_api.h"

namespace qn {
namespace {

const ImVec4 kGreen(0.3f, 0.85f, 0.4f, 1.0f);
const ImVec4 kOrange(1.0f, 0.6f, 0.2f, 1.0f);
const ImVec4 kGrey(0.6f, 0.6f, 0.6f, 1.0f);
const ImVec4 kLight(0.9f, 0.9f, 0.9f, 1.0f);
const ImVec4 kDim(0.45f, 0.45f, 0.45f, 1.0f);

void sectionTitle(const char* title) {
    ImGui::Spacing();
    compat::SeparatorText(title);
}

void help(const std::string& text) {
    ui::textDisabledWrapped(text);
}

void save(Store& store, const Game& game) QN_REQUIRES(store.mutex) {
    store.upsertGame(game);
}

// What the panel recomputes from the whole library, kept while the library does not change: a
// library of many thousand games would otherwise pay for it in every frame the panel is open.
InspectorFacts& libraryFacts(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    InspectorFacts& facts = libraryState().caches.inspector;
    // The change counter is the only sign of a changed library looked at here. A difference drops
    // all the facts at once, including the disc siblings, whose owner id is emptied by the reset.
    // The counter is stored after the reset, which would otherwise wipe it and force the work
    // again next frame.
    if (facts.changeCounter != store.changeCounter) {
        facts = InspectorFacts{};
        facts.changeCounter = store.changeCounter;
        facts.copies = findFolderCopies(store);
    }
    return facts;
}

// The siblings are kept for one game at a time, and siblingsOf says for which. Another game or a
// changed library makes the list anew. The result refers to the cache itself, so a caller that
// goes on to change the library needs its own copy.
const std::vector<std::string>& discSiblingIds(Store& store, const Game& game) QN_REQUIRES(uiThread, store.mutex) {
    InspectorFacts& facts = libraryFacts(store);
    if (facts.siblingsOf != game.id) {
        std::vector<Game*> all;
        all.reserve(store.games.size());
        for (Game& g : store.games) all.push_back(&g);
        facts.siblingIds.clear();
        // Ids are kept instead of the Game pointers, because the cache outlives this frame and the
        // pointers need not.
        for (const Game* sibling : discsets::discSiblings(game, all)) facts.siblingIds.push_back(sibling->id);
        facts.siblingsOf = game.id;
    }
    return facts.siblingIds;
}

// Sets up the state for picking discs: the game itself and the members of its present set start
// out picked, and the filter starts empty. A game without a set passes an empty list and starts
// with itself alone.
void openLinkDiscs(const std::string& id, const std::vector<Game*>& set) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    state.linkDiscsGameId = id;
    state.linkDiscsPicked.clear();
    state.linkDiscsPicked.insert(id);
    for (const Game* member : set) state.linkDiscsPicked.insert(member->id);
    state.discFilter.clear();
}

// Returns false when the panel ends for this frame.
bool drawButtons(const Game& game, const std::string& id) QN_REQUIRES(uiThread) {
    LibraryState& state = libraryState();
    if (ImGui::Button("Done")) {
        // An empty id makes drawInspector stop at its first lookup from the next frame on. The
        // false below ends the current frame's drawing as well.
        state.detailsGameId.clear();
        sounds::play(sounds::Event::Back);
        return false;
    }
    ImGui::SameLine();
    if (ui::accentButton("Play")) playGame(id);
    // The request is cleared only when restoreNavFocus reports success. Until then it stays
    // pending and is tried again in later frames.
    if (state.focusRequestPending && state.focusRequestArea == static_cast<int>(FocusArea::Details) &&
        ui::restoreNavFocus()) {
        state.focusRequestPending = false;
    }
    ImGui::SameLine();
    if (ui::dangerButton("Remove from Library")) {
        // The question is answered in a later frame, when the game reference may no longer hold.
        // The action therefore carries its own copy of the id.
        ui::showAction("Remove from Library", removeFromLibraryBody(game.displayTitle()), "Remove",
                       [id]() QN_REQUIRES(uiThread) { removeFromLibrary(id); }, true);
    }
    return true;
}

void drawName(Store& store, Game& game) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    // The text is loaded only when the panel turns to another game. Loading it in every frame
    // would overwrite what the user is typing.
    if (state.nameEditGameId != game.id) {
        state.nameEditGameId = game.id;
        state.nameEditText = game.libraryDisplayName.empty() ? game.title : game.libraryDisplayName;
    }
    ImGui::TextUnformatted("Name in library");
    // A damaged or read-only library refuses every write and says so each time: then the name is
    // written once, when the field is left, so an edit is refused once rather than once a letter.
    const bool refusing = store.damage().has_value() || store.readOnly();
    // The name is applied to the game only in frames where the text changed. With a refusing
    // library the game in memory already has the new name at this point, and just the save waits.
    const bool edited = ui::inputTextWithHint("##name", game.title.c_str(), &state.nameEditText, 0, -1.0f) &&
                        editLibraryName(game, state.nameEditText);
    if (edited && !refusing) save(store, game);
    // ImGui answers this for the item drawn last, so no other widget may come between the field
    // and this test. A blank field is settled now, and a refusing library gets its single save
    // attempt if the text was edited.
    if (ImGui::IsItemDeactivated()) {
        if (leaveLibraryName(game, state.nameEditText) || (refusing && ImGui::IsItemDeactivatedAfterEdit())) {
            save(store, game);
        }
    }
    help("Renames how this game appears here only. The file on disk is not renamed.");

    const std::string display = game.displayTitle();
    const std::string sorted = titles::sortTitle(display);
    // When the sort title equals the shown title there is no numeral to ignore, so the checkbox is
    // left out.
    if (sorted == display) return;
    bool ignore = game.ignoresRomanNumeralsInSort.value_or(false);
    if (ImGui::Checkbox("Ignore Roman numerals when sorting", &ignore)) {
        setIgnoresRomanNumerals(game, ignore);
        save(store, game);
    }
    help(ignore ? std::string("Sorted by its title as written.")
                : "Sorted as \u201C" + sorted + "\u201D. Turn this on if the letters aren't a number here.");
}

void pathButton(const std::string& path) {
    if (ImGui::SmallButton(normalizePath(path).c_str())) ui::revealOrSay("Show in File Manager", path);
    if (compat::BeginItemTooltip()) {
        ImGui::TextUnformatted("Show in File Manager");
        ImGui::EndTooltip();
    }
}

void drawEmulatorLocation(Store& store, const Game& game) QN_REQUIRES(uiThread, store.mutex) {
    ImGui::TextUnformatted("File");
    ImGui::SameLine();
    ImGui::TextDisabled("%s", fileName(game.romPath).c_str());
    const FolderCopies& copies = libraryFacts(store).copies;
    const auto found = copies.find(game.id);
    const Emulator* emulator = store.findEmulator(game.emulatorIDString);
    const bool prioritized = emulator != nullptr && emulator->prioritizeGameFolders;
    // The list of copies counts the game itself, so fewer than two entries means there is no other
    // copy and a single path is enough.
    if (found == copies.end() || found->second.size() < 2) {
        ImGui::TextUnformatted("Path");
        if (game.romExists()) {
            pathButton(game.romPath);
        } else {
            ImGui::TextColored(kOrange, "Not present");
        }
    } else {
        ImGui::TextUnformatted("Paths");
        int line = 0;
        for (const FolderCopy& copy : found->second) {
            const Game* other = store.findGame(copy.gameId);
            // The copies are ids from the cache. One that no longer leads to a game is passed
            // over.
            if (other == nullptr) continue;
            // ImGui derives a button's id from its label, and here the label is the path. The
            // pushed row number keeps two rows with the same text apart.
            ImGui::PushID(line++);
            if (other->romExists()) {
                pathButton(other->romPath);
            } else {
                ImGui::TextDisabled("%s  (Not present)", normalizePath(other->romPath).c_str());
            }
            if (other->id == game.id) {
                ImGui::SameLine();
                ImGui::TextColored(kGreen, "%s", prioritized ? "In library" : "This copy");
            }
            ImGui::PopID();
        }
        const std::string count = std::to_string(found->second.size());
        help(prioritized ? "In " + count + " game folders, highest priority first. The library shows the copy marked In library."
                         : "In " + count +
                               " game folders, and each copy shows in the library. Turn on Prioritize game folders under "
                               "Emulators, Edit... to show one.");
    }
    if (game.isRommPlaceholder()) {
        // The button gives way to a progress bar while the download runs, so a second one can't be
        // started from here.
        if (!romm::isDownloading(game.id)) {
            if (ImGui::Button("Download From ROMM")) romm::download(game.id, false);
        } else {
            const double progress = romm::downloadProgress(game.id);
            // A negative value offers no fraction to draw, so the bar stays empty and shows a
            // word. Otherwise the value is used as the filled share, with 0.5 filling half the
            // bar.
            if (progress < 0.0) {
                ImGui::ProgressBar(0.0f, ImVec2(-1.0f, 0.0f), "Downloading...");
            } else {
                ImGui::ProgressBar(static_cast<float>(progress), ImVec2(-1.0f, 0.0f));
            }
        }
    }
}

void drawPcLocation(Store& store, Game& game) QN_REQUIRES(uiThread, store.mutex) {
    std::string& pathText = libraryState().caches.pcPath.text;
    std::string& pathShown = libraryState().caches.pcPath.shown;
    // The two texts are equal at the end of every call. If they differ now, something else has put
    // a path into the buffer since then, and it must be applied before the next line reloads the
    // buffer from the game.
    if (pathText != pathShown && editPcGamePath(game, pathText)) save(store, game);
    // Reloading each frame brings in a path changed elsewhere and drops one that was refused, such
    // as a blank one. It does not disturb typing, because ImGui works on its own text while a
    // field is active.
    pathText = game.romPath;
    pathShown = pathText;
    ImGui::TextUnformatted("Game path");
    if (ui::inputText("##path", &pathText, 0, -1.0f) && editPcGamePath(game, pathText)) save(store, game);
    pathShown = pathText;
    help("Edit the program or shortcut path for this PC game, or choose a new target.");
    if (ImGui::Button("Choose Game...")) {
        const auto chosen = ui::pickFile("Choose the game", pcGameFileFilters(), "");
        // A cancelled dialog gives no value and changes nothing. A chosen file passes through the
        // same normalising step as typed text.
        if (chosen && editPcGamePath(game, *chosen)) save(store, game);
    }
}

void drawCollections(Store& store, const Game& game, const std::vector<links::Group>& groups)
    QN_REQUIRES(uiThread, store.mutex) {
    sectionTitle("Collections");
    const std::vector<CollectionMembership> memberships = collectionMemberships(store, game, groups);
    for (const CollectionMembership& membership : memberships) {
        ImGui::TextUnformatted(membership.name.c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("%s", membership.reason.c_str());
    }
    if (memberships.empty()) help("Not in a collection");
    if (ImGui::Button("Manage Collections...")) pickSection(Section::CollectionsManager, "");
}

void systemMark(const std::string& systems, const char* key, const char* name, const ImVec4& colour) {
    ImGui::SameLine();
    // A plain text search copes with any order and with spaces after the commas, as in "windows,
    // mac". It works because none of the three keys is part of another.
    if (systems.find(key) != std::string::npos) {
        ImGui::TextColored(colour, "%s %s", "\u2713", name);
    } else {
        ImGui::TextColored(kDim, "%s %s", "\u00D7", name);
    }
}

void drawStorefront(const Game& game, Storefront storefront) QN_REQUIRES(uiThread) {
    sectionTitle(storefrontDisplayName(storefront));
    const bool installed = shownAsInstalled(game);
    ImGui::TextUnformatted("On this PC:");
    ImGui::SameLine();
    if (installed) {
        ImGui::TextColored(kGreen, "Installed");
    } else {
        ImGui::TextColored(kGrey, "Not installed");
    }
    ImGui::TextUnformatted("Works on:");
    if (const auto systems = knownSystems(game)) {
        systemMark(*systems, "windows", "Windows", kGreen);
        systemMark(*systems, "mac", "Mac", kLight);
        systemMark(*systems, "linux", "Linux", kLight);
    } else {
        ImGui::SameLine();
        LibraryState& state = libraryState();
        const auto check = state.platformChecks.find(game.id);
        // No check is started for Epic from here. Such a game shows Unknown until its platforms
        // are stored, and the hint at the end of the section says how to get them.
        if (storefront == Storefront::Epic) {
            ImGui::TextUnformatted("Unknown");
        } else if (check == state.platformChecks.end()) {
            if (game.storefrontGameID.empty()) {
                // Without the store's id of the game there is nothing to ask.
                ImGui::TextUnformatted("Unknown");
            } else {
                ImGui::TextUnformatted("Checking...");
                // This branch is reached only while the game has no entry in platformChecks. The
                // entry is what keeps a new check from being started in every frame. State 2 is a
                // failed check and shows as Unknown, while other states still show Checking.
                startPlatformCheck(game.id, storefront, game.storefrontGameID);
            }
        } else {
            ImGui::TextUnformatted(check->second == 2 ? "Unknown" : "Checking...");
        }
    }
    // This looks at the stored list and not at the systems shown above, since those can include
    // Windows merely because the game is installed.
    if (game.storefrontPlatforms && !game.runsOnWindows() && !installed) {
        ImGui::TextColored(kOrange, "No Windows version.");
    }
    if (storefront == Storefront::Epic && !game.storefrontPlatforms) {
        help("Import storefront games again to check which systems this game supports.");
    }
}

void drawRomm(const Game& game) {
    sectionTitle("ROMM");
    const bool inRomm = game.rommStatus == "in_romm";
    ImGui::TextUnformatted("Status:");
    ImGui::SameLine();
    ImGui::TextColored(inRomm ? kGreen : kOrange, "%s", inRomm ? "In ROMM" : "Missing");
    if (!game.rommPath.empty()) {
        ImGui::TextUnformatted("ROMM path:");
        ImGui::SameLine();
        // The button is drawn first and the id tested second, so the path is visible even for a
        // game without a ROMM id. A click then does nothing.
        if (ImGui::SmallButton(game.rommPath.c_str()) && game.rommRomID) {
            // The address is built from the user's server setting; only a web address is opened.
            openWebLink(romm::romPageUrl(*game.rommRomID));
        }
        if (compat::BeginItemTooltip()) {
            ImGui::TextUnformatted("Open in ROMM");
            ImGui::EndTooltip();
        }
    }
    if (!inRomm) help("No game with a matching name is in the linked ROMM platform.");
}

void drawLaunchWith(Store& store, Game& game) QN_REQUIRES(store.mutex) {
    sectionTitle("Launch with");
    const LaunchWithChoice choice = launchWithChoice(store, game);
    std::string preview = choice.defaultLabel;
    // The pointer is used without a test. This relies on launchWithChoice leaving overrideId empty
    // unless it found that emulator, so the rule has to hold if that function changes.
    if (!choice.overrideId.empty()) preview = choice.commandLineEmulator->name;
    ImGui::SetNextItemWidth(-1.0f);
    if (ImGui::BeginCombo("##launchwith", preview.c_str())) {
        if (ImGui::Selectable(choice.defaultLabel.c_str(), choice.overrideId.empty())) {
            // Choosing the default clears the override and does not store the default's id. The
            // game then follows whenever another emulator becomes the default.
            game.launchEmulatorIDString.clear();
            save(store, game);
        }
        ImGui::Separator();
        for (const Emulator* emulator : choice.others) {
            // ImGui shows the part before "##" but uses the whole label as the id. Two emulators
            // with the same name therefore remain separate entries.
            const std::string label = emulator->name + "##" + emulator->id;
            // The override keeps the spelling stored in the game, so "MESEN" must still mark mesen
            // as chosen.
            const bool chosen = equalsIgnoreCase(emulator->id, choice.overrideId);
            if (ImGui::Selectable(label.c_str(), chosen)) {
                game.launchEmulatorIDString = emulator->id;
                save(store, game);
            }
        }
        ImGui::EndCombo();
    }
    help(!choice.groupName.empty()
             ? "Linked " + choice.groupName +
                   " emulators open games with the default chosen in Emulators. Pick another here for this game only."
             : std::string("Only changes which emulator opens this game. It stays in its current library section."));
    // Looked up again: the choice above may have changed the override this frame.
    const LaunchWithChoice now = launchWithChoice(store, game);
    if (now.commandLineEmulator != nullptr && ImGui::TreeNode("Command line")) {
        const std::string line = launchCommandLine(game, now.commandLineEmulator);
        ui::textWrapped(line);
        if (ImGui::SmallButton("Copy")) ui::copyToClipboard(line);
        ImGui::TreePop();
    }
}

// Takes the id and not a Game, because linking, moving and unlinking change the library while the
// section is being drawn.
void drawDiscSet(Store& store, const std::string& id) QN_REQUIRES(uiThread, store.mutex) {
    sectionTitle("Multi-disc set");
    const Game* game = store.findGame(id);
    if (game == nullptr) return;
    std::vector<Game*> set = discsets::setOf(store, *game);
    if (set.empty()) {
        help("Link multiple disc files (e.g. Final Fantasy IX Disc 1-4) so cover art and metadata stay in sync.");
        if (ImGui::Button("Link with other discs...")) openLinkDiscs(id, {});
        // This is a copy on purpose: linking changes the library, and the cached list may be
        // rebuilt after that.
        const std::vector<std::string> siblings = discSiblingIds(store, *game);
        if (!siblings.empty() && ImGui::Button(suggestedDiscsLabel(siblings.size()).c_str())) {
            // The open game goes first, followed by the suggested ones. The button counts only the
            // others, so "Link 3 suggested discs" links four games.
            std::vector<std::string> ids{id};
            ids.insert(ids.end(), siblings.begin(), siblings.end());
            discsets::linkGames(store, ids);
        }
        return;
    }
    // Copied so that it stays valid after a move, when the game pointer above may not.
    const std::string setId = game->discGroupIDString;
    help(std::to_string(set.size()) + " discs share cover art and metadata. Use the arrows to set disc order in the library.");
    for (size_t i = 0; i < set.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        // BeginDisabled needs its EndDisabled even when the condition is false, so both stand
        // outside the button's test. The first disc can't move up, and below the last can't move
        // down.
        ImGui::BeginDisabled(i == 0);
        if (ImGui::ArrowButton("up", ImGuiDir_Up)) discsets::moveDisc(store, setId, static_cast<int32_t>(i), -1);
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(i + 1 == set.size());
        if (ImGui::ArrowButton("down", ImGuiDir_Down)) discsets::moveDisc(store, setId, static_cast<int32_t>(i), +1);
        ImGui::EndDisabled();
        ImGui::PopID();
        // Read again, so a move shows at once; a set that became shorter ends the list.
        const Game* self = store.findGame(id);
        if (self == nullptr) return;
        set = discsets::setOf(store, *self);
        if (i >= set.size()) break;
        ImGui::SameLine();
        // The label is built after the set was read again, so it names the disc now at this
        // position. Moving the first of discs A and B down shows B in this row in the same frame.
        const auto label = titles::discLabel(*set[i]);
        ImGui::TextUnformatted(((label ? *label + "  " : std::string()) + set[i]->displayTitle()).c_str());
    }
    if (ImGui::Button("Reset order from filenames")) discsets::resetOrderFromFilenames(store, setId);
    ui::nextOnLine(ui::buttonWidth("Add or change linked discs..."));
    if (ImGui::Button("Add or change linked discs...")) {
        // Looked up once more, because the reset button above may have changed the library in this
        // frame.
        if (const Game* self = store.findGame(id)) openLinkDiscs(id, discsets::setOf(store, *self));
    }
    if (ui::dangerButton("Unlink this disc")) discsets::unlinkGame(store, id);
}

// Saves a cover change and hands it to the other discs of the game's set.
void saveCover(Store& store, Game& game) QN_REQUIRES(store.mutex) {
    // The sharing step is given only the id, so the changed cover has to be in the store before it
    // runs.
    save(store, game);
    discsets::shareCoverWithSet(store, game.id);
}

void drawCoverOptions(Store& store, const std::string& id) QN_REQUIRES(uiThread, store.mutex) {
    Game* game = store.findGame(id);
    if (game == nullptr || game->coverImageOptions.empty()) return;
    ImGui::TextDisabled("Detected covers");
    // A copy, because the buttons below reorder or shorten the game's own list while the loop is
    // still running.
    const std::vector<std::string> options = game->coverImageOptions;
    for (size_t i = 0; i < options.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 thumb(ui::scale(42.0f), ui::scale(56.0f));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // Drawing through the draw list takes up no room in the layout. The dummy item reserves
        // the thumbnail's space so that the controls land beside it.
        ImGui::Dummy(thumb);
        drawCover(ImGui::GetWindowDrawList(), options[i], min, ImVec2(min.x + thumb.x, min.y + thumb.y), "",
                  ui::scale(6.0f), false);
        ImGui::SameLine();
        ImGui::BeginGroup();
        ImGui::TextUnformatted(coverOptionLabel(options[i]).c_str());
        bool removed = false;
        // Fetched again for each row, because a save in the row before may have left the old
        // pointer invalid.
        game = store.findGame(id);
        if (game == nullptr) {
            // The group and the pushed id must be closed before leaving early, as ImGui expects
            // every begin and push to be matched.
            ImGui::EndGroup();
            ImGui::PopID();
            return;
        }
        if (ImGui::RadioButton("Use", options[i] == game->coverImageURLString)) {
            useCoverOption(*game, i);
            saveCover(store, *game);
        }
        ImGui::SameLine();
        ImGui::BeginDisabled(i == 0);
        if (ImGui::ArrowButton("up", ImGuiDir_Up)) {
            moveCoverOption(*game, i, -1);
            saveCover(store, *game);
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::BeginDisabled(i + 1 == options.size());
        if (ImGui::ArrowButton("down", ImGuiDir_Down)) {
            moveCoverOption(*game, i, +1);
            saveCover(store, *game);
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::SmallButton("Remove")) {
            removeCoverOption(*game, i);
            saveCover(store, *game);
            removed = true;
        }
        ImGui::EndGroup();
        ImGui::PopID();
        // After a removal the later rows of the copy no longer match the game's list: what was
        // index 2 is now index 1. Drawing stops here, and the next frame starts from the shortened
        // list.
        if (removed) return;
    }
}

void drawCoverArt(Store& store, const std::string& id) QN_REQUIRES(uiThread, store.mutex) {
    sectionTitle("Cover art");
    Game* game = store.findGame(id);
    if (game == nullptr) return;
    const float width = ui::scale(120.0f);
    float aspect = coverImageAspect(game->coverImageURLString);
    // Written as a negated comparison so that a value that is not a number is caught along with
    // zero and negative ones. The height divides by the aspect: 0.75 turns a width of 120 into a
    // height of 160.
    if (!(aspect > 0.0f)) aspect = coverAspectOf(store, *game);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, width / aspect));
    drawCover(ImGui::GetWindowDrawList(), game->coverImageURLString, min, ImVec2(min.x + width, min.y + width / aspect),
              game->displayTitle(), ui::scale(8.0f), false);
    ImGui::SameLine();
    ImGui::BeginGroup();
    if (ImGui::Button("Choose Image...")) {
        const auto chosen = ui::pickFile("Choose a cover image",
                                         {{"Images", "*.png;*.jpg;*.jpeg;*.webp;*.gif;*.bmp;*.tif;*.tiff"}}, "");
        // The pointer from before the dialog is not used for the change. If the game is gone by
        // now, the chosen image is simply dropped.
        if (chosen) game = store.findGame(id);
        if (chosen && game != nullptr) {
            chooseCoverImage(*game, *chosen);
            saveCover(store, *game);
        }
    }
    if (ImGui::Button("Search for Covers...")) openCoverSearch(id);
    if (ImGui::Button("Fetch automatically")) {
        covers::scrapeGame(id);
    }
    // The actions above may have changed the library. From here on the pointer can be null, and so
    // each later use tests it first.
    game = store.findGame(id);
    if (game != nullptr && game->screenScraperSelectionSkipped) {
        help("Automatic ScreenScraper matching skipped for this game.");
        if (ImGui::Button("Allow auto-match again")) {
            game->screenScraperSelectionSkipped = false;
            save(store, *game);
        }
    }
    // The button is the last part of the condition, so it is drawn only when there is a cover to
    // clear.
    if (game != nullptr && !game->coverImageURLString.empty() && ui::dangerButton("Clear current cover")) {
        clearCurrentCover(*game);
        saveCover(store, *game);
    }
    ImGui::EndGroup();
    drawCoverOptions(store, id);
}

}  // namespace

void drawInspector(Store& store) QN_REQUIRES(uiThread, store.mutex) {
    LibraryState& state = libraryState();
    Game* game = store.findGame(state.detailsGameId);
    // An id that leads to no game closes the panel, which also covers a game removed while it was
    // open.
    if (game == nullptr) {
        state.detailsGameId.clear();
        return;
    }
    // Kept as a copy, since it has to outlast the pointer and is what the later lookups and
    // sections work with.
    const std::string id = game->id;
    if (!drawButtons(*game, id)) return;

    ImFont* heading = ui::windowState().headingFont;
    // Without a heading font the title uses the current one. Push and pop depend on the same test
    // and so stay paired.
    if (heading != nullptr) ImGui::PushFont(heading);
    ui::textWrapped(game->displayTitle());
    if (heading != nullptr) ImGui::PopFont();

    drawName(store, *game);
    const auto storefront = storefrontFromKey(game->librarySourceID);
    // A game with an emulator shows its file, even if it also has a storefront. One with neither
    // is a PC game with an editable path. A storefront game without an emulator shows no path and
    // gets its own section below.
    if (!game->emulatorIDString.empty()) {
        drawEmulatorLocation(store, *game);
    } else if (!storefront) {
        drawPcLocation(store, *game);
    }
    const std::vector<links::Group> groups = links::groups(store);
    drawCollections(store, *game, groups);
    // The sections above can save changes, so the pointer is refreshed before it is used again.
    // The last two sections receive the id and do their own lookups.
    if ((game = store.findGame(id)) == nullptr) return;
    if (game->emulatorIDString.empty() && storefront) drawStorefront(*game, *storefront);
    if (!game->rommStatus.empty()) drawRomm(*game);
    if (!game->emulatorIDString.empty()) drawLaunchWith(store, *game);
    drawDiscSet(store, id);
    drawCoverArt(store, id);
}

}  // namespace qn
