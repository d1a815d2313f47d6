#pragma once
// The RomM client's process-wide state: whether the server answered, its platforms and version,
// the last sync's one-line account, whether a sync runs and the downloads that run. Starts empty and disconnected, is
// never saved. Every reader gets a copy; the lock behind it is never held across a request, a
// settings call or a store call, and no other lock is taken while it is held.
#include <optional>
#include <string>
#include <vector>

#include "romm/records.h"

namespace qn::romm {

bool isConnected();
std::string serverVersion();
// The platforms of the last successful refresh or sync, by name.
std::vector<Platform> platforms();
std::string lastSyncText();
bool isSyncRunning();

// Writers for the client's own operations.
namespace state {

// A refresh or sync that read the platform list: connected with these platforms.
void setConnected(std::vector<Platform> platforms);
// A refresh that also read the version.
void setConnected(std::vector<Platform> platforms, std::string version);
// A failed refresh: disconnected without platforms; the version stays.
void setDisconnected();
// Signing out: disconnected, no platforms, no version.
void forget();
void setLastSyncText(std::string text);
// Claims the one running sync; false when another holds it.
bool claimSync();
void releaseSync();

// Downloads by game id, at most one per game: -1 until the size of the body is known, then the
// share received from 0 to 1.
// Registers a download of the game at -1; false when the game has one already.
bool claimDownload(const std::string& gameId);
// Only while the game's download is registered.
void setDownloadProgress(const std::string& gameId, double progress);
void releaseDownload(const std::string& gameId);
std::optional<double> downloadEntry(const std::string& gameId);

}  // namespace state
}  // namespace qn::romm
