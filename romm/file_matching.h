#pragma once
// Which server ROMs a local game file corresponds to, by names only. A local game brings its
// file name and two further names (title, display title); a ROM its name, file name and file
// name without tags. The exact file-name key is tried first, then title keys, then a cautious
// word-subset rule that lets the local name carry extra words (a region, a subtitle) but never an
// extra number; each step prefers the ROM of the same disc. Pure computation: any thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "romm/records.h"

namespace qn::romm {

// Built once over one ROM list and searched many times. Refers to the ROMs of that list: it must
// not outlive the list, and the list must not change meanwhile.
struct RomIndex {
    struct Entry {
        const Rom* rom = nullptr;
        std::optional<int32_t> disc;                     // of the file name, else of the name
        std::vector<std::string> titleKeys;              // of name, fileNameNoTags, fileName; unique
        std::vector<std::vector<std::string>> keyWords;  // each title key's words, sorted, unique
    };
    // One title key of one entry.
    struct KeyRef {
        uint32_t entry = 0;
        uint32_t key = 0;
    };

    std::vector<Entry> entries;  // in list order; the position is the index number
    std::unordered_map<std::string, std::vector<std::size_t>> byExactKey;
    std::unordered_map<std::string, std::vector<std::size_t>> byTitleKey;
    // The word-subset rule looks entries up by word instead of walking them all: every title key
    // under each of its words, and every key of two or more words once more under its least
    // common word (a key can only lie inside a local name that has that word).
    std::unordered_map<std::string, std::vector<KeyRef>> byWord;
    std::unordered_map<std::string, std::vector<KeyRef>> byRarestWord;
};

RomIndex buildRomIndex(const std::vector<Rom>& roms);
// The matching ROMs, best first; empty when none. otherNames are the game's title and display
// title, in that order.
std::vector<const Rom*> matchRoms(const RomIndex& index, const std::string& localFileName,
                                  const std::vector<std::string>& otherNames);
// Of the entries at these index numbers (repeats allowed): with a local disc, the first of that
// disc alone, else those without a disc; without one, those without a disc, else all by disc.
std::vector<const Rom*> pickByDisc(const RomIndex& index, const std::vector<std::size_t>& indices,
                                   std::optional<int32_t> disc);
// The words of a text cut at single blanks, each once, in byte order.
std::set<std::string> wordSet(const std::string& text);
// The positions in serverFileNames that the sync pairs with the local file name, best first.
std::vector<int32_t> matchFileNames(const std::vector<std::string>& serverFileNames, const std::string& localFileName);

namespace detail {
// matchRoms with the word-subset rule walking every entry, as the rule reads; the indexed
// lookups of matchRoms must agree with it.
std::vector<const Rom*> matchRomsByWalking(const RomIndex& index, const std::string& localFileName,
                                           const std::vector<std::string>& otherNames);
}  // namespace detail

}  // namespace qn::romm
