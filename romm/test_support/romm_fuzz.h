/*
 * Throws random input at the readers and the matcher and records the properties that break.
 * runFor() alternates twenty reader rounds with one matcher round until the deadline passes or
 * five failures are stored. A reader round turns a random JSON tree into text, parses it and
 * checks what the platform and ROM page readers make of it. A matcher round builds an index over
 * random ROMs and compares two ways of querying it. The rounds share one seeded generator and one
 * report, so a seed fixes the sequence of inputs on a given build, while the time budget decides
 * how far along it a run gets.
 */
#pragma once
// Test support: random input for the RomM client's readers and matcher, run until a deadline.
// The platform and ROM readers get random JSON (well-formed trees with the members they read,
// of random types and values, some mangled into broken text, some nested very deep); the
// matcher gets random ROM lists and local names from a small vocabulary of titles, tags, discs,
// numerals and stray characters, and its indexed lookups must agree with the rule walking every
// entry. Used by a short test run and by the longer run of the benchmarks.
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/text.h"
#include "romm/connection.h"
#include "romm/file_matching.h"
#include "romm/rom_filter.h"
#include "romm/server_api.h"

namespace qn::test::romm_fuzz {

struct Report {
    long jsonInputs = 0;
    long matchQueries = 0;
    std::vector<std::string> failures;  // the first few broken properties, with their input
};

class Fuzzer {
public:
    explicit Fuzzer(uint32_t seed) : random_(seed) {}

    // Runs both fuzzers in turns until the time is up.
    Report runFor(std::chrono::milliseconds budget) {
        // The steady clock keeps the deadline fixed when the system time is changed.
        const auto end = std::chrono::steady_clock::now() + budget;
        // The deadline is looked at between turns, so a turn that has begun is finished and a run
        // can last a little longer than its budget.
        while (std::chrono::steady_clock::now() < end && report_.failures.size() < 5) {
            for (int i = 0; i < 20; ++i) readers();
            matcher();
        }
        // The report is not reset between calls: counts add up, and once five failures are stored
        // a further call returns at once.
        return report_;
    }

private:
    // Both bounds are inclusive, so below(4) gives 0 to 3. n must be at least 1, since 0 would put
    // the upper bound under the lower one, which the distribution does not allow.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    void fail(const std::string& what, const std::string& input) {
        // The cap is repeated here because one round can report many failures before runFor()
        // looks at the count again. Input is cut to 400 bytes to keep a deep or long text readable
        // in the report.
        if (report_.failures.size() < 5) report_.failures.push_back(what + " for input: " + input.substr(0, 400));
    }

    std::string randomText() {
        // Multi-byte characters stand as whole UTF-8 sequences because dump() throws on invalid
        // UTF-8. The piece with a doubled backslash is six plain characters, not a NUL.
        static const char* const pieces[] = {"", "Zelda", "//cdn.example/a.png", "/assets/x.png", "http://h/x",
                                             "HTTPS://h/y", "javascript:x", "file:///etc/passwd", "roms/a b.sfc",
                                             ".hidden", "Disc 2", "\xC3\xA9", "\xE2\x80\x99", " ", "a/../b",
                                             "\\u0000", "thumbs.db", "v12", "II", "(USA)", "[!]", "0", "-1"};
        std::string text;
        // Counts down through zero, so a draw of 2 joins three pieces and the text has one to four
        // of them.
        for (int n = below(4); n >= 0; --n) text += pieces[below(sizeof pieces / sizeof *pieces)];
        return text;
    }

    nlohmann::json randomScalar() {
        switch (below(9)) {
            case 0: return nullptr;
            case 1: return chance(50);
            case 2: return below(2000) - 1000;
            // Gives 2^31, 2^32 or 2^33; the smallest is already one more than an int32_t holds.
            case 3: return static_cast<int64_t>(1) << (31 + below(3));
            // These values are too large for int64_t, so a reader that assumes signed numbers
            // meets them too.
            case 4: return UINT64_MAX - static_cast<uint64_t>(below(3));
            // One below the smallest int32_t.
            case 5: return -static_cast<int64_t>(2147483649LL);
            case 6: return below(100) / 7.0;
            // Two of the nine draws, 7 and 8, end here, so text comes up twice as often as another
            // kind.
            default: return randomText();
        }
    }

    nlohmann::json randomValue(int depth) {
        // The depth limit ends the recursion: past depth 3 the result is a scalar. Up to there
        // about 60% are scalars, 12% arrays and 28% objects.
        if (depth > 3 || chance(60)) return randomScalar();
        if (chance(30)) {
            nlohmann::json array = nlohmann::json::array();
            for (int n = below(4); n > 0; --n) array.push_back(randomValue(depth + 1));
            return array;
        }
        return randomObject(depth + 1);
    }

    // An object with members the readers look at, of random types, and a few others.
    nlohmann::json randomObject(int depth) {
        static const char* const keys[] = {"id", "name", "custom_name", "display_name", "fs_slug", "slug",
                                           "rom_count", "fs_name", "fs_name_no_tags", "url_cover", "path_cover_large",
                                           "full_path", "fs_path", "has_multiple_files", "multi", "platform_id",
                                           "platform_fs_slug", "platform_slug", "items", "total", "SYSTEM", "x"};
        nlohmann::json object = nlohmann::json::object();
        for (int n = below(10); n > 0; --n) {
            // A key drawn twice overwrites its earlier value, so an object can have fewer members
            // than the loop has turns.
            const std::string key = keys[below(sizeof keys / sizeof *keys)];
            if (key == "id" || key == "platform_id") {
                // Small ids come from the same 0 to 49 that readers() draws its platform from, so
                // entries match it now and then; the rest test ids of a wrong type or size.
                object[key] = chance(70) ? nlohmann::json(below(50)) : randomScalar();
            } else if (key == "items" && depth < 3) {
                // One time in five the list is an object with numbered keys instead, which
                // iterates much like an array but is the wrong shape.
                nlohmann::json items = chance(80) ? nlohmann::json::array() : nlohmann::json::object();
                for (int i = below(6); i > 0; --i) {
                    if (items.is_array()) {
                        items.push_back(randomObject(depth + 1));
                    } else {
                        items[std::to_string(i)] = randomObject(depth + 1);
                    }
                }
                object[key] = items;
            } else {
                object[key] = randomValue(depth);
            }
        }
        return object;
    }

    std::string randomJsonText() {
        if (chance(1)) {
            // Deep nesting must neither overflow the stack nor hang.
            const int depth = 1000 + below(100000);
            return std::string(depth, '[') + (chance(50) ? std::string(depth, ']') : "");
        }
        // Both top-level shapes are made, a bare list and an object that may carry "items".
        nlohmann::json value = chance(50) ? nlohmann::json::array() : randomObject(0);
        if (value.is_array()) {
            for (int n = below(8); n > 0; --n) value.push_back(chance(85) ? randomObject(1) : randomValue(1));
        }
        std::string text = value.dump();
        if (chance(25) && !text.empty()) {
            // Broken text: cut short, a byte changed, stray bytes.
            switch (below(3)) {
                // The new length is under the old one, so a six-byte text keeps 0 to 5 bytes and
                // loses at least one.
                case 0: text.resize(below(static_cast<int>(text.size()))); break;
                case 1: text[below(static_cast<int>(text.size()))] = static_cast<char>(below(256)); break;
                default: text.insert(below(static_cast<int>(text.size())), 1, static_cast<char>(0x80 + below(128)));
            }
        }
        return text;
    }

    void readers() {
        const std::string text = randomJsonText();
        ++report_.jsonInputs;
        nlohmann::json answer;
        // RommError is the accepted way to refuse bad text. Another exception type is not caught
        // here and leaves runFor(), so it cannot pass for a refusal.
        try {
            answer = romm::parseBody(text);
        } catch (const romm::RommError&) {
            return;
        }
        const int32_t platformId = below(50);
        try {
            const std::vector<romm::Platform> platforms = romm::readPlatforms(answer);
            for (std::size_t i = 0; i < platforms.size(); ++i) {
                if (platforms[i].name.empty() || platforms[i].slug.empty()) fail("platform without name or slug", text);
                // Comparing neighbours is enough to prove the whole list sorted; equal names are
                // allowed.
                if (i > 0 && naturalCompare(platforms[i - 1].name, platforms[i].name) > 0) fail("platforms unsorted", text);
            }
        } catch (const romm::RommError&) {
        }
        // A separate try block, so an answer refused as a platform list is still given to the page
        // reader.
        try {
            const romm::RomPage page = romm::readRomPage(answer, platformId, "http://romm.local");
            if (page.roms.size() > page.count || page.roms.size() > page.ids.size()) fail("ROM counts", text);
            for (const romm::Rom& rom : page.roms) {
                if (rom.fileName.empty() || rom.name.empty() || rom.fileNameNoTags.empty() || rom.fullPath.empty() ||
                    rom.platformSlug.empty()) {
                    fail("ROM with an empty field", text);
                }
                const std::string scheme = toLower(rom.coverUrl.substr(0, 8));
                if (!rom.coverUrl.empty() && !startsWith(scheme, "http://") && !startsWith(scheme, "https://")) {
                    fail("cover that is no web address", text);
                }
                // A ROM that carries no platform id passes; one that names a different platform
                // does not.
                if (rom.platformId && *rom.platformId != platformId) fail("ROM of another platform", text);
                if (startsWith(rom.fileName, ".") && romm::isGameRom(rom, {})) fail("hidden file counted", text);
            }
        } catch (const romm::RommError&) {
        }
    }

    std::string randomName() {
        static const char* const words[] = {"Super", "Mario", "World", "Crash", "Bandicoot", "Final", "Fantasy",
                                            "Zelda", "Link", "Sonic", "Adventure", "Knuckles", "Chaotix", "the",
                                            "of", "Pok\xC3\xA9mon", "Red", "Tetris", "Myst", "Doom", "Eternal"};
        static const char* const extras[] = {"", " 2", " 3", " II", " VII", " v12", " (USA)", " (Europe)",
                                             " (Disc 1)", " (Disc 2)", " (CD02)", " [!]", " - Remix", "&", "'s",
                                             "  ", ".", "\t", " Deluxe"};
        static const char* const extensions[] = {"", ".sfc", ".chd", ".zip", ".bin", ".ISO", ".txt"};
        std::string name;
        // The counts 21, 19 and 7 below are the lengths of the three tables and must change with
        // them: too small leaves entries undrawn, too large reads past the end.
        for (int n = below(4); n >= 0; --n) name += std::string(name.empty() ? "" : " ") + words[below(21)];
        for (int n = below(3); n > 0; --n) name += extras[below(19)];
        // Adds one printable ASCII character, 0x20 to 0x7E.
        if (chance(5)) name += static_cast<char>(0x20 + below(95));
        return name + extensions[below(7)];
    }

    void matcher() {
        // Zero to 29 entries, so the empty list is tried as well.
        std::vector<romm::Rom> roms(below(30));
        for (std::size_t i = 0; i < roms.size(); ++i) {
            roms[i].id = static_cast<int32_t>(i);
            roms[i].fileName = randomName();
            // Half the time the name repeats the file name, otherwise the two are unrelated.
            roms[i].name = chance(50) ? randomName() : roms[i].fileName;
            roms[i].fileNameNoTags = chance(50) ? randomName() : roms[i].fileName;
        }
        const romm::RomIndex index = romm::buildRomIndex(roms);
        for (int q = 0; q < 10; ++q) {
            const std::string local = randomName();
            const std::vector<std::string> others = {chance(50) ? randomName() : "", chance(30) ? randomName() : ""};
            ++report_.matchQueries;
            const std::vector<const romm::Rom*> fast = romm::matchRoms(index, local, others);
            const std::vector<const romm::Rom*> walked = romm::detail::matchRomsByWalking(index, local, others);
            // Compares pointers in order: the same ROMs in another order, or a different entry
            // with equal text, count as a difference. Both calls use the same index, which makes
            // the pointers comparable.
            if (fast != walked) {
                std::string input = local + " | " + others[0] + " | " + others[1] + " against";
                for (const romm::Rom& rom : roms) input += " [" + rom.name + "/" + rom.fileName + "/" + rom.fileNameNoTags + "]";
                fail("indexed and walked matching differ", input);
            }
            for (std::size_t i = 0; i < fast.size(); ++i) {
                for (std::size_t j = 0; j < i; ++j) {
                    if (fast[i] == fast[j]) fail("a ROM matched twice", local);
                }
            }
        }
    }

    // The order of draws is part of what a seed means; adding a draw changes the inputs after it.
    std::mt19937 random_;
    Report report_;
};

}  // namespace qn::test::romm_fuzz
