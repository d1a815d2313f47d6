/*
 * Keeps the user's sound choices, the rate-limit memory and the ready-to-play WAV images in one
 * module-wide object. An event raised through play has to pass the master switch, the streaming
 * check and the time limits before its own switch and the volume are looked at; a preview skips
 * streaming, the limits and the event's own switch. Both then bring the buffers up to date and
 * hand one to the environment's player. Changes of volume, style or custom file are written to
 * Settings at once but only mark the buffers stale, so the next audible sound pays for the
 * rebuild.
 */
#include "app/ui/sounds.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "app/ui/kit_services.h"
#include "app/ui/sound_clips.h"
#include "app/ui/sounds_testing.h"
#include "foundation/contracts.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "platform/audio.h"

namespace qn::sounds {
namespace {

constexpr int kEvents = 9;
constexpr uint64_t kMaxCustomBytes = 2097152;  // 2 MiB

struct EventInfo {
    const char* key;
    const char* name;
    const char* description;
};

// Indexed by event id. The key is what the settings store and what a custom copy's file name
// starts with, so renaming one would lose the choices saved under it.
constexpr EventInfo kEventInfo[kEvents] = {
    {"move", "UI Focus", "Focus changes in menus, settings, and the toolbar"},
    {"game_move", "Game Navigation", "Moving through games in the grid"},
    {"edge", "Edge Bump", "A press at the end of a row or list"},
    {"platform", "Platform Switch", "Moving to another emulator or collection in the sidebar"},
    {"switch", "Tab Switch", "Switching between Library, Emulators, and the other tabs"},
    {"select", "Select", "Confirming a menu option or opening something"},
    {"settings", "Open Settings", "Opening a settings window"},
    {"launch", "Game Launch", "Starting a game"},
    {"back", "Back", "Closing a dialog, popup, or overlay"},
};

struct PlayState {
    int lastEvent = 0;
    bool lastEventValid = false;
    // The start times lie far in the past, so the first event passes the time limits.
    double lastAnyTime = -1e9;
    double lastMajorTime = -1e9;
    int lastMajorEvent = static_cast<int>(Event::Select);
    // Grows with each major event that passes the limits, even one whose own switch is off.
    int majorCount = 0;
    bool deferredPending = false;
    // The value of majorCount when the deferred event was queued; a difference later means a major
    // event came in between.
    int deferredCount = 0;
    int deferredEvent = 0;
};

struct Module {
    bool settingsLoaded = false;
    double volume = 1.0;
    bool retro = false;
    // Holds the events switched off, so one that the settings don't mention is on.
    std::set<int> off;
    std::array<std::string, kEvents> custom;
    bool enabledRead = false;
    bool enabled = true;
    // Starts true so that the first sound to play fills the buffers.
    bool buffersStale = true;
    std::array<std::string, kEvents> buffers;
    PlayState play;
    std::string lastImportError;
    bool pageOpen = false;
};

Module state;

// A steady clock, so that setting the system time can't stretch or shorten the rate limits.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

SoundEnvironment defaultEnvironment() {
    SoundEnvironment env;
    env.now = steadySeconds;
    env.play = [](const std::string& wav) { platform::playWav(wav); };
    env.stop = [] { platform::stopSound(); };
    env.streaming = [] {
        const auto bitrate = ui::kitServices().currentBitrate;
        // Without a bitrate callback the program counts as not streaming.
        return bitrate != nullptr && bitrate() > 0;
    };
    return env;
}

SoundEnvironment& environment() {
    static SoundEnvironment env = defaultEnvironment();
    return env;
}

bool validEvent(int event) {
    return event >= 0 && event < kEvents;
}

std::string soundsFolder() {
    return joinPath(dataFolder(), "UISounds");
}

// A custom sound is replaced or reset: the copy goes, but only when it is what Quarn itself put
// there, a plain file directly inside the data folder's "UISounds" folder. A path edited by hand
// to point at a folder, a link or a file elsewhere is forgotten and left alone.
void deleteCustomCopy(const std::string& path) {
    if (path.empty()) return;
    const std::string normalized = normalizePath(path);
    // Compared after normalizing, so "UISounds/../keep2.wav" counts as a file of the data folder
    // and is left alone.
    if (pathKey(parentPath(normalized)) != pathKey(normalizePath(soundsFolder()))) return;
    struct stat info{};
    // lstat describes a link itself, not its target, so links fail the regular-file test just as
    // folders do.
    if (lstat(normalized.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    std::remove(normalized.c_str());
}

void writeOffList() {
    // The whole list is written anew from memory, in id order; unknown entries in the stored list
    // are dropped by this.
    nlohmann::json keys = nlohmann::json::array();
    for (int event : state.off) keys.push_back(kEventInfo[event].key);
    Settings::instance().set("UISounds.Off", keys);
}

void playBuffer(int event) {
    const std::string& buffer = state.buffers[static_cast<size_t>(event)];
    if (!buffer.empty()) environment().play(buffer);
}

}  // namespace

void resetForTesting(SoundEnvironment env) {
    state = Module{};
    SoundEnvironment defaults = defaultEnvironment();
    // Whatever the caller left empty gets the real implementation, so the members can be called
    // without a check.
    if (!env.now) env.now = defaults.now;
    if (!env.play) env.play = defaults.play;
    if (!env.stop) env.stop = defaults.stop;
    if (!env.streaming) env.streaming = defaults.streaming;
    environment() = std::move(env);
}

const char* eventDisplayName(int event) {
    return validEvent(event) ? kEventInfo[event].name : "";
}

const char* eventDescription(int event) {
    return validEvent(event) ? kEventInfo[event].description : "";
}

bool isEnabled() {
    if (!state.enabledRead) {
        // The master switch has its own read-once flag, apart from loadSettings.
        state.enabledRead = true;
        state.enabled = Settings::instance().getBool("UISounds.Enabled", true);
    }
    return state.enabled;
}

void setEnabled(bool enabled) {
    // Marked as read, or the next isEnabled would fetch the setting again.
    state.enabledRead = true;
    state.enabled = enabled;
    Settings::instance().set("UISounds.Enabled", enabled);
}

void loadSettings() {
    // The setters call this before they change anything; otherwise a later first load would
    // overwrite the new value or merge old entries into it.
    if (state.settingsLoaded) return;
    state.settingsLoaded = true;
    Settings& settings = Settings::instance();
    // Stored numbers out of range are pulled in: 3 becomes 1.0 and -1 becomes 0.0.
    state.volume = std::clamp(settings.getDouble("UISounds.Volume", 1.0), 0.0, 1.0);
    state.retro = settings.getBool("UISounds.Retro", false);
    const nlohmann::json off = settings.get("UISounds.Off");
    const nlohmann::json custom = settings.get("UISounds.Custom");
    for (int event = 0; event < kEvents; ++event) {
        const std::string key = kEventInfo[event].key;
        // Goes by the known keys, not by the stored entries, so numbers and unknown names in the
        // list match nothing.
        if (off.is_array()) {
            for (const auto& item : off) {
                if (item.is_string() && item.get<std::string>() == key) state.off.insert(event);
            }
        }
        if (custom.is_object() && custom.contains(key) && custom[key].is_string()) {
            const std::string path = custom[key].get<std::string>();
            // An entry whose file is gone is ignored in memory; the stored setting keeps it until
            // the next saveCustom.
            if (fileExists(path)) state.custom[static_cast<size_t>(event)] = path;
        }
    }
}

double volume() {
    loadSettings();
    return state.volume;
}

void setVolume(double value) {
    loadSettings();
    state.volume = std::clamp(value, 0.0, 1.0);
    Settings::instance().set("UISounds.Volume", state.volume);
    state.buffersStale = true;
}

bool retro() {
    loadSettings();
    return state.retro;
}

void setRetro(bool value) {
    loadSettings();
    state.retro = value;
    Settings::instance().set("UISounds.Retro", value);
    state.buffersStale = true;
}

bool isEventOn(int event) {
    loadSettings();
    return state.off.count(event) == 0;
}

void setEventOn(int event, bool on) {
    if (!validEvent(event)) return;
    loadSettings();
    if (on) {
        state.off.erase(event);
    } else {
        state.off.insert(event);
    }
    writeOffList();
    // The new state is in place and stored before the sound is heard.
    if (on) preview(event);
}

std::string customPath(int event) {
    loadSettings();
    return validEvent(event) ? state.custom[static_cast<size_t>(event)] : std::string();
}

void saveCustom() {
    nlohmann::json members = nlohmann::json::object();
    for (int event = 0; event < kEvents; ++event) {
        const std::string& path = state.custom[static_cast<size_t>(event)];
        if (!path.empty()) members[kEventInfo[event].key] = path;
    }
    Settings::instance().set("UISounds.Custom", members);
}

bool importCustom(int event, const std::string& chosenPath, std::string& why) {
    if (!validEvent(event)) return true;
    loadSettings();
    const std::string name = fileName(chosenPath);
    const std::optional<uint64_t> size = fileSize(chosenPath);
    if (!size) {
        why = "Couldn't read " + name + ".";
        return false;
    }
    // Tested on the file's size before reading, so an oversized file isn't loaded; exactly 2097152
    // bytes still pass.
    if (*size > kMaxCustomBytes) {
        why = name + " is larger than 2 MB. Sound effects can be up to 2 MB.";
        return false;
    }
    std::string bytes;
    if (!readFile(chosenPath, bytes) || !looksLikeWav(bytes)) {
        why = name + " isn't a WAV file. Quarn plays WAV sound effects.";
        return false;
    }
    const std::string folder = soundsFolder();
    if (!dirExists(folder)) createDirectories(folder);
    // The time in the name has whole seconds, so two imports for one event within a second get the
    // same destination.
    const std::string destination =
        joinPath(folder, std::string(kEventInfo[event].key) + "_" + std::to_string(std::time(nullptr)) + ".wav");
    // Up to here the event's state is untouched, so a failed import leaves the previous sound in
    // use.
    if (!writeFileAtomic(destination, bytes)) {
        why = "Couldn't copy " + name + " into Quarn's folder.";
        return false;
    }

    std::string& current = state.custom[static_cast<size_t>(event)];
    // Copied by value, because current is a reference that the next line overwrites.
    const std::string old = current;
    current = destination;
    saveCustom();
    state.buffersStale = true;
    // With equal names the old path is the copy just written, and deleting it would remove the new
    // sound.
    if (!old.empty() && old != destination) {
        environment().stop();
        deleteCustomCopy(old);
    }
    preview(event);
    return true;
}

void resetCustom(int event) {
    if (!validEvent(event)) return;
    loadSettings();
    std::string& current = state.custom[static_cast<size_t>(event)];
    if (current.empty()) return;
    const std::string old = current;
    current.clear();
    saveCustom();
    state.buffersStale = true;
    environment().stop();
    deleteCustomCopy(old);
}

void rebuildBuffers() {
    if (!state.buffersStale) return;
    state.buffersStale = false;
    // The player was handed a reference to one of these strings, so playback stops before they are
    // replaced.
    environment().stop();
    for (int event = 0; event < kEvents; ++event) {
        std::string& buffer = state.buffers[static_cast<size_t>(event)];
        const std::string& custom = state.custom[static_cast<size_t>(event)];
        std::string bytes;
        // The copy is read and checked again at each rebuild; if it has vanished or lost its
        // marks, the built-in clip steps in.
        if (!custom.empty() && readFile(custom, bytes) && looksLikeWav(bytes)) {
            buffer = std::move(bytes);
        } else {
            buffer = std::string(builtInClip(event, state.retro));
        }
        // Scales a fresh image each time, so successive volume changes don't add up. From 0.999
        // upwards the bytes stay exactly as they are.
        if (state.volume < 0.999) scaleWavVolume(buffer, state.volume);
    }
}

void play(Event which) {
    QN_ASSERT(onUiThread(), "UI thread");
    const int event = static_cast<int>(which);
    if (!validEvent(event) || !isEnabled()) return;
    // Leaves before any time is recorded, so events during streaming don't hold back later ones.
    if (environment().streaming()) return;
    PlayState& p = state.play;
    const double t = environment().now();
    // The same event again within 25 ms is dropped, minor or major: a repeat after 20 ms is
    // silent, one after 30 ms isn't caught here.
    if (p.lastEventValid && event == p.lastEvent && t - p.lastAnyTime < 0.025) return;
    if (event <= static_cast<int>(Event::Edge)) {
        // Minor events wait 0.25 s after a major one. They don't touch lastMajorTime, so a run of
        // them doesn't lengthen the wait.
        if (t - p.lastMajorTime < 0.25) return;
        p.lastEvent = event;
        p.lastEventValid = true;
        p.lastAnyTime = t;
    } else {
        const int back = static_cast<int>(Event::Back);
        // Back is dropped within 75 ms of a different major event: 50 ms after Select it is
        // silent, at 100 ms it plays. After another Back this test doesn't apply.
        if (event == back && p.lastMajorEvent != back && t - p.lastMajorTime < 0.075) return;
        p.majorCount += 1;
        p.lastEvent = p.lastMajorEvent = event;
        p.lastEventValid = true;
        p.lastAnyTime = p.lastMajorTime = t;
    }
    // Checked after the bookkeeping above, so a switched-off major event still silences minor ones
    // and cancels a deferred one.
    if (!isEventOn(event)) return;
    loadSettings();
    if (state.volume <= 0.0) return;
    rebuildBuffers();
    playBuffer(event);
}

void queueDeferred(Event event) {
    // There is one slot: queueing again replaces the earlier event.
    state.play.deferredPending = true;
    state.play.deferredCount = state.play.majorCount;
    state.play.deferredEvent = static_cast<int>(event);
}

void playDeferred() {
    PlayState& p = state.play;
    // Equal counts mean that no major event got through since the queueing.
    if (p.deferredPending && p.deferredCount == p.majorCount) {
        p.deferredPending = false;
        play(static_cast<Event>(p.deferredEvent));
    }
    // Cleared in the other case too, so an overtaken event isn't carried into the next frame.
    p.deferredPending = false;
}

void preview(int event) {
    if (!validEvent(event) || !isEnabled()) return;
    loadSettings();
    if (state.volume <= 0.0) return;
    rebuildBuffers();
    playBuffer(event);
}

void openSettingsPage() {
    state.pageOpen = true;
    // A message left from an earlier visit to the window shouldn't greet the user again.
    state.lastImportError.clear();
}

bool& settingsPageOpen() {
    return state.pageOpen;
}

std::string& lastImportError() {
    return state.lastImportError;
}

}  // namespace qn::sounds
