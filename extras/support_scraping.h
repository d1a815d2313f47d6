#pragma once
// Reading the maker's pages: the app cards of the maker's home page, the store ids a page names,
// and what a Google Play listing page shows (name, icon, texts, screenshots, rating, developer).
// Pure functions of their text; the patterns run in linear time on bytes, so a page of any shape
// and size is safe to read.
#include <string>
#include <vector>

namespace qn::support {

// What one Google Play listing page gave.
struct Listing {
    std::string name;  // never empty in a listing an app holds
    std::string icon;  // image address
    std::string summary;
    std::string description;  // plain text with line breaks
    std::string developer;
    std::vector<std::string> screenshots;  // image addresses in page order, each once
    double rating = -1;                    // -1 when the page shows none
};

// One card of the maker's home page.
struct AppCard {
    std::string title;
    std::string blurb;
    std::string link;
};

// The cards in page order; a card without a heading or a link is left out.
std::vector<AppCard> parseAppCards(const std::string& html);
// Both ids from the first Google Play and App Store links in the text; "" where it names none.
void storeIdsFrom(const std::string& text, std::string& playId, std::string& appStoreId);
// The listing of a Google Play page; a page without a name gives a listing with an empty name
// and nothing else.
Listing parsePlayListing(const std::string& html);
// The decoded content of the first meta tag whose property, name or itemprop is the key (before
// its content attribute); "" when there is none.
std::string metaContent(const std::string& html, const std::string& key);
// Capture group 1 of the first match of the pattern (byte-wise, Latin-1); "" when there is no
// match, the group did not take part, or the pattern does not compile.
std::string firstCapture(const std::string& text, const std::string& pattern);
// Line breaks for <br> and paragraph ends, tags removed, character references decoded, trimmed.
std::string htmlToText(const std::string& html);
// Decodes numeric references and quot, apos, lt, gt, nbsp (as a plain blank) and amp; anything
// else stays as written.
std::string decodeEntities(const std::string& text);

}  // namespace qn::support
