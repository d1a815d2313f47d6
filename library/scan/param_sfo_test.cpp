#include "library/scan/param_sfo.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <string>
#include <vector>

#include "library/scan/fuzz/sfo_samples.h"

namespace qn::scanner {
namespace {

using test::makeSfo;
using test::putSfoU32;

TEST(ParamSfo, ReadsTitleTitleIdAndCategory) {
    const std::string bytes = makeSfo({{"TITLE", std::string("Demon's Souls\0\0\0", 16)}, {"TITLE_ID", "BLUS30443"}});
    const auto values = parseParamSfo(bytes);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->title, "Demon's Souls");
    EXPECT_EQ(values->titleId, "BLUS30443");
    EXPECT_EQ(values->category, "");
}

TEST(ParamSfo, ValuesAreTrimmedAndLaterKeysReplaceEarlierOnes) {
    const auto values = parseParamSfo(makeSfo({{"CATEGORY", "DG"},
                                               {"TITLE", std::string("  Game\0\0\0\0", 10)},
                                               {"CATEGORY", "HG"},
                                               {"VERSION", "01.00"}}));
    ASSERT_TRUE(values);
    EXPECT_EQ(values->title, "Game");
    EXPECT_EQ(values->category, "HG");
}

TEST(ParamSfo, BadFilesGiveNoValue) {
    const std::string good = makeSfo({{"TITLE", "Game"}});
    std::string wrongMagic = good;
    wrongMagic[1] = 'X';
    std::string noEntries = good;
    putSfoU32(noEntries, 16, 0);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"19 bytes", good.substr(0, 19)},
        {"wrong magic", wrongMagic},
        {"entry count 0", noEntries},
        {"only empty values", makeSfo({{"TITLE", ""}, {"TITLE_ID", std::string(4, '\0')}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parseParamSfo(c.bytes));
    }
}

TEST(ParamSfo, HostileOffsetsAndCountsNeverReadOutsideTheFile) {
    const std::string good = makeSfo({{"TITLE", "Game"}, {"TITLE_ID", "BLUS30443"}});
    struct Case {
        const char* name;
        size_t at;  // where a u32 is overwritten
        uint32_t value;
        bool hasValue;
    };
    const Case cases[] = {
        {"count far past the entries", 16, 0xFFFFFFFF, true},
        {"key table past the end", 8, 0xFFFFFFF0, false},
        {"data table past the end", 12, 0xFFFFFFF0, false},
        {"data length past the end", 20 + 4, 0xFFFFFFFF, true},  // the first entry is dropped
        {"data offset wraps", 20 + 12, 0xFFFFFFFF, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        putSfoU32(bytes, c.at, c.value);
        const auto values = parseParamSfo(bytes);
        EXPECT_EQ(values.has_value(), c.hasValue);
        if (values) {
            EXPECT_EQ(values->titleId, "BLUS30443");
        }
    }
    // Every truncation of a good file parses without reading past its end.
    for (size_t size = 0; size <= good.size(); ++size) {
        const std::string cut = good.substr(0, size);
        (void)parseParamSfo(cut);
    }
}

// A crafted megabyte whose 4096 keys run on to the end of the file: the keys are compared in place
// and only the wanted values are copied, so it costs no more memory than the file.
TEST(ParamSfo, RunawayKeysAndValuesCostNoMoreThanTheFile) {
    const std::string crafted = test::sfoWithRunawayKeys();
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_FALSE(parseParamSfo(crafted));
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT((after.ru_maxrss - before.ru_maxrss) / 1024, 16) << "MiB held while reading 1 MiB";

    // A wanted key among them still counts; a value longer than any real one does not.
    std::string withTitle = makeSfo({{"TITLE", "Game"}, {"TITLE_ID", std::string(2000, 'B')}});
    const auto values = parseParamSfo(withTitle);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->title, "Game");
    EXPECT_EQ(values->titleId, "");
}

TEST(ParamSfo, KeyWithoutTerminatorRunsToTheEndOfTheFile) {
    // One entry whose key is the last bytes of the file, with no NUL after it.
    std::string bytes(36, '\0');
    bytes[1] = 'P';
    bytes[2] = 'S';
    bytes[3] = 'F';
    putSfoU32(bytes, 16, 1);
    putSfoU32(bytes, 20 + 4, 4);      // value length
    putSfoU32(bytes, 12, 36);         // data table: "Game" right after the header + entry
    bytes += "Game";
    putSfoU32(bytes, 8, static_cast<uint32_t>(bytes.size()));  // key table: the key comes last
    bytes += "TITLE";
    const auto values = parseParamSfo(bytes);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->title, "Game");
}

TEST(ParamSfo, ReadU32LittleEndianWithinBounds) {
    const std::string bytes("\x01\x02\x03\x04\x05", 5);
    EXPECT_EQ(readU32LE(bytes, 0), 0x04030201u);
    EXPECT_EQ(readU32LE(bytes, 1), 0x05040302u);
    EXPECT_FALSE(readU32LE(bytes, 2));
    EXPECT_FALSE(readU32LE(bytes, static_cast<size_t>(-1)));
}

}  // namespace
}  // namespace qn::scanner
