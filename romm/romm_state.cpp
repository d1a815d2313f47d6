/*
 * Keeps the client's state in one struct behind a lock, with a separate atomic flag for the
 * running sync. Readers copy a single field out, so two calls in a row may see two different
 * states, while a writer changes all its fields under one lock. A sync or a download is claimed
 * first, and whoever got true has to release it.
 */
#include "romm/romm_state.h"

#include <atomic>
#include <map>

#include "foundation/guarded.h"

namespace qn::romm {
namespace {

struct RommState {
    bool connected = false;
    std::vector<Platform> platforms;
    std::string serverVersion;
    std::string lastSyncText;
    // By game id; the presence of a key is itself the claim.
    std::map<std::string, double> downloads;
};

// Both destroyed with the other statics, after the shell's stop of the job runner has joined
// every job that reads them.
Guarded<RommState>& rommState() {
    static Guarded<RommState> state;
    return state;
}

std::atomic<bool>& syncRunning() {
    static std::atomic<bool> running{false};
    return running;
}

}  // namespace

bool isConnected() { return rommState().lock()->connected; }

// The temporary lock lives until the end of the return statement, so the copy is complete before
// it is released.
std::string serverVersion() { return rommState().lock()->serverVersion; }

std::vector<Platform> platforms() { return rommState().lock()->platforms; }

std::string lastSyncText() { return rommState().lock()->lastSyncText; }

bool isSyncRunning() { return syncRunning().load(); }

namespace state {

// Leaves serverVersion as it was: sync() comes this way, having read only the platforms.
void setConnected(std::vector<Platform> platforms) {
    const auto s = rommState().lock();
    s->platforms = std::move(platforms);
    s->connected = true;
}

void setConnected(std::vector<Platform> platforms, std::string version) {
    const auto s = rommState().lock();
    s->platforms = std::move(platforms);
    s->serverVersion = std::move(version);
    s->connected = true;
}

void setDisconnected() {
    const auto s = rommState().lock();
    s->connected = false;
    s->platforms.clear();
}

void forget() {
    const auto s = rommState().lock();
    s->connected = false;
    s->platforms.clear();
    s->serverVersion.clear();
}

void setLastSyncText(std::string text) { rommState().lock()->lastSyncText = std::move(text); }

bool claimSync() {
    bool expected = false;
    // Tests and sets in one step, so of two callers that arrive together only one gets true.
    return syncRunning().compare_exchange_strong(expected, true);
}

void releaseSync() { syncRunning().store(false); }

// emplace leaves an existing entry alone, so a refused claim does not reset the running download's
// progress.
bool claimDownload(const std::string& gameId) { return rommState().lock()->downloads.emplace(gameId, -1.0).second; }

void setDownloadProgress(const std::string& gameId, double progress) {
    const auto s = rommState().lock();
    const auto it = s->downloads.find(gameId);
    // A report that arrives after the release is dropped; writing through operator[] would
    // recreate the entry and block the next claim.
    if (it != s->downloads.end()) it->second = progress;
}

void releaseDownload(const std::string& gameId) { rommState().lock()->downloads.erase(gameId); }

std::optional<double> downloadEntry(const std::string& gameId) {
    const auto s = rommState().lock();
    const auto it = s->downloads.find(gameId);
    if (it == s->downloads.end()) return std::nullopt;
    return it->second;
}

}  // namespace state
}  // namespace qn::romm
