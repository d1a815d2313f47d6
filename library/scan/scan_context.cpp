#include "library/scan/scan_context.h"

#include <algorithm>

namespace qn::scanner {

const std::string* ScanContext::indexedGame(const std::string& key) const {
    const auto entry = paths.find(key);
    return entry == paths.end() || entry->second.gameId.empty() ? nullptr : &entry->second.gameId;
}

void ScanContext::forgetPath(const std::string& key) {
    if (const auto entry = paths.find(key); entry != paths.end()) entry->second.gameId.clear();
}

bool ScanContext::produced(const std::string& key) const {
    const auto entry = paths.find(key);
    return entry != paths.end() && entry->second.firstProducer != kNoProducer;
}

bool ScanContext::producedInFolder(const std::string& key) const {
    const auto entry = paths.find(key);
    return entry != paths.end() && entry->second.folder == folderNumber;
}

std::vector<std::string> ScanContext::producersOf(const std::string& key) const {
    std::vector<std::string> keys;
    const auto entry = paths.find(key);
    if (entry == paths.end() || entry->second.firstProducer == kNoProducer) return keys;
    keys.push_back(emulatorKeys_[entry->second.firstProducer]);
    for (uint32_t number : entry->second.moreProducers) keys.push_back(emulatorKeys_[number]);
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
    const auto [found, inserted] = emulatorNumbers_.try_emplace(key, static_cast<uint32_t>(emulatorKeys_.size()));
    if (inserted) emulatorKeys_.push_back(key);
    return found->second;
}

}  // namespace qn::scanner
