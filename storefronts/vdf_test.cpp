/*
 * Checks parseVdf by comparing whole trees as text: describe flattens a tree to one line, so a
 * table of inputs can cover escapes, repeated names, stray braces and text that is cut short. A
 * second test feeds very deep nesting, measures the result with depthOf, then walks down to the
 * innermost block that is kept to see that reading resumes at the right level after a skipped one.
 */
#include "storefronts/vdf.h"

#include <gtest/gtest.h>

#include <functional>

namespace qn::storefronts {
namespace {

// A compact picture of a tree: values as k=v, children as k{...}, in map order.
std::string describe(const VdfNode& node) {
    std::string out;
    // Values come before children, so a name used for both shows as "k=v;k{x=1;}". Map order is
    // byte order, which puts "AppId" before "appid".
    for (const auto& [key, value] : node.values) out += key + "=" + value + ";";
    for (const auto& [key, child] : node.children) out += key + "{" + describe(child) + "}";
    return out;
}

int depthOf(const VdfNode& node) {
    // A node without children gives 0, so the root is not counted and a tree filled to the cap
    // gives exactly kVdfMaxDepth. The recursion itself relies on that cap.
    int deepest = 0;
    for (const auto& [key, child] : node.children) deepest = std::max(deepest, 1 + depthOf(child));
    return deepest;
}

TEST(ParseVdf, Cases) {
    struct Case {
        const char* name;
        std::string text;
        std::string tree;
    };
    // In "closing brace as a value" the first "}" follows a key and becomes its value, so "outer"
    // stays open, takes "a" as well, and ends at the second "}".
    const Case cases[] = {
        {"empty", "", ""},
        {"blanks and comments", "  \n\t// a comment\n  unquoted words\n", ""},
        {"manifest", "\"AppState\"\n{\n\t\"appid\"\t\"570\"\n\t\"name\"\t\"Example\"\n}\n", "AppState{appid=570;name=Example;}"},
        {"escapes", R"("path" "D:\\Games\\Steam" "q" "say \"hi\"" "n" "a\nb")", R"(n=anb;path=D:\Games\Steam;q=say "hi";)"},
        {"backslash at the very end stays", "\"k\" \"v\\", "k=v\\;"},
        {"unterminated quote runs to the end", "\"k\" \"open value", "k=open value;"},
        {"second block replaces the first", "\"b\" { \"x\" \"1\" } \"b\" { \"y\" \"2\" }", "b{y=2;}"},
        {"last value wins", "\"k\" \"1\" \"k\" \"2\"", "k=2;"},
        {"key and block of one name", "\"k\" \"v\" \"k\" { \"x\" \"1\" }", "k=v;k{x=1;}"},
        {"closing brace as a value", "\"outer\" { \"k\" } \"a\" \"b\" }", "outer{a=b;k=};}"},
        {"top-level close ends the text", "\"a\" \"b\" } \"c\" \"d\"", "a=b;"},
        {"case matters", "\"appid\" \"1\" \"AppId\" \"2\"", "AppId=2;appid=1;"},
        {"key without value dropped", "\"a\" \"b\" \"lonely\"", "a=b;"},
        {"unbalanced open runs to the end", "\"x\" { \"a\" \"1\" \"y\" { \"b\" \"2\"", "x{a=1;y{b=2;}}"},
        {"conditions and unquoted text skipped", "\"k\" \"v\" [$WIN32] \"k2\" \"v2\"", "k=v;k2=v2;"},
        {"quoted brace acts as a brace", "\"k\" \"{\" \"a\" \"1\" \"}\"", "k{a=1;}"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(parseVdf(c.text)), c.tree) << c.name;
}

TEST(ParseVdf, NestingIsCappedAndTheTextAfterADeepBlockStillCounts) {
    // 100,000 levels would exhaust the stack of a recursive reader or of the tree's release.
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "\"k\" { ";
    const VdfNode flood = parseVdf(deep);
    EXPECT_EQ(depthOf(flood), kVdfMaxDepth);
    // Braces without a key nest too and must stop at the same cap.
    EXPECT_EQ(depthOf(parseVdf(std::string(100000, '{'))), kVdfMaxDepth);

    // A block beyond the cap is skipped whole, by the same rules, and reading goes on after it.
    std::string text;
    for (int i = 0; i < kVdfMaxDepth; ++i) text += "\"k\" { ";
    // The "}" after "x" is a value here as well. Were it read as the end of "too deep", the later
    // braces would close one level too many and "kept" would land in the parent of the innermost
    // block.
    text += "\"too deep\" { \"x\" \"}\" \"inner\" { } } \"kept\" \"yes\" ";
    for (int i = 0; i < kVdfMaxDepth; ++i) text += "} ";
    text += "\"after\" \"1\"";
    const VdfNode root = parseVdf(text);
    const VdfNode* node = &root;
    for (int i = 0; i < kVdfMaxDepth; ++i) {
        // ASSERT stops the test here, since at() below would throw on a missing key.
        ASSERT_EQ(node->children.count("k"), 1u) << i;
        node = &node->children.at("k");
    }
    EXPECT_EQ(describe(*node), "kept=yes;");
    // Reaches the root only if the skipped block left the count of open levels unchanged.
    EXPECT_EQ(root.values.at("after"), "1");
}

}  // namespace
}  // namespace qn::storefronts
