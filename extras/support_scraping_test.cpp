// Reading the maker's home page and Google Play listing pages: small fixture pages, one table per
// function.
#include "extras/support_scraping.h"

#include <gtest/gtest.h>

namespace qn::support {
namespace {

// The page holds cards to keep beside blocks to drop, so the count is asserted first: it stops the
// test before cards[1] could be read out of range. A link starting with # does not count, which
// costs the No link card its place.
TEST(SupportScraping, CardsOfTheHomePage) {
    const std::string page = R"(
<html><body>
<!-- <div class="app-card"><h3>Commented out</h3><a href="https://x/c">c</a></div> -->
<div class="card app-card wide">
  <h3 class="t">Tile <b>Match</b> &amp; More</h3>
  <p>First <i>paragraph</i>.</p><p>Second paragraph.</p>
  <a href="#top">top</a> <a href="https://play.google.com/store/apps/details?id=com.prentil.tiles&amp;hl=en">Get</a>
</div>
<div class="app-cards">not a card: the class name only starts the same</div>
<div class="app-card"><h3>No link</h3><p>dropped</p><a href="#only">x</a></div>
<div class="app-card"><h3></h3><a href="./empty">dropped: empty heading</a></div>
<div class="app-card"><h3>Notes</h3><a href="/notes/">Read</a></div>
<!-- an unclosed comment swallows the rest <div class="app-card"><h3>Lost</h3><a href="x">x</a>
)";
    const std::vector<AppCard> cards = parseAppCards(page);
    ASSERT_EQ(cards.size(), 2u);
    // The bold tags inside the heading vanish without leaving a gap, and the reference becomes a
    // plain &.
    EXPECT_EQ(cards[0].title, "Tile Match & More");
    // Only the first paragraph becomes the blurb; the second one is dropped.
    EXPECT_EQ(cards[0].blurb, "First paragraph.");
    // The in-page #top link is passed over for the next one, and the address is decoded, so a bare
    // & stands before hl=en.
    EXPECT_EQ(cards[0].link, "https://play.google.com/store/apps/details?id=com.prentil.tiles&hl=en");
    EXPECT_EQ(cards[1].title, "Notes");
    // A missing paragraph does not cost the card its place; the blurb just stays empty.
    EXPECT_EQ(cards[1].blurb, "");
    // The link comes back as the page wrote it. Making it absolute is a separate step, see
    // resolveLink.
    EXPECT_EQ(cards[1].link, "/notes/");

    EXPECT_TRUE(parseAppCards("").empty());
    EXPECT_TRUE(parseAppCards("<!--").empty());
    EXPECT_EQ(parseAppCards(R"(<div class="app-card"><h3>A</h3><a href="a>)").size(), 0u)
        << "an unclosed link attribute is no link";
}

TEST(SupportScraping, StoreIdsAreBothAssignedFromTheFirstLinks) {
    struct Case {
        const char* text;
        const char* playId;
        const char* appStoreId;
    };
    // The rows fix where an id starts and ends. The quote ends com.a.b_c, the path before id42 may
    // be empty, and a blank inside the path (a b/id5) breaks the link. The dot in the host is a
    // literal dot, so playXgoogle.com names no store, and an empty id counts as none.
    const Case cases[] = {
        {R"(<a href="https://play.google.com/store/apps/details?id=com.a.b_c">)", "com.a.b_c", ""},
        {R"(https://apps.apple.com/us/app/tiles/id123456789?x=1)", "", "123456789"},
        {R"(apps.apple.com/id42 and apps.apple.com/app/id7)", "", "42"},
        {R"(play.google.com/store/apps/details?id=one play.google.com/store/apps/details?id=two)", "one", ""},
        {R"(apps.apple.com/a b/id5)", "", ""},
        {"playXgoogle.com/store/apps/details?id=x", "", ""},
        {"play.google.com/store/apps/details?id=", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // Both start with a value that no row expects, so a row without a link also proves that
        // the old value is overwritten with "" and not left standing.
        std::string playId = "before", appStoreId = "before";
        storeIdsFrom(c.text, playId, appStoreId);
        EXPECT_EQ(playId, c.playId) << c.text;
        EXPECT_EQ(appStoreId, c.appStoreId) << c.text;
    }
}

TEST(SupportScraping, ListingNames) {
    struct Case {
        const char* title;
        const char* name;
    };
    // The store suffix goes together with the blanks before it, also when it appears twice. Part
    // of it (Short - Apps) is kept as belonging to the name, and a title that is nothing but the
    // suffix leaves an empty name.
    const Case cases[] = {
        {"Tile Match - Apps on Google Play", "Tile Match"},
        {"  Tile Match   - Apps on Google Play - Apps on Google Play", "Tile Match"},
        {"Tile Match", "Tile Match"},
        {"Short - Apps", "Short - Apps"},
        {" - Apps on Google Play", ""},
        {"&quot;Quoted&quot; &amp; more", "\"Quoted\" & more"},
        {"", ""},
    };
    for (const Case& c : cases) {
        // The title is spliced into a quoted attribute, so quotes in the rows have to be written
        // as references; a raw one would end the attribute early.
        const Listing listing =
            parsePlayListing(std::string(R"(<meta property="og:title" content=")") + c.title +
                             R"("><meta name="description" content="S"><span aria-label="Rated 4.1 stars">)");
        EXPECT_EQ(listing.name, c.name) << c.title;
        // Without a name nothing else is read.
        EXPECT_EQ(listing.summary, *c.name ? "S" : "") << c.title;
        EXPECT_EQ(listing.rating, *c.name ? 4.1 : -1) << c.title;
    }
}

TEST(SupportScraping, ListingPage) {
    const std::string page = R"(<html><head>
<meta content="wrong order" property="og:title">
<meta property="og:title" content="Tile Match - Apps on Google Play">
<meta property="og:image" content="https://img.example/icon.png?a=1&amp;b=2">
<meta name="description" itemprop="x" content="Match tiles &lt;fast&gt;.">
</head><body>
<div data-g-id="description" class="d">Line one<br>Line two<BR />
</p> <P class="x">Next&nbsp;part</div>
<img src="https://img.example/s1.png" alt="Screenshot image" class="s">
<img alt="Screenshot image" srcset="https://img.example/s2.png 1x, https://img.example/s2@2.png 2x" src="https://img.example/s2-fallback.png">
<img alt="Screenshot image" src="https://img.example/s1.png">
<img alt="Screenshot image">
<img alt="Icon" src="https://img.example/not-a-shot.png">
<div aria-label="Rated 4.5.1 stars out of five"></div>
<a class="dev" href="/store/apps/developer?id=Prentil+Games"> <span> Prentil &amp; Co </span></a>
</body></html>)";
    const Listing listing = parsePlayListing(page);
    // The first title tag has its content before the property and is ignored, so the name comes
    // from the second.
    EXPECT_EQ(listing.name, "Tile Match");
    EXPECT_EQ(listing.icon, "https://img.example/icon.png?a=1&b=2");
    // The decoded angle brackets stay as text; they are not taken for a tag and removed.
    EXPECT_EQ(listing.summary, "Match tiles <fast>.");
    // Four line breaks follow Line two: one from the upper-case BR tag, one raw in the page, and
    // two for the paragraph end together with the next opening tag.
    EXPECT_EQ(listing.description, "Line one\nLine two\n\n\n\nNext part");
    // The first srcset address wins over the 2x one and over src. The repeated s1.png is listed
    // once, and the image without an address and the one labelled Icon add nothing.
    EXPECT_EQ(listing.screenshots,
              (std::vector<std::string>{"https://img.example/s1.png", "https://img.example/s2.png"}));
    // 4.5.1 gives 4.5: the second dot ends the number.
    EXPECT_DOUBLE_EQ(listing.rating, 4.5);
    EXPECT_EQ(listing.developer, "Prentil & Co");

    const Listing bare = parsePlayListing(R"(<meta property="og:title" content="Bare">
<div aria-label="Rated . stars"></div><a href="/store/apps/dev?id=1"><span>Dev</span></a>)");
    EXPECT_EQ(bare.rating, -1) << "a label without a number is no rating";
    // The short address form dev?id= names a developer just as developer?id= does on the page
    // above.
    EXPECT_EQ(bare.developer, "Dev");
    EXPECT_TRUE(bare.screenshots.empty());
    EXPECT_EQ(bare.description, "");
}

TEST(SupportScraping, MetaContentAndFirstCapture) {
    const std::string html = R"(<meta itemprop="name" content="A"><meta name="og:title" content="B">)";
    EXPECT_EQ(metaContent(html, "name"), "A");
    EXPECT_EQ(metaContent(html, "og:title"), "B");
    EXPECT_EQ(metaContent(html, "og:image"), "");
    EXPECT_EQ(metaContent(html, "a.b"), "") << "the key's characters are taken literally";
    EXPECT_EQ(firstCapture("id=42;id=7", R"(id=(\d+))"), "42");
    EXPECT_EQ(firstCapture("abc", "(x)?abc"), "") << "a group that took no part";
    EXPECT_EQ(firstCapture("abc", "abc"), "") << "no group";
    EXPECT_EQ(firstCapture("abc", "(unclosed"), "") << "a pattern that does not compile";
}

TEST(SupportScraping, HtmlToText) {
    struct Case {
        const char* html;
        const char* text;
    };
    // Tags go before references are decoded, so an escaped tag survives as text. Trimming comes
    // after decoding, or the blank from the closing nbsp would remain. In a < b > c everything
    // from the first bracket to the second counts as a tag, which leaves the two blanks around it.
    const Case cases[] = {
        {"  a<br>b<br/>c<br />d<BR\n/>e  ", "a\nb\nc\nd\ne"},
        {"<p>one</p>\n  <p class=\"x\">two</p>", "one\n\ntwo"},
        {"<b>bold</b> &amp;&#32;<i>more</i>&nbsp;", "bold & more"},
        {"&lt;b&gt;kept&lt;/b&gt;", "<b>kept</b>"},
        {"a < b > c", "a  c"},
        {"\xC3\xA9t\xC3\xA9 <x>\xFF", "\xC3\xA9t\xC3\xA9 \xFF"},
    };
    for (const Case& c : cases) EXPECT_EQ(htmlToText(c.html), c.text) << c.html;
}

TEST(SupportScraping, CharacterReferences) {
    struct Case {
        const char* text;
        const char* decoded;
    };
    // At most ten characters may stand between & and the semicolon: # with nine digits decodes,
    // with ten it stays as written. Zero stays as written too, while a surrogate (D800) or a value
    // above 10FFFF becomes U+FFFD; 1114111 is 10FFFF, the last valid one. Decoding is a single
    // pass, so a doubly escaped & loses one layer.
    const Case cases[] = {
        {"a&nbsp;b", "a b"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#65;&#x41;&#X41;", "AAA"},
        {"&#0;&#x0;&#;&#xZ;", "&#0;&#x0;&#;&#xZ;"},
        {"&copy; &AMP;", "&copy; &AMP;"},
        {"&quot;&apos;&lt;&gt;&amp;", "\"'<>&"},
        {"&#233;", "\xC3\xA9"},
        {"&#xD800;&#x110000;&#1114111;", "\xEF\xBF\xBD\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
        {"&#65abc;", "A"},
        {"&#x7;", "\x07"},
        {"&abcdefghij;", "&abcdefghij;"},
        {"&abcdefghijk;x", "&abcdefghijk;x"},
        {"&#000000065;", "A"},
        {"&#0000000065;", "&#0000000065;"},
        {"&amp;amp;", "&amp;"},
        {"& ;&", "& ;&"},
        {"tail &", "tail &"},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeEntities(c.text), c.decoded) << c.text;
}

}  // namespace
}  // namespace qn::support
