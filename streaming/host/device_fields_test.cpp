/*
 * Pins down the id and name rules with tables of raw byte strings, then checks the properties of
 * masked ids. Each table row is independent, and a failing row prints its input, so a new rule
 * needs only a new row.
 */
#include "streaming/host/device_fields.h"

#include <gtest/gtest.h>

namespace qn::host {
namespace {

TEST(DeviceFields, AcceptableIds) {
    struct Case {
        std::string id;
        bool acceptable;
    };
    // The 128 and 129 byte rows bracket the size limit. In the malformed rows, C3 lacks its second
    // byte, C0 AF would spell 0x2F in two bytes, and ED A0 80 would decode to U+D800.
    const std::vector<Case> cases = {
        {"computer-0123456789abcdef", true},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", true},
        {"téléphone 📱", true},
        {"", true},  // callers answer "deviceId required"
        {std::string(128, 'a'), true},
        {std::string(129, 'a'), false},
        {"tab\there", false},
        {"line\nbreak", false},
        {"nul" + std::string(1, '\0'), false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},  // U+0085, a C1 control
        {"bad\xff", false},
        {"cut\xc3", false},
        {"overlong\xc0\xaf", false},
        {"surrogate\xed\xa0\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(acceptableDeviceId(c.id), c.acceptable) << c.id;
}

TEST(DeviceFields, NamesAreCleanedNotRefused) {
    struct Case {
        std::string name;
        std::string cleaned;
    };
    const std::vector<Case> cases = {
        {"Ana's phone", "Ana's phone"},
        {"two\r\nlines\tand a tab", "twolinesand a tab"},
        {"bad \xff byte", "bad \xef\xbf\xbd byte"},
        {std::string(200, 'n'), std::string(128, 'n')},
        {std::string(130, '\t') + "x", "x"},  // characters removed do not count
    };
    for (const Case& c : cases) EXPECT_EQ(cleanDeviceName(c.name), c.cleaned) << c.name;
    // 128 characters, not bytes: a name in a script of two-byte letters keeps all 128 of them.
    std::string greek;
    for (int i = 0; i < 130; ++i) greek += "λ";
    // Of the 130 letters two are cut, and the remaining 128 take two bytes each, hence 256.
    EXPECT_EQ(cleanDeviceName(greek).size(), 256u);
}

TEST(DeviceFields, StandInsArePerSaltAndStable) {
    std::string a = maskedDeviceId("salt-1", "phone-1");
    // Five characters of "peer-" plus 12 hex digits.
    EXPECT_EQ(a.size(), 17u);
    EXPECT_EQ(a.rfind("peer-", 0), 0u);
    EXPECT_EQ(a, maskedDeviceId("salt-1", "phone-1"));
    EXPECT_NE(a, maskedDeviceId("salt-2", "phone-1"));
    EXPECT_NE(a, maskedDeviceId("salt-1", "phone-2"));
}

}  // namespace
}  // namespace qn::host
