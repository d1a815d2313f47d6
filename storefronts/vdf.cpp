#include "storefronts/vdf.h"

#include <cstddef>
#include <string>

namespace qn::storefronts {
namespace {

// Reads the text one token at a time, so skipping a block keeps nothing of it. Tokens carry no
// kind: a quoted "{" reads the same as a brace, as Steam's own reader has it.
class Tokens {
public:
    explicit Tokens(const std::string& text) : text_(text) {}

    // The next token into `token`; false at the end of the text.
    bool next(std::string& token) {
        const size_t n = text_.size();
        while (pos_ < n) {
            const char c = text_[pos_];
            if (c == '"') {
                token.clear();
                ++pos_;
                while (pos_ < n && text_[pos_] != '"') {
                    // An escape keeps the next byte as it is (\n gives "n"); a final backslash stays.
                    if (text_[pos_] == '\\' && pos_ + 1 < n) ++pos_;
                    token += text_[pos_];
                    ++pos_;
                }
                ++pos_;  // the closing quote, when there is one
                return true;
            }
            ++pos_;
            if (c == '{' || c == '}') {
                token.assign(1, c);
                return true;
            }
        }
        return false;
    }

private:
    const std::string& text_;
    size_t pos_ = 0;
};

bool isOpen(const std::string& token) { return token.size() == 1 && token[0] == '{'; }
bool isClose(const std::string& token) { return token.size() == 1 && token[0] == '}'; }

class TreeBuilder {
public:
    explicit TreeBuilder(const std::string& text) : tokens_(text) {}

    // Fills the node from the read position up to and including its closing brace. A block past
    // the depth cap is skipped before anything of it is built.
    void build(VdfNode& node, int depth) {
        std::string key;
        std::string next;
        while (tokens_.next(key)) {
            if (isClose(key)) return;
            if (!tokens_.next(next)) return;  // a key without a value is dropped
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
        std::string token;
        while (tokens_.next(token)) {
            if (isClose(token)) {
                if (--open == 0) return;
                continue;
            }
            if (!tokens_.next(token)) return;
            if (isOpen(token)) ++open;
        }
    }

    Tokens tokens_;
};

}  // namespace

VdfNode parseVdf(const std::string& text) {
    VdfNode root;
    TreeBuilder(text).build(root, 0);
    return root;
}

}  // namespace qn::storefronts
