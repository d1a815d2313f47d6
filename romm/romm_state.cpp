#include "romm/romm_state.h"

#include <atomic>
#include <map>
#include <mutex>

namespace qn::romm {
namespace {

struct RommState {
    std::mutex mutex;  // guards everything below except syncRunning
    bool connected = false;
    std::vector<Platform> platforms;
    std::string serverVersion;
    std::string lastSyncText;
    std::map<std::string, double> downloads;
    std::atomic<bool> syncRunning{false};
};

// Destroyed with the other statics, after the shell's stop of the job runner has joined every
// job that reads it.
RommState& rommState() {
    static RommState state;
    return state;
}

}  // namespace

bool isConnected() {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.connected;
}

std::string serverVersion() {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.serverVersion;
}

std::vector<Platform> platforms() {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.platforms;
}

std::string lastSyncText() {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastSyncText;
}

bool isSyncRunning() { return rommState().syncRunning.load(); }

namespace state {

void setConnected(std::vector<Platform> platforms) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.platforms = std::move(platforms);
    s.connected = true;
}

void setConnected(std::vector<Platform> platforms, std::string version) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.platforms = std::move(platforms);
    s.serverVersion = std::move(version);
    s.connected = true;
}

void setDisconnected() {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connected = false;
    s.platforms.clear();
}

void forget() {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.connected = false;
    s.platforms.clear();
    s.serverVersion.clear();
}

void setLastSyncText(std::string text) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.lastSyncText = std::move(text);
}

bool claimSync() {
    bool expected = false;
    return rommState().syncRunning.compare_exchange_strong(expected, true);
}

void releaseSync() { rommState().syncRunning.store(false); }

bool claimDownload(const std::string& gameId) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.downloads.emplace(gameId, -1.0).second;
}

void setDownloadProgress(const std::string& gameId, double progress) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.downloads.find(gameId);
    if (it != s.downloads.end()) it->second = progress;
}

void releaseDownload(const std::string& gameId) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.downloads.erase(gameId);
}

std::optional<double> downloadEntry(const std::string& gameId) {
    RommState& s = rommState();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.downloads.find(gameId);
    if (it == s.downloads.end()) return std::nullopt;
    return it->second;
}

}  // namespace state
}  // namespace qn::romm
