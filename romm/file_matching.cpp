/*
 * Finds the ROMs that fit a local game by turning names into lookup keys and trying three steps
 * from strict to loose. buildRomIndex works out each ROM's disc and title keys and files them by
 * exact key, title key and word. match runs the steps in turn and hands the hits of each to
 * pickByDisc, whose empty answer lets the next step try. The word-subset step exists as table
 * lookups and as a walk over the entries, passed to match as functions so that both share the
 * rest. Results point into the caller's ROM list.
 */
#include "romm/file_matching.h"

#include <algorithm>
#include <map>

#include "foundation/text.h"
#include "library/scan/titles.h"

namespace qn::romm {
namespace {

using Words = std::vector<std::string>;  // sorted, unique

Words sortedWords(const std::string& key) {
    const std::set<std::string> set = wordSet(key);
    return Words(set.begin(), set.end());
}

bool hasAsciiDigit(const std::string& word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A word the local name may carry beyond the server's title: no number in it, or a version tag
// ("v" and digits). Any other number names another game of a series.
bool harmlessExtraWord(const std::string& word) {
    if (!hasAsciiDigit(word)) return true;
    return word.size() >= 2 && word[0] == 'v' && isAllDigits(word.substr(1));
}

// The extra words when the key's words T lie inside the local words W by the word-subset rule;
// none when T does not qualify.
std::optional<Words> admittedExtras(const Words& t, const Words& w) {
    // A one-word title lies inside many longer names, so two words are the least. Equal sizes are
    // refused because a subset of the same size is the same set; an admitted key therefore leaves
    // at least one extra word.
    if (t.size() < 2 || t.size() >= w.size()) return std::nullopt;
    if (!std::includes(w.begin(), w.end(), t.begin(), t.end())) return std::nullopt;
    Words extras;
    std::set_difference(w.begin(), w.end(), t.begin(), t.end(), std::back_inserter(extras));
    for (const std::string& word : extras) {
        if (!harmlessExtraWord(word)) return std::nullopt;
    }
    return extras;
}

struct Candidate {
    std::size_t entry = 0;
    Words extras;
};

// Entries admitted by one of their title keys, in index order, each at its first admitting key.
std::vector<Candidate> candidatesByWalking(const RomIndex& index, const Words& w) {
    std::vector<Candidate> found;
    for (std::size_t e = 0; e < index.entries.size(); ++e) {
        for (const Words& t : index.entries[e].keyWords) {
            if (std::optional<Words> extras = admittedExtras(t, w)) {
                found.push_back({e, std::move(*extras)});
                break;
            }
        }
    }
    return found;
}

// Gives the same list as candidatesByWalking without visiting every entry. A key lying inside w
// has its rarest word in w too, so looking up each word of w reaches every key that could qualify.
// A key is filed under one word only, so a search meets it once at most.
std::vector<Candidate> candidatesByWord(const RomIndex& index, const Words& w) {
    std::map<std::size_t, std::pair<uint32_t, Words>> best;  // entry -> first admitting key
    for (const std::string& word : w) {
        const auto it = index.byRarestWord.find(word);
        if (it == index.byRarestWord.end()) continue;
        for (const RomIndex::KeyRef& ref : it->second) {
            const auto known = best.find(ref.entry);
            // Words arrive in byte order, not key order, so a later word may bring an earlier key
            // of the same entry. The lower key number wins, as in the walk: key 0 replaces key 1,
            // but not the other way round.
            if (known != best.end() && known->second.first < ref.key) continue;
            if (std::optional<Words> extras = admittedExtras(index.entries[ref.entry].keyWords[ref.key], w)) {
                best[ref.entry] = {ref.key, std::move(*extras)};
            }
        }
    }
    std::vector<Candidate> found;
    // The map is ordered by entry number, which restores the index order that front() and back()
    // in match depend on.
    for (auto& [entry, admitted] : best) found.push_back({entry, std::move(admitted.second)});
    return found;
}

// Whether an entry of another title than `title` has a key holding every extra word: the extra
// words then name that game rather than decorate this one.
bool extrasNameAnotherTitleByWalking(const RomIndex& index, const Words& extras, const std::string& title) {
    for (const RomIndex::Entry& entry : index.entries) {
        // The first title key stands for the title, so other entries sharing it, such as further
        // discs, do not count as another game.
        if (entry.titleKeys.empty() || entry.titleKeys.front() == title) continue;
        for (const Words& t : entry.keyWords) {
            if (std::includes(t.begin(), t.end(), extras.begin(), extras.end())) return true;
        }
    }
    return false;
}

// Answers as the walk does, but from byWord. A key holding all the extra words is listed under
// each of them, so checking the shortest of those lists is enough.
bool extrasNameAnotherTitleByWord(const RomIndex& index, const Words& extras, const std::string& title) {
    const std::vector<RomIndex::KeyRef>* shortest = nullptr;
    for (const std::string& word : extras) {
        const auto it = index.byWord.find(word);
        if (it == index.byWord.end()) return false;  // no key holds this word at all
        if (!shortest || it->second.size() < shortest->size()) shortest = &it->second;
    }
    if (!shortest) return false;
    for (const RomIndex::KeyRef& ref : *shortest) {
        const RomIndex::Entry& entry = index.entries[ref.entry];
        if (entry.titleKeys.front() == title) continue;
        const Words& t = entry.keyWords[ref.key];
        if (std::includes(t.begin(), t.end(), extras.begin(), extras.end())) return true;
    }
    return false;
}

template <class FindCandidates, class ExtrasNameAnother>
std::vector<const Rom*> match(const RomIndex& index, const std::string& localFileName,
                              const std::vector<std::string>& otherNames, FindCandidates findCandidates,
                              ExtrasNameAnother extrasNameAnother) {
    std::optional<int32_t> disc = titles::rommDiscNumber(localFileName);
    for (std::size_t i = 0; !disc && i < otherNames.size(); ++i) disc = titles::rommDiscNumber(otherNames[i]);

    if (const auto it = index.byExactKey.find(titles::exactKey(localFileName)); it != index.byExactKey.end()) {
        std::vector<const Rom*> picked = pickByDisc(index, it->second, disc);
        // An empty pick means that every hit carries a disc other than the local one; the title
        // keys may still find a ROM without a disc.
        if (!picked.empty()) return picked;
    }

    std::vector<std::string> keys;
    auto addKey = [&](const std::string& name) {
        std::string key = titles::titleKey(name);
        // The file name's key stays first, because the first key that yields a pick decides the
        // result; a repeated key would only repeat the same searches.
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    };
    addKey(localFileName);
    for (const std::string& name : otherNames) addKey(name);
    if (keys.empty()) return {};

    for (const std::string& key : keys) {
        const auto it = index.byTitleKey.find(key);
        if (it == index.byTitleKey.end()) continue;
        std::vector<const Rom*> picked = pickByDisc(index, it->second, disc);
        if (!picked.empty()) return picked;
    }

    for (const std::string& key : keys) {
        const Words w = sortedWords(key);
        const std::vector<Candidate> candidates = findCandidates(index, w);
        if (candidates.empty()) continue;
        const std::string& title = index.entries[candidates.front().entry].titleKeys.front();
        const bool oneTitle = std::all_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
            return index.entries[c.entry].titleKeys.front() == title;
        });
        // "Sonic Adventure Knuckles Chaotix" holds both "Sonic Adventure" and "Knuckles Chaotix";
        // with two titles inside, neither is chosen and the next key is tried.
        if (!oneTitle) continue;
        // Both finders list candidates in index order, so back() is the same entry whichever was
        // passed in. "Sonic Adventure Knuckles" leaves the extra word "knuckles" over "Sonic
        // Adventure"; if "Knuckles Chaotix" is also listed, this key is given up.
        if (extrasNameAnother(index, candidates.back().extras, title)) continue;
        std::vector<std::size_t> numbers;
        for (const Candidate& c : candidates) numbers.push_back(c.entry);
        std::vector<const Rom*> picked = pickByDisc(index, numbers, disc);
        if (!picked.empty()) return picked;
    }
    return {};
}

}  // namespace

std::set<std::string> wordSet(const std::string& text) {
    const std::vector<std::string> pieces = split(text, ' ', false);
    return std::set<std::string>(pieces.begin(), pieces.end());
}

RomIndex buildRomIndex(const std::vector<Rom>& roms) {
    RomIndex index;
    index.entries.reserve(roms.size());
    for (const Rom& rom : roms) {
        RomIndex::Entry entry;
        entry.rom = &rom;
        entry.disc = titles::rommDiscNumber(rom.fileName);
        if (!entry.disc) entry.disc = titles::rommDiscNumber(rom.name);
        // The order matters: the first non-empty key becomes titleKeys.front(), which match treats
        // as the entry's title.
        for (const std::string* name : {&rom.name, &rom.fileNameNoTags, &rom.fileName}) {
            std::string key = titles::titleKey(*name);
            if (key.empty() || std::find(entry.titleKeys.begin(), entry.titleKeys.end(), key) != entry.titleKeys.end()) {
                continue;
            }
            // Pushed together with the title key so that one position means the same key in both
            // vectors, as KeyRef::key relies on. The words must be taken before the key is moved
            // away.
            entry.keyWords.push_back(sortedWords(key));
            entry.titleKeys.push_back(std::move(key));
        }
        index.entries.push_back(std::move(entry));
    }
    for (std::size_t e = 0; e < index.entries.size(); ++e) {
        const RomIndex::Entry& entry = index.entries[e];
        index.byExactKey[titles::exactKey(entry.rom->fileName)].push_back(e);
        for (std::size_t k = 0; k < entry.titleKeys.size(); ++k) {
            index.byTitleKey[entry.titleKeys[k]].push_back(e);
            for (const std::string& word : entry.keyWords[k]) {
                index.byWord[word].push_back({static_cast<uint32_t>(e), static_cast<uint32_t>(k)});
            }
        }
    }
    // Needs its own pass: the length of a word's list in byWord is its frequency, and that is
    // final only once every entry has been filed.
    for (std::size_t e = 0; e < index.entries.size(); ++e) {
        const RomIndex::Entry& entry = index.entries[e];
        for (std::size_t k = 0; k < entry.keyWords.size(); ++k) {
            const Words& words = entry.keyWords[k];
            if (words.size() < 2) continue;  // never admitted by the word-subset rule
            const std::string* rarest = &words.front();
            for (const std::string& word : words) {
                // If "metal" is in 5 keys, "slug" in 2 and "x" in 2, the key goes under "slug":
                // the strict comparison leaves a tie with the word first in byte order.
                if (index.byWord[word].size() < index.byWord[*rarest].size()) rarest = &word;
            }
            index.byRarestWord[*rarest].push_back({static_cast<uint32_t>(e), static_cast<uint32_t>(k)});
        }
    }
    return index;
}

std::vector<const Rom*> pickByDisc(const RomIndex& index, const std::vector<std::size_t>& indices,
                                   std::optional<int32_t> disc) {
    std::vector<std::size_t> candidates;
    for (std::size_t i : indices) {
        // Drops repeats and out-of-range numbers but keeps the given order, which decides among
        // ROMs of the same disc.
        if (i < index.entries.size() && std::find(candidates.begin(), candidates.end(), i) == candidates.end()) {
            candidates.push_back(i);
        }
    }
    std::vector<const Rom*> noDisc;
    for (std::size_t i : candidates) {
        if (!index.entries[i].disc) noDisc.push_back(index.entries[i].rom);
    }
    if (disc) {
        for (std::size_t i : candidates) {
            if (index.entries[i].disc == disc) return {index.entries[i].rom};
        }
        // For local disc 3 against discs 1 and 2 and one ROM without a disc, that last ROM is
        // returned; without it the list is empty and match goes on.
        return noDisc;
    }
    if (!noDisc.empty()) return noDisc;
    // With noDisc empty every candidate has a disc, so the dereference is valid. The stable sort
    // keeps the given order within one disc.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return *index.entries[a].disc < *index.entries[b].disc; });
    std::vector<const Rom*> all;
    for (std::size_t i : candidates) all.push_back(index.entries[i].rom);
    return all;
}

std::vector<const Rom*> matchRoms(const RomIndex& index, const std::string& localFileName,
                                  const std::vector<std::string>& otherNames) {
    return match(index, localFileName, otherNames, candidatesByWord, extrasNameAnotherTitleByWord);
}

std::vector<int32_t> matchFileNames(const std::vector<std::string>& serverFileNames, const std::string& localFileName) {
    std::vector<Rom> roms;
    roms.reserve(serverFileNames.size());
    for (std::size_t i = 0; i < serverFileNames.size(); ++i) {
        Rom rom;
        rom.id = static_cast<int32_t>(i);
        rom.fileName = serverFileNames[i];
        rom.name = titles::strippingExtension(rom.fileName);
        rom.fileNameNoTags = titles::searchQueryFromStem(rom.name);
        roms.push_back(std::move(rom));
    }
    // Built only once roms is complete: the index keeps pointers to its elements, and adding more
    // could move them.
    const RomIndex index = buildRomIndex(roms);
    std::vector<int32_t> positions;
    for (const Rom* rom : matchRoms(index, localFileName, {})) positions.push_back(rom->id);
    return positions;
}

namespace detail {

std::vector<const Rom*> matchRomsByWalking(const RomIndex& index, const std::string& localFileName,
                                           const std::vector<std::string>& otherNames) {
    return match(index, localFileName, otherNames, candidatesByWalking, extrasNameAnotherTitleByWalking);
}

}  // namespace detail
}  // namespace qn::romm
