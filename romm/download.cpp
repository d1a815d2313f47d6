#include "romm/download.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/encoding.h"
#include "foundation/guarded.h"
#include "foundation/http.h"
#include "foundation/jobs.h"
#include "foundation/log.h"
#include "foundation/missing_drive.h"
#include "foundation/paths.h"
#include "foundation/status.h"
#include "library/model/store.h"
#include "platform/files.h"
#include "romm/apply_rom_list.h"
#include "romm/connection.h"
#include "romm/library_actions.h"
#include "romm/records.h"
#include "romm/rom_install.h"
#include "romm/romm_state.h"
#include "romm/space_claims.h"
#include "romm/staging.h"

namespace qn::romm {
namespace {

constexpr const char* kNoFile = "This game has no ROMM file to download.";
constexpr const char* kUnsafeName = "ROMM sent a file name Quarn cannot use safely.";
constexpr const char* kNotFinished = "The download did not finish.";

Guarded<FreeSpaceReader>& installedReader() {
    static Guarded<FreeSpaceReader> reader;
    return reader;
}

FreeSpaceReader freeSpaceReader() {
    if (FreeSpaceReader installed = *installedReader().lock()) return installed;
    return [](const std::string& folder) { return freeDiskSpace(folder); };
}

// What the job needs of the game's row, copied under the store's lock.
struct RomToFetch {
    int32_t romId = 0;
    std::string fileName;
    bool multipleFiles = false;
    std::string title;
    std::vector<std::string> folders;
};

std::optional<RomToFetch> readGame(const std::string& gameId) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    const Game* game = store.findGame(gameId);
    if (game == nullptr || !game->rommRomID || game->rommFileName.empty()) return std::nullopt;
    return RomToFetch{*game->rommRomID, game->rommFileName, game->rommHasMultipleFiles.value_or(false),
                      game->displayTitle(), gameFolderPaths(store, game->emulatorIDString)};
}

// A failed size request only means the download goes ahead without a size.
std::optional<int64_t> fetchSize(int32_t romId) {
    try {
        return romSize(fetchJson("/api/roms/" + std::to_string(romId)));
    } catch (const RommError& error) {
        log("RomM ROM " + std::to_string(romId) + ": no size (" + error.message() + ")");
    } catch (const std::exception& error) {
        log("RomM ROM " + std::to_string(romId) + ": no size (" + error.what() + ")");
    }
    return std::nullopt;
}

std::string notAvailableMessage(const std::vector<std::string>& folders) {
    std::string joined;
    for (const std::string& folder : folders) joined += (joined.empty() ? "" : ", ") + folder;
    return "The game folder " + joined +
           " is not available. Connect the drive or add another folder to the emulator (Emulators, Edit...).";
}

struct Outcome {
    std::string message;  // for the message box; empty after a success
    bool installed = false;
};

Outcome fail(std::string message) { return {std::move(message), false}; }

// The most a ROM's download may bring: the size RomM announced for it, and room for what a zip of
// its files may add; 0 (no bound but the drive's) when it announced none.
size_t bodyBound(const std::optional<int64_t>& announced) {
    if (!announced || *announced <= 0) return 0;
    const auto size = static_cast<uint64_t>(*announced);
    const uint64_t bound = size + size / 16 + (uint64_t{1} << 20);
    return bound > SIZE_MAX ? SIZE_MAX : static_cast<size_t>(bound);
}

// The game folders a download may fill: those there and on a mounted drive. None, with the
// message, when there are none.
std::vector<std::string> availableFolders(const RomToFetch& rom, std::string& why) {
    std::vector<std::string> available;
    for (const std::string& folder : rom.folders) {
        // The empty mount point of an unplugged drive is no game folder to fill.
        if (dirExists(folder) && missingDrive(folder).empty()) available.push_back(folder);
    }
    if (available.empty()) {
        why = rom.folders.empty()
                  ? "This emulator has no game folder. Add one under Emulators, Edit..., then download again."
                  : notAvailableMessage(rom.folders);
    }
    return available;
}

// The folders with room that hold nothing under the ROM's name: whatever the user keeps under it
// stays, and such a folder is passed over before anything is fetched. None, with the message, when
// every one holds it (or the name would lead out of a folder).
std::vector<std::string> foldersFreeOfTheName(const RomToFetch& rom, const std::vector<std::string>& roomy,
                                              std::string& why) {
    std::vector<std::string> candidates;
    std::string passedOver;
    for (const std::string& folder : roomy) {
        const std::string target = joinPath(folder, rom.fileName);
        if (target == folder || !isPathInside(pathKey(target), pathKey(folder))) {
            why = kUnsafeName;
            return {};
        }
        if (platform::pathFacts(target, false)) {
            passedOver = alreadyHasMessage(folder, rom.fileName);
        } else {
            candidates.push_back(folder);
        }
    }
    if (candidates.empty()) why = passedOver;
    return candidates;
}

// The body of the ROM into a staging file of the first candidate folder, so that installing it
// there is a rename (the temporary folder is often a small RAM disk). Its path, or "" with the
// message: `storage` when the drive filled up.
std::string fetchBody(const std::string& gameId, const RomToFetch& rom, const std::optional<int64_t>& size,
                      const std::string& folder, SpaceClaim& claim, StagingPaths& staging,
                      const std::string& storage, std::string& why) {
    http::Request request;
    try {
        request = makeRequest("/api/roms/" + std::to_string(rom.romId) + "/content/" + urlEncode(rom.fileName));
    } catch (const RommError& error) {
        why = error.message();
        return {};
    }
    request.headers.emplace_back("Accept", "*/*");
    request.timeoutSeconds = 120;
    request.maxBodyBytes = bodyBound(size);

    pushStatus("Downloading " + rom.title + " from ROMM...");
    // http::download writes the ".part" file made here (and keeps its lock when it renames it).
    const std::string downloaded = staging.newFile(folder, ".part");
    if (downloaded.empty()) {
        why = couldNotCopyMessage(folder);
        return {};
    }
    const http::Response response = http::download(request, downloaded, [&](long long received, long long total) {
        claim.setWritten(received > 0 ? static_cast<uint64_t>(received) : 0);
        state::setDownloadProgress(gameId, total > 0 ? static_cast<double>(received) / static_cast<double>(total) : -1.0);
    });
    if (response.status < 200 || response.status > 299) {
        try {
            checkResponse(response);
        } catch (const RommError& error) {
            why = error.message();
            return {};
        }
    }
    if (!response.error.empty()) {
        why = response.failure == http::Failure::kDiskFull ? storage : kNotFinished;
        // Cut off, as a server that keeps sending is: said, so that it is not taken for a dropped link.
        if (response.failure == http::Failure::kTooLarge && size) {
            why = "The download did not finish: ROMM sent more than the " + std::to_string(*size) +
                  " bytes it announced for this game.";
        }
        return {};
    }
    return downloaded;
}

// The game is on this PC from now on, at the installed path.
void recordInstalled(const std::string& gameId, const std::string& installedPath) {
    Store& store = Store::instance();
    StoreLock lock(store.mutex);
    if (const Game* game = store.findGame(gameId)) {
        Game changed = *game;
        changed.romPath = installedPath;
        changed.rommImported = false;
        store.upsertGame(changed);
    }
}

Outcome downloadGame(const std::string& gameId) {
    const std::optional<RomToFetch> rom = readGame(gameId);
    if (!rom) return fail(kNoFile);
    // The name becomes a path in the user's game folder: it must name one entry of that folder.
    if (!isUsableRomFileName(rom->fileName)) return fail(kUnsafeName);

    std::string why;
    const std::vector<std::string> available = availableFolders(*rom, why);
    if (available.empty()) return fail(why);
    // What killed downloads left would count against the free space and stay hidden for good.
    for (const std::string& folder : available) sweepStaging(folder);

    const std::optional<int64_t> size = fetchSize(rom->romId);
    // Every free-space figure from here on leaves out what other downloads still have to write.
    SpaceClaim claim(freeSpaceReader());
    const FreeSpaceReader freeSpace = claim.reader();
    const std::string storage = storageMessage(size, available.size());
    const std::vector<std::string> roomy = candidateFolders(available, size, freeSpace);
    if (roomy.empty()) return fail(storage);
    std::vector<std::string> candidates = foldersFreeOfTheName(*rom, roomy, why);
    if (candidates.empty()) return fail(why);
    // The body lands in the first folder with room, whose space is now this download's.
    candidates = claim.claimFirstWithRoom(candidates, size);
    if (candidates.empty()) return fail(storage);

    StagingPaths staging;
    const std::string downloaded = fetchBody(gameId, *rom, size, candidates.front(), claim, staging, storage, why);
    if (downloaded.empty()) return fail(why);
    const InstallResult installed = installRom(
        {downloaded, rom->fileName, rom->multipleFiles, candidates, storage, freeSpace});
    if (installed.installedPath.empty()) return fail(installed.error.empty() ? storage : installed.error);
    recordInstalled(gameId, installed.installedPath);
    pushStatus("Downloaded " + rom->title + ".");
    return {"", true};
}

// The map entry goes first, so that the game can be downloaded again the moment the user reads
// the message.
void finish(const std::string& gameId, const std::string& message) {
    state::releaseDownload(gameId);
    if (!message.empty()) postMessage("ROMM download failed", message);
}

}  // namespace

JobHandle download(const std::string& gameId, bool play) {
    if (!state::claimDownload(gameId)) return {};
    return runAsync([gameId, play] { runDownload(gameId, play); });
}

bool isDownloading(const std::string& gameId) { return state::downloadEntry(gameId).has_value(); }

double downloadProgress(const std::string& gameId) { return state::downloadEntry(gameId).value_or(-1.0); }

void runDownload(const std::string& gameId, bool play) {
    // Whatever way the job ends, the game's entry goes with it: a left-over entry would keep the
    // game from ever being downloaded again in this run.
    struct EntryGuard {
        const std::string& gameId;
        ~EntryGuard() { state::releaseDownload(gameId); }
    } guard{gameId};
    Outcome outcome;
    try {
        outcome = downloadGame(gameId);
    } catch (const std::exception& error) {
        log("RomM download of " + gameId + " failed: " + error.what());
        outcome = fail(kNotFinished);
    }
    finish(gameId, outcome.message);
    if (!outcome.installed || !play) return;
    const LibraryActions actions = libraryActions();
    if (!actions.postToMainThread) {
        log("RomM download of " + gameId + ": nothing to start the game with");
        return;
    }
    actions.postToMainThread([gameId] { playAfterDownload(gameId); });
}

void playAfterDownload(const std::string& gameId) {
    const LibraryActions actions = libraryActions();
    if (actions.playGame) actions.playGame(gameId);
}

void setFreeSpaceReader(FreeSpaceReader reader) { *installedReader().lock() = std::move(reader); }

}  // namespace qn::romm
