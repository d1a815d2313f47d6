/*
 * Keeps the paths of one scan pass in an open-addressing hash table and answers from it which game
 * stands for a path and which emulators and folder offered it. A lookup hashes the key, walks the
 * slots from its home slot and compares hash, then text. Entries and slots hold offsets and
 * numbers rather than pointers, so the text buffer and the entry list may move as they grow.
 * Entries are not removed, which lets a walk end at the first free slot. ScanContext adds the
 * pass's current emulator and folder, which must be set before an offer is recorded.
 */
#include "library/scan/scan_context.h"

#include <algorithm>
#include <functional>

namespace qn::scanner {

void PathIndex::reserve(size_t paths) {
    entries_.reserve(paths);
    text_.reserve(paths * 128);  // a path and the id of its game
    // Slot counts stay powers of two because slotOf masks the hash with the count minus one. For
    // 3000 paths the loop stops at 8192, the first power not below 6000.
    size_t slots = 16;
    while (slots < paths * 2) slots *= 2;
    if (slots > slots_.size()) resize(slots);
}

void PathIndex::resize(size_t slots) {
    slots_.assign(slots, 0);
    for (Id id = 0; id < entries_.size(); ++id) {
        // Slot places depend on the table's size, so each entry is placed anew from its stored
        // hash, without reading its key again.
        size_t slot = slotOf(entries_[id].hash);
        while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
        slots_[slot] = id + 1;
    }
}

PathIndex::Id PathIndex::find(std::string_view key) const { return find(key, hashOf(key)); }

void PathIndex::prefetchSlot(size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[slotOf(hash)]);
}

void PathIndex::prefetchEntry(size_t hash) const {
    if (slots_.empty()) return;
    // Looks at the home slot alone. After a collision this may fetch another key's entry, which
    // costs time but cannot change what find returns.
    if (const Id slot = slots_[slotOf(hash)]; slot != 0) __builtin_prefetch(&entries_[slot - 1]);
}

void PathIndex::prefetchKey(size_t hash) const {
    if (slots_.empty()) return;
    if (const Id slot = slots_[slotOf(hash)]; slot != 0) __builtin_prefetch(text_.data() + entries_[slot - 1].keyAt);
}

PathIndex::Id PathIndex::find(std::string_view key, size_t hash) const {
    if (slots_.empty()) return kNone;
    for (size_t slot = slotOf(hash); slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
        const Id id = slots_[slot] - 1;
        // The stored hash rules out nearly every other key before the text is touched; the text
        // decides, since different keys can share a hash.
        if (entries_[id].hash == hash && this->key(id) == key) return id;
    }
    return kNone;
}

std::pair<PathIndex::Id, bool> PathIndex::insert(std::string_view key) { return insert(key, hashOf(key)); }

std::pair<PathIndex::Id, bool> PathIndex::insert(std::string_view key, size_t hash) {
    // Keeps at least half the slots free, so every walk meets a free one: 16 slots take 8 entries
    // and the ninth doubles them. It must come before slotOf, whose result changes with the size.
    if ((entries_.size() + 1) * 2 > slots_.size()) resize(std::max<size_t>(16, slots_.size() * 2));
    size_t slot = slotOf(hash);
    for (; slots_[slot] != 0; slot = (slot + 1) & (slots_.size() - 1)) {
        const Id id = slots_[slot] - 1;
        if (entries_[id].hash == hash && this->key(id) == key) return {id, false};
    }
    PathEntry& entry = entries_.emplace_back();
    entry.hash = hash;
    entry.keyAt = static_cast<uint32_t>(text_.size());
    entry.keyLength = static_cast<uint32_t>(key.size());
    text_.append(key);
    const Id id = static_cast<Id>(entries_.size() - 1);
    slots_[slot] = id + 1;
    return {id, true};
}

std::string_view PathIndex::key(Id id) const {
    const PathEntry& entry = entries_[id];
    return std::string_view(text_).substr(entry.keyAt, entry.keyLength);
}

std::string_view PathIndex::gameId(Id id) const {
    const PathEntry& entry = entries_[id];
    return std::string_view(text_).substr(entry.gameAt, entry.gameLength);
}

void PathIndex::setGameId(Id id, std::string_view gameId) {
    PathEntry& entry = entries_[id];
    // The new id goes to the end of the text and the former one stays there unused. An empty id
    // sets the length to 0, which means no game.
    entry.gameAt = static_cast<uint32_t>(text_.size());
    entry.gameLength = static_cast<uint32_t>(gameId.size());
    text_.append(gameId);
}

std::string_view ScanContext::indexedGame(std::string_view key) const {
    const PathIndex::Id id = paths.find(key);
    return id == kNone ? std::string_view() : paths.gameId(id);
}

std::string_view ScanContext::idOf(const OwnedGame& game) const {
    return game.secondId == kNone ? paths.gameId(game.path) : std::string_view(secondGameIds[game.secondId]);
}

void ScanContext::forgetPath(std::string_view key) {
    // Only the game id is emptied. The entry keeps its slot and its producers, so later keys in
    // the same run of slots can still be found.
    if (const PathIndex::Id id = paths.find(key); id != kNone) paths.setGameId(id, {});
}

bool ScanContext::produced(std::string_view key) const {
    const PathIndex::Id id = paths.find(key);
    return id != kNone && paths[id].firstProducer != kNoProducer;
}

bool ScanContext::producedInFolder(std::string_view key) const {
    const PathIndex::Id id = paths.find(key);
    // An entry remembers only its latest folder. Both numbers start at -1, so the answer means
    // something only once a folder is being walked.
    return id != kNone && paths[id].folder == folderNumber;
}

std::vector<std::string> ScanContext::producersOf(std::string_view key) const {
    std::vector<std::string> keys;
    const PathIndex::Id id = paths.find(key);
    if (id == kNone || paths[id].firstProducer == kNoProducer) return keys;
    keys.push_back(emulatorKeys_[paths[id].firstProducer]);
    for (uint32_t number : paths[id].moreProducers) keys.push_back(emulatorKeys_[number]);
    // Producers are stored in the order they first offered the path, so they are sorted here.
    std::sort(keys.begin(), keys.end());
    return keys;
}

void ScanContext::recordOffer(PathEntry& entry) {
    entry.folder = folderNumber;
    if (entry.firstProducer == kNoProducer) {
        entry.firstProducer = emulatorNumber;
    } else if (entry.firstProducer != emulatorNumber &&
               std::find(entry.moreProducers.begin(), entry.moreProducers.end(), emulatorNumber) ==
                   entry.moreProducers.end()) {
        entry.moreProducers.push_back(emulatorNumber);
    }
}

uint32_t ScanContext::numberOfEmulator(const std::string& key) {
    // The number is the key's place in emulatorKeys_, so the list grows only when the key is new.
    const auto [found, inserted] = emulatorNumbers_.try_emplace(key, static_cast<uint32_t>(emulatorKeys_.size()));
    if (inserted) emulatorKeys_.push_back(key);
    return found->second;
}

}  // namespace qn::scanner
