/*
 * Tells the user about a library file that is damaged or cannot be written, and runs the rebuild
 * of a damaged one. The store's damage handler posts to the UI thread, where the damage is
 * remembered and a rebuild offered; the rebuild runs as a background job and posts its result back
 * for a closing message. The state shared by these steps belongs to the UI thread and needs no
 * lock, so jobs and handlers may reach it only through posted tasks. watchLibraryDamage comes
 * first, since it installs the handler that starts this chain.
 */
#include "app/library_damage.h"

#include <ctime>
#include <string>
#include <optional>

#include "app/ui/messages.h"
#include "foundation/contracts.h"
#include "foundation/jobs.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "foundation/task_queue.h"
#include "platform/files.h"

namespace qn {
namespace {

constexpr const char* kRebuild = "Rebuild Library";

// A rebuild on its way. What its reopening of a file it could not replace finds is told by the
// rebuild's own message, not by a second one.
bool rebuildRunning QN_GUARDED_BY(uiThread) = false;
// The damage the UI thread was told of, until a rebuild replaces the file: File > Rebuild
// Library... offers it again after the message was cancelled.
std::optional<LibraryDamage> knownDamage QN_GUARDED_BY(uiThread);
// Set together with the handler and not cleared by a rebuild, so offerLibraryRebuild can use it
// after the first message is gone. The store must outlive it.
Store* damagedStore QN_GUARDED_BY(uiThread) = nullptr;

// Declared early because the two functions need each other: a finished rebuild calls this one, and
// its "Try Again" button calls rebuild.
void showRebuilt(Store& store, const LibraryRebuild& result);

// Lets one rebuild run at a time: the flag is set before the job is queued, so a second click
// returns at once. The store is captured by reference and must outlive both the job and the task
// it posts.
void rebuild(Store& store) {
    assertUiThread();
    if (rebuildRunning) return;
    rebuildRunning = true;
    runAsync([&store] {
        const LibraryRebuild result = rebuildLibrary(store, std::time(nullptr), [](size_t gamesRead) {
            pushStatus("Rebuilding the library: " + std::to_string(gamesRead) + " games read so far...");
        });
        // The result is copied into the task, as the job's own variable may be gone by the time
        // the UI thread runs it.
        ui::postToMainThread([&store, result] {
            assertUiThread();
            // Cleared before the message is shown, or its "Try Again" would find a rebuild still
            // running and do nothing.
            rebuildRunning = false;
            showRebuilt(store, result);
        });
    });
}

// Remembers the damage before the check for a running rebuild, so damage found meanwhile gets no
// message of its own but can still be offered from the menu if that rebuild fails.
void showDamaged(Store& store, const LibraryDamage& damage) {
    assertUiThread();
    knownDamage = damage;
    damagedStore = &store;
    if (rebuildRunning) return;
    // A rebuild writes its new file and the damaged file's copy beside the library: where it cannot,
    // a button for it would only fail.
    if (const std::string problem = libraryFolderProblem(damage.file); !problem.empty()) {
        ui::showMessage("Library file damaged", libraryDamagedText(damage, problem));
        return;
    }
    ui::showAction("Library file damaged", libraryDamagedText(damage), kRebuild, [&store] { rebuild(store); }, false);
}

void showRebuilt(Store& store, const LibraryRebuild& result) {
    assertUiThread();
    if (result.rebuilt) {
        // Only a success forgets the damage. After a failure libraryRebuildOffered stays true,
        // even if the user dismisses "Try Again".
        knownDamage.reset();
        ui::showMessage("Library rebuilt", libraryRebuiltText(result));
    } else {
        ui::showAction("Library not rebuilt", libraryRebuiltText(result), "Try Again", [&store] { rebuild(store); },
                       false);
    }
}

}  // namespace

// Empty when SQLite gave no words, so callers can append the result without a check.
std::string sqliteWords(const LibraryError& error) {
    return error.sqlite.empty() ? std::string() : "\n\nSQLite: " + error.sqlite;
}

// An empty folderProblem means a rebuild can be offered, and the text explains what the button
// does; otherwise it names the obstacle and points to the menu for later.
std::string libraryDamagedText(const LibraryDamage& damage, const std::string& folderProblem) {
    const std::string rebuild =
        folderProblem.empty()
            ? std::string(kRebuild) +
                  " puts every game that can still be read into a new library file and keeps the damaged file "
                  "beside it, unchanged, with \"damaged\" and the date in its name."
            : "Quarn cannot rebuild it now: the folder that holds it cannot be written (" + folderProblem +
                  "). Once it can, start Quarn again and choose File > " + kRebuild + "...";
    return "The library file is damaged: parts of it cannot be read, so Quarn could read only " +
           std::to_string(damage.gamesRead) + (damage.gamesRead == 1 ? " game" : " games") + " from it.\n\n" +
           damage.file +
           "\n\nQuarn has not changed the file and saves nothing into it, so changes made now are not kept. " +
           rebuild + sqliteWords(damage.error);
}

std::string libraryFolderProblem(const std::string& file) {
    // The path is resolved first so that the folder of the resolved file is the one checked; if
    // that gives nothing, the path is used as it stands.
    const std::string folder = parentPath(platform::resolvedPath(file).value_or(file));
    switch (platform::writeProblemIn(folder)) {
        case platform::WriteProblem::ReadOnly:
            return "its drive is mounted read-only";
        case platform::WriteProblem::NoPermission:
            return "Quarn may not create files in it";
        case platform::WriteProblem::None:
        case platform::WriteProblem::NoSpace:  // a rebuild says so itself, and works once there is room
        case platform::WriteProblem::Other:
            break;
    }
    // Empty means no obstacle that should hide the rebuild button, not that the rebuild will
    // succeed.
    return {};
}

// Builds the closing message from independent paragraphs, each present only when it has something
// to tell. With 42 games held, 40 saved and 3 pages missing it says "at least 42 games; the other
// 2 or more", then that 3 pages are missing; with no page missing, "at least" and "or more" drop
// out.
std::string libraryRebuiltText(const LibraryRebuild& rebuild) {
    if (rebuild.rebuilt) {
        std::string lost;
        const size_t held = rebuild.gamesHeld();
        // The comparison also guards the subtraction below: the difference is taken only when more
        // games were held than saved.
        if (held > rebuild.gamesSaved) {
            // A file that ends early lost the lists of its last pages too: what they held is not known.
            const char* least = rebuild.missingPages > 0 ? "at least " : "";
            lost += "The damaged file seemed to hold " + std::string(least) + std::to_string(held) + " games; the other " +
                    std::to_string(held - rebuild.gamesSaved) + (rebuild.missingPages > 0 ? " or more" : "") +
                    " could not be read from it.\n\n";
        }
        if (rebuild.missingPages > 0) {
            lost += "The damaged file ends early: " + std::to_string(rebuild.missingPages) +
                    (rebuild.missingPages == 1 ? " page of it is missing" : " pages of it are missing") +
                    ", and what they held could not be read.\n\n";
        }
        if (rebuild.entriesLeftOut > 0) {
            lost += std::to_string(rebuild.entriesLeftOut) +
                    (rebuild.entriesLeftOut == 1 ? " library entry was" : " library entries were") +
                    " too damaged to read as an emulator, folder or game; only the damaged file keeps " +
                    (rebuild.entriesLeftOut == 1 ? "it" : "them") + ".\n\n";
        }
        return "Quarn saved " + std::to_string(rebuild.gamesSaved) + (rebuild.gamesSaved == 1 ? " game" : " games") +
               " into a new library file:\n" + rebuild.library + "\n\n" + lost +
               "The damaged file is kept beside it as\n" + rebuild.damagedCopy;
    }
    return "Quarn could not rebuild the library: " + rebuild.error.plain +
           ".\n\nThe damaged library file is as it was, and Quarn still saves nothing into it:\n" + rebuild.library +
           sqliteWords(rebuild.error);
}

std::string libraryUnwritableText(const std::string& file) {
    return "Quarn may not write its library file, so it shows the library but cannot save any change to it: "
           "changes made now are not kept.\n\n" +
           file +
           "\n\nThis happens when Quarn was once started as another user (with sudo, say), who then owns the "
           "file. Give your user write access to it again (for example: sudo chown $USER followed by the file's "
           "path), then start Quarn.";
}

// Stays true while a rebuild runs, because the damage is forgotten only once it succeeds;
// libraryRebuildRunning tells the two states apart.
bool libraryRebuildOffered() {
    assertUiThread();
    return knownDamage.has_value() && damagedStore != nullptr;
}

bool libraryRebuildRunning() {
    assertUiThread();
    return rebuildRunning;
}

void offerLibraryRebuild() {
    assertUiThread();
    // Going through showDamaged checks the folder again, so one that has become writable now gets
    // the button. The copy is passed because showDamaged assigns its argument to knownDamage,
    // which would otherwise be the same object.
    if (knownDamage && damagedStore != nullptr) showDamaged(*damagedStore, LibraryDamage(*knownDamage));
}

void watchLibraryDamage(Store& store) {
    assertUiThread();
    knownDamage.reset();
    damagedStore = &store;
    // The handler only posts, with its own copy of the damage, so it touches none of the UI
    // thread's state on the thread that calls it.
    store.setDamageHandler([&store](const LibraryDamage& damage) {
        ui::postToMainThread([&store, damage] { showDamaged(store, damage); });
    });
    // Held to the end of the function, so readOnly and path are both read under the store's lock.
    StoreLock lock(store.mutex);
    if (store.readOnly()) ui::showMessage("Library file cannot be written", libraryUnwritableText(store.path()));
}

}  // namespace qn
