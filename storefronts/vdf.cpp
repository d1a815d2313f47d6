#include "storefronts/vdf.h"

#include <cstddef>
#include <vector>

namespace qn::storefronts {
namespace {

// Tokens carry no kind: a quoted "{" reads the same as a brace, as Steam's own reader has it.
std::vector<std::string> tokenize(const std::string& text) {
    std::vector<std::string> tokens;
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            std::string token;
            ++i;
            while (i < n && text[i] != '"') {
                // An escape keeps the next byte as it is (\n gives "n"); a final backslash stays.
                if (text[i] == '\\' && i + 1 < n) ++i;
                token += text[i];
                ++i;
            }
            ++i;  // the closing quote, when there is one
            tokens.push_back(std::move(token));
        } else if (c == '{' || c == '}') {
            tokens.emplace_back(1, c);
            ++i;
        } else {
            ++i;
        }
    }
    return tokens;
}

bool isOpen(const std::string& token) { return token.size() == 1 && token[0] == '{'; }
bool isClose(const std::string& token) { return token.size() == 1 && token[0] == '}'; }

class TreeBuilder {
public:
    explicit TreeBuilder(std::vector<std::string> tokens) : tokens_(std::move(tokens)) {}

    // Fills the node from the read position up to and including its closing brace.
    void build(VdfNode& node, int depth) {
        while (pos_ < tokens_.size()) {
            std::string key = std::move(tokens_[pos_++]);
            if (isClose(key)) return;
            if (pos_ >= tokens_.size()) return;  // a key without a value is dropped
            std::string& next = tokens_[pos_++];
            if (!isOpen(next)) {
                node.values[std::move(key)] = std::move(next);
            } else if (depth < kVdfMaxDepth) {
                VdfNode child;
                build(child, depth + 1);
                node.children[std::move(key)] = std::move(child);
            } else {
                skipBlock();
            }
        }
    }

private:
    // Steps over a block whose opening brace has been read, by the same rules as build() without
    // keeping anything, so the text after it is read at the right level.
    void skipBlock() {
        size_t open = 1;
        while (pos_ < tokens_.size()) {
            const std::string& key = tokens_[pos_++];
            if (isClose(key)) {
                if (--open == 0) return;
                continue;
            }
            if (pos_ >= tokens_.size()) return;
            if (isOpen(tokens_[pos_++])) ++open;
        }
    }

    std::vector<std::string> tokens_;
    size_t pos_ = 0;
};

}  // namespace

VdfNode parseVdf(const std::string& text) {
    VdfNode root;
    TreeBuilder(tokenize(text)).build(root, 0);
    return root;
}

}  // namespace qn::storefronts
