/*
 * Checks the download rules with tables of inputs and expected results, without a server or a
 * disk. The rows sit on both sides of each limit: the 64-bit range, the 64 MiB headroom, the
 * change from MB to GB and the 255-byte name. Free space comes from a map, so the folder choice is
 * the same on every machine.
 */
#include "romm/download_rules.h"

#include <gtest/gtest.h>

#include <map>

#include <nlohmann/json.hpp>

namespace qn::romm {
namespace {

using nlohmann::json;

TEST(RommDownloadRules, SizeIsANonNegativeNumberThatFitsSixtyFourBits) {
    struct Case {
        json answer;
        std::optional<int64_t> size;
    };
    // The literal's type picks the branch in romSize(): plain integers are stored signed, the ull
    // one unsigned, 2047.9 and 1e300 as doubles. A number in quotes is a string and gives none.
    const Case cases[] = {
        {{{"fs_size_bytes", 1610612736}}, 1610612736},
        {{{"fs_size_bytes", 0}}, 0},
        {{{"fs_size_bytes", 2047.9}}, 2047},
        {{{"fs_size_bytes", -1}}, std::nullopt},
        {{{"fs_size_bytes", -0.5}}, std::nullopt},
        {{{"fs_size_bytes", 18446744073709551615ull}}, std::nullopt},
        {{{"fs_size_bytes", 1e300}}, std::nullopt},
        {{{"fs_size_bytes", "1024"}}, std::nullopt},
        {{{"fs_size_bytes", nullptr}}, std::nullopt},
        {{{"name", "x"}}, std::nullopt},
        {json::array({1}), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(romSize(c.answer), c.size) << c.answer.dump();
}

TEST(RommDownloadRules, CandidatesKeepSixtyFourMebibytesOfHeadroom) {
    const int64_t size = 1000000;
    // With 67108864 bytes as headroom, /a is one byte short and /b just fits. /d has less than the
    // ROM itself, where a bare unsigned subtraction would wrap and let it in.
    const std::map<std::string, std::optional<uint64_t>> free = {
        {"/a", size + 67108863}, {"/b", size + 67108864}, {"/c", std::nullopt}, {"/d", 10}};
    const FreeSpaceReader reader = [&](const std::string& folder) { return free.at(folder); };
    const std::vector<std::string> all = {"/a", "/b", "/c", "/d"};
    EXPECT_EQ(candidateFolders(all, size, reader), (std::vector<std::string>{"/b", "/c"}));
    EXPECT_EQ(candidateFolders(all, std::nullopt, reader), all) << "without a size every folder may take it";
}

TEST(RommDownloadRules, StorageMessage) {
    struct Case {
        std::optional<int64_t> size;
        size_t folders;
        const char* text;
    };
    const char* tail = " enough free space. Free up space or add a game folder on another drive (Emulators, Edit...).";
    // 1073741823 / 1048576 is just under 1024 and is rounded up to it.
    const Case cases[] = {
        {1073741823, 1, "Not enough storage to download this game (needs 1024 MB). Its game folder doesn't have"},
        {1073741824, 1, "Not enough storage to download this game (needs 1.0 GB). Its game folder doesn't have"},
        {1610612736, 2, "Not enough storage to download this game (needs 1.5 GB). None of its 2 game folders has"},
        {std::nullopt, 3, "Not enough storage to download this game. None of its 3 game folders has"},
    };
    for (const Case& c : cases) EXPECT_EQ(storageMessage(c.size, c.folders), std::string(c.text) + tail);
}

TEST(RommDownloadRules, UsableFileNames) {
    struct Case {
        std::string name;
        bool usable;
    };
    // The limit counts bytes, not characters. The name with a NUL needs its explicit length of 8,
    // or the string would end at "nul" and be usable.
    const Case cases[] = {
        {"Zelda (USA).nes", true},
        {"Pok\xC3\xA9mon.gb", true},
        {"..hidden", true},
        {"back\\slash", true},
        {std::string(255, 'a'), true},
        {std::string(256, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"dir/file", false},
        {"/abs", false},
        {std::string("nul\0byte", 8), false},
        {"line\nbreak", false},
        {"tab\tname", false},
        {"del\x7F", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isUsableRomFileName(c.name), c.usable) << c.name;
}

}  // namespace
}  // namespace qn::romm
