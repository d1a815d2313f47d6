#include "streaming/guest/json_text.h"

#include <gtest/gtest.h>

namespace qn::guest {
namespace {

TEST(GuestJsonText, Escapes) {
    struct Case {
        std::string in, url, json;
    };
    const Case cases[] = {
        {"a b/c", "a%20b%2Fc", "a b/c"},
        {"\xC3\xA9", "%C3%A9", "\xC3\xA9"},
        {"Az09-._~", "Az09-._~", "Az09-._~"},
        {"Name\nWith \"quote\" \\", "Name%0AWith%20%22quote%22%20%5C", "NameWith \\\"quote\\\" \\\\"},
        {"a&b#c", "a%26b%23c", "a&b#c"},
        {std::string("x\0\x1Fy", 4), "x%00%1Fy", "xy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(urlEscape(c.in), c.url) << c.in;
        EXPECT_EQ(escapeJson(c.in), c.json) << c.in;
    }
}

TEST(GuestJsonText, IntegerReader) {
    struct Case {
        std::string json;
        std::string key;
        int fallback;
        int expected;
    };
    const Case cases[] = {
        {R"({"seat": 3})", "seat", 2, 3},
        {R"({"seat" : 3})", "seat", 2, 2},       // a blank before the colon: not found
        {R"({"seat":"4"})", "seat", 2, 0},       // a string value reads as no digits
        {R"({"seat":	-12,"x":1})", "seat", 2, -12},
        {R"({"a":{"seat":5},"seat":6})", "seat", 2, 5},  // the first occurrence, nested or not
        {R"({"bitrate":99999999999999})", "bitrate", 0, 2147483647},
        {R"({"bitrate":-99999999999999})", "bitrate", 0, -2147483647 - 1},
        {R"({"seat":)", "seat", 2, 0},
        {"", "seat", 2, 2},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonInt(c.json, c.key, c.fallback), c.expected) << c.json;
}

TEST(GuestJsonText, StringReader) {
    struct Case {
        std::string json;
        std::string key;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"ok":true,"session":{"sessionId":"ABC-1"}})", "sessionId", "ABC-1"},
        {R"({"status" : : "paired"})", "status", "paired"},
        {R"({"error":null})", "error", ""},
        {R"({"type":"error","error":"full"})", "error", ""},  // the first "error" is a value, then a comma
        {R"({"error":"full","type":"error"})", "error", "full"},
        {R"({"name":"a\"b"})", "name", "a\\"},  // no escape processing
        {R"({"open":"runs to the end)", "open", "runs to the end"},
        {R"({"key":)", "key", ""},
        {R"({"other":"x"})", "key", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(jsonString(c.json, c.key), c.expected) << c.json;
}

}  // namespace
}  // namespace qn::guest
