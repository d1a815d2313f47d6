#include "library/scan/param_sfo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qn::scanner {
namespace {

void putU16(std::string& bytes, size_t at, uint32_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void putU32(std::string& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct Entry {
    std::string key;
    std::string value;  // stored as is, data length = its size
};

// Header, index entries, key table, then data table, laid out as the format says.
std::string makeSfo(const std::vector<Entry>& entries) {
    std::string keys;
    std::string data;
    std::string bytes(20 + 16 * entries.size(), '\0');
    const size_t keyTable = bytes.size();
    for (const Entry& e : entries) keys += e.key + '\0';
    const size_t dataTable = keyTable + keys.size();
    size_t keyOffset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 20 + 16 * i;
        putU16(bytes, at, static_cast<uint32_t>(keyOffset));
        putU32(bytes, at + 4, static_cast<uint32_t>(entries[i].value.size()));
        putU32(bytes, at + 8, static_cast<uint32_t>(entries[i].value.size()));
        putU32(bytes, at + 12, static_cast<uint32_t>(data.size()));
        keyOffset += entries[i].key.size() + 1;
        data += entries[i].value;
    }
    bytes[1] = 'P';
    bytes[2] = 'S';
    bytes[3] = 'F';
    putU32(bytes, 8, static_cast<uint32_t>(keyTable));
    putU32(bytes, 12, static_cast<uint32_t>(dataTable));
    putU32(bytes, 16, static_cast<uint32_t>(entries.size()));
    return bytes + keys + data;
}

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
    putU32(noEntries, 16, 0);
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
        putU32(bytes, c.at, c.value);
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

TEST(ParamSfo, KeyWithoutTerminatorRunsToTheEndOfTheFile) {
    // One entry whose key is the last bytes of the file, with no NUL after it.
    std::string bytes(36, '\0');
    bytes[1] = 'P';
    bytes[2] = 'S';
    bytes[3] = 'F';
    putU32(bytes, 16, 1);
    putU32(bytes, 20 + 4, 4);      // value length
    putU32(bytes, 12, 36);         // data table: "Game" right after the header + entry
    bytes += "Game";
    putU32(bytes, 8, static_cast<uint32_t>(bytes.size()));  // key table: the key comes last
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
