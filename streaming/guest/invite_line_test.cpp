#include "streaming/guest/invite_line.h"

#include <gtest/gtest.h>

namespace qn::guest {
namespace {

TEST(InviteLine, LinesAsPlayersPasteThem) {
    struct Case {
        std::string line;
        bool valid;
        std::string code, host;
        uint16_t port;
        bool https;
    };
    const Case cases[] = {
        {"QUARN1 ABCD23 https://abc-def.trycloudflare.com", true, "ABCD23", "abc-def.trycloudflare.com", 443, true},
        {"quarn1 abcd23 https://abc-def.trycloudflare.com/", true, "ABCD23", "abc-def.trycloudflare.com", 443, true},
        {"abcd23 https://abc-def.trycloudflare.com", true, "ABCD23", "abc-def.trycloudflare.com", 443, true},
        // The tag and an address alone: the tag is the code.
        {"QUARN1 https://abc-def.trycloudflare.com", true, "QUARN1", "abc-def.trycloudflare.com", 443, true},
        // A link broken by a line break or blanks is joined again; trailing slashes go.
        {"QUARN1 ABCD23 https://abc-\ndef.trycloud flare.com//", true, "ABCD23", "abc-def.trycloudflare.com", 443, true},
        // Soft hyphens, zero-width characters and a byte order mark from a chat program.
        {"\xEF\xBB\xBFQUARN1 AB\xE2\x80\x8B" "CD23 https://abc\xC2\xAD-def.try\xE2\x81\xA0" "cloudflare.com", true,
         "ABCD23", "abc-def.trycloudflare.com", 443, true},
        // No-break and ideographic spaces end tokens too.
        {"QUARN1\xC2\xA0" "ABCD23\xE3\x80\x80http://127.0.0.1:8787", true, "ABCD23", "127.0.0.1", 8787, false},
        {"QUARN1 ABCD23 HTTP://Relay.Example:80/path?x=1", true, "ABCD23", "Relay.Example", 80, false},
        {"QUARN1 ABCD23 https://user:secret@relay.example:8443", true, "ABCD23", "relay.example", 8443, true},
        // Too few tokens, no address where it should start, unusable addresses.
        {"http://192.168.1.20", false, "", "", 0, false},
        {"QUARN1", false, "", "", 0, false},
        {"quarn1 abc", false, "", "", 0, false},
        {"QUARN1 ABCD23 relay.example https://relay.example", false, "", "", 0, false},
        {"QUARN1 ABCD23 ftp://relay.example", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://relay.example:0", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://relay.example:65536", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://relay.example:8a", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://[::1]:8787", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://relay%2eexample", false, "", "", 0, false},
        {"QUARN1 ABCD23 https://" + std::string(256, 'a'), false, "", "", 0, false},
    };
    for (const Case& c : cases) {
        const auto invite = parseInviteLine(c.line);
        ASSERT_EQ(invite.has_value(), c.valid) << c.line;
        if (!invite) continue;
        EXPECT_EQ(invite->code, c.code) << c.line;
        EXPECT_EQ(invite->host, c.host) << c.line;
        EXPECT_EQ(invite->port, c.port) << c.line;
        EXPECT_EQ(invite->https, c.https) << c.line;
    }
}

TEST(InviteLine, WhatCountsAsAnInviteAndHowPastesBecomeOneLine) {
    EXPECT_TRUE(looksLikeInviteLine("quarn1 x"));
    EXPECT_TRUE(looksLikeInviteLine("http://192.168.1.20"));
    EXPECT_FALSE(looksLikeInviteLine("192.168.1.20"));
    EXPECT_FALSE(looksLikeInviteLine("quarn-pc.local"));
    EXPECT_EQ(pastedAsOneLine("QUARN1 ABCD23\r\nhttps://a\tb\n"), "QUARN1 ABCD23  https://a b ");
    EXPECT_EQ(inviteTokens("  a \xE2\x80\x8D  b\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(inviteTokens("\xE2\x80\x8B"), std::vector<std::string>{});
    // A broken sequence is kept as it stands, never read past.
    EXPECT_EQ(inviteTokens("a\xE2\x80 b"), (std::vector<std::string>{"a\xE2\x80", "b"}));
}

}  // namespace
}  // namespace qn::guest
