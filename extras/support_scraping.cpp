/*
 * Extracts app cards, store ids and Google Play listings from HTML with regular expressions,
 * without building a document tree. parseAppCards() removes comments, cuts the page at each card's
 * class attribute and searches the slices one by one; parsePlayListing() reads the title first and
 * goes on only when there is one. Text for display passes through decodeEntities(), and where it
 * may hold markup through htmlToText(). The fixed patterns are compiled once and shared, and a
 * search that finds nothing gives an empty string rather than an error.
 */
#include "extras/support_scraping.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cstdint>
#include <memory>
#include <unordered_set>

#include "foundation/encoding.h"
#include "foundation/text.h"

namespace qn::support {
namespace {

// Every pattern works on bytes (Latin-1 mode), so UTF-8 text passes through unchanged and
// nothing depends on the text being valid. RE2 needs no recursion and runs in linear time,
// where a backtracking engine exhausts the stack on a large page. "\s" is spelled out as the
// six ASCII white-space bytes, which is what it means on bytes in the C locale.
#define QN_SPACE "\\t\\n\\v\\f\\r "

RE2::Options bytes(bool caseSensitive = true) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    // Errors are not logged; capture() and metaContent() check ok() and answer with an empty
    // string.
    options.set_log_errors(false);
    options.set_case_sensitive(caseSensitive);
    return options;
}

std::unique_ptr<RE2> compile(const std::string& pattern) { return std::make_unique<RE2>(pattern, bytes()); }

struct Patterns {
    const RE2 card{R"re(class="[^"]*\bapp-card\b)re", bytes()};
    const RE2 heading{R"re(<h3[^>]*>([\s\S]*?)</h3>)re", bytes()};
    // The first character may not be "#", so an in-page anchor is passed over and the next link in
    // the card is taken.
    const RE2 link{R"re(<a[^>]*href="([^"#][^"]*)")re", bytes()};
    const RE2 paragraph{R"re(<p[^>]*>([\s\S]*?)</p>)re", bytes()};
    const RE2 playId{R"re(play\.google\.com/store/apps/details\?id=([A-Za-z0-9._]+))re", bytes()};
    // The excluded quote, white space and "<" keep the match inside one address; a path
    // "/us/app/name/id123" gives "123".
    const RE2 appStoreId{R"re(apps\.apple\.com/[^")re" QN_SPACE R"re(<]*?/?id(\d+))re", bytes()};
    const RE2 description{R"re(data-g-id="description"[^>]*>([\s\S]*?)</div>)re", bytes()};
    const RE2 screenshot{R"re(<img[^>]*alt="Screenshot image"[^>]*>)re", bytes()};
    // Stops at the first white space, so of a list of candidates only the first address is taken,
    // without its size descriptor.
    const RE2 srcset{R"re(srcset="([^)re" QN_SPACE R"re(]+))re", bytes()};
    const RE2 src{R"re(src="([^"]+)")re", bytes()};
    const RE2 rating{R"re(aria-label="Rated ([\d.]+) stars)re", bytes()};
    const RE2 developer{R"re(<a[^>]*href="/store/apps/dev(?:eloper)?\?id=[^"]*"[^>]*>[)re" QN_SPACE
                        R"re(]*<span>([^<]+)</span>)re",
                        bytes()};
    const RE2 lineBreak{R"re(<br[)re" QN_SPACE R"re(]*/?>)re", bytes(false)};
    const RE2 paragraphBreak{R"re(</p>[)re" QN_SPACE R"re(]*<p[^>]*>)re", bytes(false)};
    const RE2 tag{R"re(<[^>]+>)re", bytes()};
};

const Patterns& patterns() {
    static const Patterns compiled;
    return compiled;
}

std::string capture(const std::string& text, const RE2& re) {
    std::string group;
    if (!re.ok() || re.NumberOfCapturingGroups() < 1) return {};
    if (!RE2::PartialMatch(text, re, &group)) return {};
    return group;
}

std::string withoutComments(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    size_t at = 0;
    while (at < html.size()) {
        const size_t open = html.find("<!--", at);
        if (open == std::string::npos) {
            out.append(html, at, std::string::npos);
            break;
        }
        out.append(html, at, open - at);
        // Searched from behind the opener, so "<!-->" is not closed by its own dashes. With no end
        // found, the rest of the page is dropped.
        const size_t close = html.find("-->", open + 4);
        if (close == std::string::npos) break;
        at = close + 3;
    }
    return out;
}

// The leading digits of the text in the base; 0 when there are none. A name is at most ten bytes,
// so the value always fits.
uint64_t leadingNumber(std::string_view digits, int base) {
    uint64_t value = 0;
    for (const char c : digits) {
        const int digit = base == 16 ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        // Stops rather than fails: "65x" is 65, while "x" gives 0, which decodeEntities leaves as
        // plain text.
        if (digit < 0) break;
        value = value * base + digit;
    }
    return value;
}

const char* namedReference(std::string_view name) {
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "nbsp") return " ";
    if (name == "amp") return "&";
    return nullptr;
}

}  // namespace

std::string firstCapture(const std::string& text, const std::string& pattern) {
    const std::unique_ptr<RE2> re = compile(pattern);
    return capture(text, *re);
}

// Makes one pass and does not read decoded output again: "&amp;lt;" becomes "&lt;" and not "<".
std::string decodeEntities(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        // The ";" is looked for only as far as a name may reach (11 bytes after the "&"), so a text
        // full of "&" stays linear.
        const size_t reach = std::min<size_t>(11, text.size() - i - 1);
        const void* found = std::memchr(text.data() + i + 1, ';', reach);
        if (found == nullptr) {
            out += text[i++];
            continue;
        }
        const size_t semicolon = static_cast<size_t>(static_cast<const char*>(found) - text.data());
        const std::string_view name(text.data() + i + 1, semicolon - i - 1);
        if (!name.empty() && name[0] == '#') {
            const bool hex = name.size() >= 2 && (name[1] == 'x' || name[1] == 'X');
            const uint64_t number = hex ? leadingNumber(name.substr(2), 16) : leadingNumber(name.substr(1), 10);
            if (number != 0) {
                if (number < 128) {
                    out += static_cast<char>(number);
                } else if (number > 0x10FFFF || (number >= 0xD800 && number <= 0xDFFF)) {
                    // A surrogate or a number beyond U+10FFFF has no valid UTF-8 form, and
                    // cacheText throws on invalid text, so U+FFFD stands in.
                    appendUtf8(out, 0xFFFD);
                } else {
                    appendUtf8(out, static_cast<char32_t>(number));
                }
                i = semicolon + 1;
                continue;
            }
        } else if (const char* decoded = namedReference(name)) {
            out += decoded;
            i = semicolon + 1;
            continue;
        }
        // Only the "&" is copied and the scan goes on right behind it, so a reference further on
        // is still found: "&a&lt;" first sees the unknown name "a&lt", then decodes "&lt;" and
        // ends as "&a<".
        out += text[i++];
    }
    return out;
}

std::string htmlToText(const std::string& html) {
    const Patterns& p = patterns();
    std::string text = html;
    // The order matters: breaks become newlines before the tag pattern would delete them, and
    // entities are decoded last, so "&lt;b&gt;" ends as the visible text "<b>" instead of being
    // stripped as a tag.
    RE2::GlobalReplace(&text, p.lineBreak, "\n");
    RE2::GlobalReplace(&text, p.paragraphBreak, "\n\n");
    RE2::GlobalReplace(&text, p.tag, "");
    return trim(decodeEntities(text));
}

std::vector<AppCard> parseAppCards(const std::string& html) {
    const Patterns& p = patterns();
    const std::string page = withoutComments(html);
    std::vector<size_t> starts;
    const re2::StringPiece whole(page);
    size_t at = 0;
    re2::StringPiece match;
    while (at < page.size() && p.card.Match(whole, at, page.size(), RE2::UNANCHORED, &match, 1)) {
        const size_t start = static_cast<size_t>(match.data() - page.data());
        starts.push_back(start);
        at = start + std::max<size_t>(match.size(), 1);
    }
    std::vector<AppCard> cards;
    for (size_t i = 0; i < starts.size(); ++i) {
        // A card ends where the next begins, so one without a link cannot borrow its neighbour's;
        // the last runs to the end of the page.
        const size_t end = i + 1 < starts.size() ? starts[i + 1] : page.size();
        const std::string card = page.substr(starts[i], end - starts[i]);
        const std::string heading = capture(card, p.heading);
        const std::string link = capture(card, p.link);
        // Heading and link are required; a missing paragraph only leaves the blurb empty.
        if (heading.empty() || link.empty()) continue;
        cards.push_back({htmlToText(heading), htmlToText(capture(card, p.paragraph)), decodeEntities(link)});
    }
    return cards;
}

// Both outputs are overwritten, with "" when nothing matches. The text may be a bare link or a
// whole page; the first match of each kind counts.
void storeIdsFrom(const std::string& text, std::string& playId, std::string& appStoreId) {
    const Patterns& p = patterns();
    playId = capture(text, p.playId);
    appStoreId = capture(text, p.appStoreId);
}

std::string metaContent(const std::string& html, const std::string& key) {
    // Built for each call because the key is part of the pattern, and quoted so that its
    // characters match literally. "[^>]*" keeps key and content within one tag.
    const std::unique_ptr<RE2> re =
        compile(R"re(<meta[^>]*(?:property|name|itemprop)=")re" + RE2::QuoteMeta(key) + R"re("[^>]*content="([^"]*)")re");
    std::string content;
    if (!re->ok() || !RE2::PartialMatch(html, *re, &content)) return {};
    return decodeEntities(content);
}

Listing parsePlayListing(const std::string& html) {
    const Patterns& p = patterns();
    Listing listing;
    listing.name = metaContent(html, "og:title");
    static const std::string kSuffix = " - Apps on Google Play";
    if (const size_t suffix = listing.name.find(kSuffix); suffix != std::string::npos) {
        listing.name = trim(listing.name.substr(0, suffix));
    }
    // No name means no listing: appFromCard sees the empty name and keeps the listing it had, if
    // any.
    if (listing.name.empty()) return listing;

    listing.icon = metaContent(html, "og:image");
    listing.summary = metaContent(html, "description");
    if (const std::string description = capture(html, p.description); !description.empty()) {
        listing.description = htmlToText(description);
    }

    std::unordered_set<std::string> seen;
    const re2::StringPiece whole(html);
    size_t at = 0;
    re2::StringPiece tag;
    while (at < html.size() && p.screenshot.Match(whole, at, html.size(), RE2::UNANCHORED, &tag, 1)) {
        // Moved on before the checks below, so a tag without an address cannot be found again and
        // again.
        at = static_cast<size_t>(tag.data() - html.data()) + std::max<size_t>(tag.size(), 1);
        const std::string tagText(tag.data(), tag.size());
        std::string address = capture(tagText, p.srcset);
        if (address.empty()) address = capture(tagText, p.src);
        if (address.empty()) continue;
        // Decoded before the comparison, so the same address written with "&amp;" and with "&" is
        // listed once, at its first place.
        address = decodeEntities(address);
        if (seen.insert(address).second) listing.screenshots.push_back(std::move(address));
    }

    // The longest number at the front counts ("4.5.1" is 4.5); a label without one is no rating.
    if (const std::string rating = capture(html, p.rating); !rating.empty()) {
        double value = 0;
        // from_chars reads "." as the decimal point in any locale; on a text such as "." alone it
        // fails and the rating keeps its default.
        const auto [end, error] = std::from_chars(rating.data(), rating.data() + rating.size(), value);
        if (error == std::errc()) listing.rating = value;
    }
    if (const std::string developer = capture(html, p.developer); !developer.empty()) {
        listing.developer = trim(decodeEntities(developer));
    }
    return listing;
}

}  // namespace qn::support
