#include "foundation/json_members.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qn {
namespace {

TEST(ParseJson, WholeDocumentsOnly) {
    struct Case {
        std::string text;
        bool parses;
    };
    const Case cases[] = {
        {"", false},          {"{}", true},           {" [1] \n", true},    {"{} {}", false},
        {"1 2", false},       {"// c\n{}", false},    {"{\"a\":1,}", false}, {"\"\\ud800\"", false},
        {"null", true},       {"{\"a\":\xff}", false}, {std::string(100000, '['), false},
    };
    for (const Case& c : cases) EXPECT_EQ(parseJson(c.text).has_value(), c.parses) << c.text.substr(0, 20);
}

// Each reader takes its own type of member and reads every other one as no value.
TEST(JsonMembers, EachReaderTakesOnlyItsOwnType) {
    const nlohmann::json object = nlohmann::json::parse(R"({"text": " 5 ", "five": 5, "negative": -12,
        "float": 1.5, "flag": true, "none": null, "list": [1], "inner": {"a": "b"}, "low": -2147483648,
        "max": 2147483647, "big": 2147483648, "huge": 18446744073709551615})");
    struct Case {
        const char* key;
        std::string string;
        double number;
        std::optional<int32_t> int32;
        std::string text;
    };
    const Case cases[] = {
        {"text", " 5 ", 0, std::nullopt, " 5 "},
        {"five", "", 5, 5, "5"},
        {"negative", "", -12, -12, "-12"},
        {"float", "", 1.5, std::nullopt, ""},
        {"flag", "", 0, std::nullopt, ""},
        {"none", "", 0, std::nullopt, ""},
        {"list", "", 0, std::nullopt, ""},
        {"inner", "", 0, std::nullopt, ""},
        {"low", "", -2147483648.0, INT32_MIN, "-2147483648"},
        {"max", "", 2147483647.0, INT32_MAX, "2147483647"},
        {"big", "", 2147483648.0, std::nullopt, "2147483648"},
        {"huge", "", 18446744073709551615.0, std::nullopt, "18446744073709551615"},
        {"missing", "", 0, std::nullopt, ""},
        {"Text", "", 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stringMember(object, c.key), c.string) << c.key;
        EXPECT_EQ(numberMember(object, c.key), c.number) << c.key;
        EXPECT_EQ(int32Member(object, c.key), c.int32) << c.key;
        EXPECT_EQ(textMember(object, c.key), c.text) << c.key;
    }
    // Not an object: nothing to find.
    for (const nlohmann::json& value : {nlohmann::json::array({"text"}), nlohmann::json("text"), nlohmann::json(),
                                        nlohmann::json(5)}) {
        EXPECT_EQ(findMember(value, "text"), nullptr) << value.dump();
        EXPECT_EQ(stringMember(value, "text"), "");
        EXPECT_EQ(textMember(value, "text"), "");
        EXPECT_EQ(int32Member(value, "text"), std::nullopt);
    }
}

}  // namespace
}  // namespace qn
