// Random-input run of the cover code that reads what other machines send: ScreenScraper answers
// (and the JSON readers under them), cache names of cover addresses and the addresses that carry
// the ScreenScraper logins, IGDB's sign-in and games answers, SteamGridDB's name-search and grid
// answers and TheGamesDB's search answers (with the choices of one cover made from them). Inputs are the sample answers and addresses cut short, with bytes
// flipped, inserted and repeated, and with JSON values swapped for values of other types. Built
// with the address and undefined-behaviour sanitizers, which stop the run on the first fault; the
// checks below stop it on a wrong result. Usage: covers_fuzz [--seconds-per-parser S] [--seed N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "covers/cover_addresses.h"
#include "covers/igdb_answers.h"
#include "covers/json_readers.h"
#include "covers/screenscraper_answers.h"
#include "covers/steamgriddb_answers.h"
#include "covers/test_support/screenscraper_fixtures.h"
#include "covers/test_support/web_cover_fixtures.h"
#include "covers/thegamesdb_answers.h"
#include "foundation/text.h"
#include "testing/fuzz_input.h"

namespace {

using qn::covers::Origin;
using Random = std::mt19937_64;

using qn::test::below;

// Hands back a reference into the list, so the list must outlive its use and hold at least one
// item: an empty one has no valid index, not even 0.
template <typename T>
const T& pick(Random& random, const std::vector<T>& items) {
    return items[below(random, items.size())];
}

// Does not return, so code after a failed check may count on the condition having held. The whole
// input goes along so that the case can be repeated.
[[noreturn]] void fail(const char* what, const std::string& input) { qn::test::fuzzFailure("covers_fuzz", what, input); }

bool isWebAddress(const std::string& text) {
    return qn::startsWith(text, "http://") || qn::startsWith(text, "https://");
}

// Member names the answers use, for renaming members into each other.
const std::vector<std::string> kScreenScraperNames = {
    "jeux", "jeu", "noms", "medias", "region", "text", "nom", "type", "url", "ssuser", "response", "systeme",
    "systemeid", "id", "jeuid", "gameid", "notgame", "requeststoday", "maxrequestsperday", "nom_us", "media_wheel_us"};
// One list for the IGDB, SteamGridDB and TheGamesDB runs, so a member of one service's answer can
// also get a name that only another service's reader looks for.
const std::vector<std::string> kWebCoverNames = {
    "access_token", "expires_in", "id", "name", "cover", "image_id", "alternative_names", "game_localizations",
    "region", "identifier", "platforms", "success", "data", "score", "url", "games", "game_title", "region_id",
    "platform", "include", "boxart", "base_url", "original", "filename", "side", "type", "code",
    "remaining_monthly_allowance", "extra_allowance", "allowance_refresh_timer", "1", "6"};

// Replaces one value of the document with a value of another type, or renames one member.
void swapTypes(Random& random, nlohmann::json& document, const std::vector<std::string>& names) {
    // The numbers sit at the edges of integer types: 2147483647 is the largest 32-bit value,
    // 2147483648 and -2147483649 lie just outside, 4294967296 would become 0 if cut to 32 bits,
    // and 2147483647.9 fits only once its fraction is dropped. The texts hold numbers with blanks
    // or too many digits, and addresses that are not http(s).
    static const std::vector<nlohmann::json> values = {
        nullptr, true, false, 0, -1, 2147483647, 2147483648LL, -2147483649LL, 4294967296ULL,
        18446744073709551615ULL, 1e300, -1e300, -0.5, 2147483647.9, "", "123", " 42 ", "99999999999",
        "-2147483648", "//evil.example/x.png", "file:///etc/passwd", "/etc/passwd", "javascript:x", "true",
        "ZZZ(NOTGAME)", "https://cdn.example/x.png", "boxart", "FRONT", "North_America", " Chrono Trigger ",
        nlohmann::json::array(), nlohmann::json::object(), nlohmann::json::array({1, "a", nullptr}),
        nlohmann::json::object({{"id", "7"}, {"text", 5}}), nlohmann::json::object({{"media_box2d_us", 3}}),
        nlohmann::json::object({{"image_id", "co1"}}), nlohmann::json::object({{"original", "file:///"}}),
        nlohmann::json::array({nlohmann::json::object({{"id", 1}, {"name", "x"}, {"url", "http://a/b"}})})};
    // These pointers lead into the document itself. They hold because the walk changes nothing and
    // just one node is altered afterwards; the next call collects them afresh.
    std::vector<nlohmann::json*> nodes;
    // A std::function because the lambda has to call itself by name. The node is added before its
    // children, so the list holds at least the root and the draw below never works on an empty
    // list.
    std::function<void(nlohmann::json&)> walk = [&](nlohmann::json& node) {
        nodes.push_back(&node);
        if (node.is_structured()) {
            for (auto& child : node) walk(child);
        }
    };
    walk(document);
    // The root can be drawn too, which turns the whole answer into a bare number, a text or an
    // empty list.
    nlohmann::json& target = *nodes[below(random, nodes.size())];
    // About one in three draws of a non-empty object renames a member; the other draws, and those
    // of any other node, replace the value whole.
    if (target.is_object() && !target.empty() && below(random, 3) == 0) {
        auto member = target.begin();
        std::advance(member, below(random, target.size()));
        // Value and name are copied out first, because erase() destroys the member that holds both
        // and ends the iterator's validity.
        nlohmann::json moved = *member;
        const std::string oldName = member.key();
        target.erase(oldName);
        // If the object already has the new name, its old value is overwritten: renaming "id" to
        // "name" in {"id":1,"name":"x"} leaves {"name":1}, one member fewer.
        target[pick(random, names)] = std::move(moved);
    } else {
        target = pick(random, values);
    }
}

// Value swaps and byte damage are drawn independently, so an input can get both, either one or
// neither; about a quarter reach the reader with their content unchanged.
std::string answerInput(Random& random, const std::vector<std::string>& samples,
                        const std::vector<std::string>& names = kScreenScraperNames) {
    std::string text = pick(random, samples);
    if (below(random, 2) == 0) {
        // Throws on text that is not JSON, and nothing here catches it, so each sample must be a
        // valid document. This is also why bytes are damaged only after the swaps.
        nlohmann::json document = nlohmann::json::parse(text);
        // One to four swaps, each working on the result of the one before, so a value just put in
        // can itself be replaced or have a member renamed.
        const int swaps = 1 + static_cast<int>(below(random, 4));
        for (int i = 0; i < swaps; ++i) swapTypes(random, document, names);
        text = document.dump();
    }
    return below(random, 2) == 0 ? qn::test::damageBytes(random, text) : text;
}

// Runs an input through the ScreenScraper readers. Results that are dropped here, such as those of
// isNotGame and readUserCounts, are still worth computing: the sanitizers watch the calls. Text
// that does not parse ends the run early and counts as handled.
void readAnswer(const std::string& text) {
    const std::optional<nlohmann::json> answer = qn::parseJson(text);
    if (!answer) return;
    // The empty order covers a caller without any wanted region; the others differ in length and
    // in the region that comes first.
    static const std::vector<qn::covers::RegionOrder> orders = {{}, {"us", "eu", "wor", "jp"}, {"jp", "ss"}};
    for (const qn::covers::RegionOrder& regions : orders) {
        for (const nlohmann::json* game : qn::covers::gamesOf(*answer)) {
            qn::covers::isNotGame(*game, regions);
            // An empty address means the game has no usable picture and is accepted; anything else
            // must be a web address.
            if (!qn::covers::bestMediaUrl(*game, regions).empty() &&
                !isWebAddress(qn::covers::bestMediaUrl(*game, regions))) {
                fail("a media address that is not http(s)", text);
            }
            if (const auto match = qn::covers::matchFromGame(*game, regions)) {
                // A match may come without a picture, but not without a title.
                if (!match->imageUrl.empty() && !isWebAddress(match->imageUrl)) fail("a local cover", text);
                if (match->title.empty()) fail("a candidate without a title", text);
            }
        }
    }
    qn::covers::readUserCounts(*answer);
    // Gives jsonInt every node of the answer, objects and lists included, and not just the places
    // where a reader expects a number.
    std::function<void(const nlohmann::json&)> eachInt = [&](const nlohmann::json& node) {
        qn::covers::jsonInt(node);
        if (node.is_structured()) {
            for (const auto& child : node) eachInt(child);
        }
    };
    eachInt(*answer);
}

// Shared by the IGDB and TheGamesDB choices. With the empty order no region has a place, so
// bestIgdbCover can take only a game's own cover.
const std::vector<std::vector<std::string>> kRegionOrders = {{}, {"us", "eu", "wor", "jp"}, {"jp", "au"}};

// No hit is a valid outcome, since damaged answers often leave nothing to choose. A hit must carry
// a web address and the name of the service whose answer was read.
void checkHit(const std::optional<qn::covers::CoverHit>& hit, const char* source, const std::string& input) {
    if (!hit) return;
    if (!isWebAddress(hit->imageUrl)) fail("a chosen cover that is no web address", input);
    if (hit->source != source) fail("a chosen cover of another source", input);
}

void readIgdbToken(Random& random, const std::string& text) {
    // Holds both ends of the success range (200 and 299), codes that count as a refusal (400, 401,
    // 403), the first one past them (404) and -1, which is no HTTP status.
    static const int statuses[] = {200, 204, 299, 400, 401, 403, 404, 429, 500, -1};
    // Drawn without regard to the body, so a perfectly good token also arrives with a 404 or a 500
    // and must then be ignored.
    const int status = statuses[below(random, std::size(statuses))];
    const qn::covers::IgdbTokenAnswer answer = qn::covers::readIgdbTokenAnswer(status, text);
    const bool success = status >= 200 && status <= 299;
    if (answer.outcome == qn::covers::IgdbTokenAnswer::Outcome::Token && !success) fail("a token from a failure", text);
    // One direction only: an empty token beside the outcome Token is allowed, but a refusal or
    // failure must not carry any token text.
    if (answer.outcome != qn::covers::IgdbTokenAnswer::Outcome::Token && !answer.token.empty()) {
        fail("a token beside a failure", text);
    }
}

void readIgdbGames(const std::string& text) {
    const std::optional<nlohmann::json> answer = qn::parseJson(text);
    if (!answer) return;
    const std::optional<std::vector<qn::covers::IgdbGame>> games = qn::covers::readIgdbGames(*answer);
    if (!games) {
        // Bad entries may be left out one by one, but an array must still give a list, if need be
        // an empty one. Only other JSON types may give no value.
        if (answer->is_array()) fail("a list that gave no games", text);
        return;
    }
    for (const qn::covers::IgdbGame& game : *games) {
        // Trimming a second time must change nothing, which shows that the reader trimmed the name
        // before it judged it blank.
        if (game.name.empty() || qn::trim(game.name) != game.name) fail("an IGDB name that is blank or untrimmed", text);
        if (!game.coverUrl.empty() && !isWebAddress(game.coverUrl)) fail("an IGDB cover that is no web address", text);
        for (const qn::covers::IgdbLocalization& localization : game.localizations) {
            if (!localization.coverUrl.empty() && !isWebAddress(localization.coverUrl)) {
                fail("a regional IGDB cover that is no web address", text);
            }
        }
        for (const std::vector<std::string>& order : kRegionOrders) {
            // Asking for a name taken from the answer itself makes a match likely, so the choice
            // usually runs through its region and cover steps. The hit may still belong to another
            // game of the list.
            checkHit(qn::covers::bestIgdbCover(*games, game.name, order, true), "igdb", text);
        }
    }
}

void readSteamGridDb(Random& random, const std::string& text) {
    const std::optional<nlohmann::json> answer = qn::parseJson(text);
    if (!answer) return;
    const std::optional<nlohmann::json> data = qn::covers::steamGridDbData(*answer);
    if (!data) {
        // Only an answer that is no object may give no data; an object must give some, even when
        // its members were renamed or swapped.
        if (answer->is_object()) fail("an object that gave no data", text);
        return;
    }
    for (const qn::covers::SteamGridDbGame& game : qn::covers::readSteamGridDbGames(*data)) {
        if (game.name.empty() || qn::trim(game.name) != game.name) fail("a game name that is blank or untrimmed", text);
    }
    // From 0 to 5 grids; 0 demands an empty result. The count is never negative, so the cast to
    // size_t below keeps its value.
    const int count = static_cast<int>(below(random, 6));
    const std::vector<qn::covers::SteamGridDbGrid> grids = qn::covers::readSteamGridDbGrids(*data, count);
    if (grids.size() > static_cast<size_t>(count)) fail("more grids than asked for", text);
    for (size_t i = 0; i < grids.size(); ++i) {
        if (!isWebAddress(grids[i].url)) fail("a grid that is no web address", text);
        // Comparing neighbours is enough to prove the whole list runs from high to low; equal
        // scores may stand side by side.
        if (i > 0 && grids[i - 1].score < grids[i].score) fail("grids out of score order", text);
    }
}

void readTheGamesDb(const std::string& text) {
    const std::optional<nlohmann::json> answer = qn::parseJson(text);
    if (!answer) return;
    // Called for the sanitizers alone: the allowance members may hold any type by now, and reading
    // them must not fault.
    qn::covers::readTheGamesDbAllowance(*answer);
    const std::vector<qn::covers::TgdbGame> games = qn::covers::readTheGamesDbGames(*answer);
    for (const qn::covers::TgdbGame& game : games) {
        if (game.title.empty() || qn::trim(game.title) != game.title) fail("a title that is blank or untrimmed", text);
        if (!game.boxartUrl.empty() && !isWebAddress(game.boxartUrl)) fail("box art that is no web address", text);
        // The region id comes straight from the answer, so the lookup meets numbers far outside
        // any table.
        qn::covers::theGamesDbRegion(game.regionId);
        for (const std::vector<std::string>& order : kRegionOrders) {
            checkHit(qn::covers::bestTheGamesDbCover(games, game.title, order, true), "thegamesdb", text);
        }
    }
}

// Joins an address from a scheme, a host, a path and usually a query, then damages about one in
// three. Most inputs thus keep the shape of an address and reach the deeper steps of the parser.
std::string addressInput(Random& random) {
    static const std::vector<std::string> schemes = {"https://", "http://", "HTTPS://", "ftp://", "", "//", "https:/"};
    static const std::vector<std::string> hosts = {
        "screenscraper.fr", "neoclone.screenscraper.fr", "evilscreenscraper.fr", "screenscraper.fr.evil.example",
        "screenscraper.fr:8443", "screenscraper.fr:443", "u:p@screenscraper.fr", "screenscraper.fr\\@evil.example",
        "screenscraper.fr@evil.example", "[::1]:443", "[::1", "127.0.0.1:99999", ""};
    // "/x/screenscraper/" puts the service's name into the path, so the login check on cache keys
    // also applies to addresses on other hosts.
    static const std::vector<std::string> paths = {"/api2/mediaJeu.php", "/medias/1/3/box.png", "", "/x/screenscraper/",
                                                   "#frag"};
    // Login names in several letter cases beside harmless ones, an empty name, a bare "=" and a
    // value that holds a second "=".
    static const std::vector<std::string> names = {"devid", "DEVID", "devpassword", "softname", "ssid", "ssPassword",
                                                   "output", "media", "jeuid", "systemeid", "", "=", "devid=x=y"};
    std::string address = pick(random, schemes) + pick(random, hosts) + pick(random, paths);
    // About one address in five gets no query here, which feeds the rule that such addresses are
    // their own cache key. A count of 0 leaves a lone "?" at the end.
    if (below(random, 5) != 0) {
        address += "?";
        const size_t count = below(random, 7);
        for (size_t i = 0; i < count; ++i) {
            // A doubled "&" makes an empty piece between two parameters.
            if (i > 0) address += below(random, 6) == 0 ? "&&" : "&";
            address += pick(random, names);
            if (below(random, 4) != 0) address += "=" + std::to_string(below(random, 1000));
        }
    }
    return below(random, 3) == 0 ? qn::test::damageBytes(random, address) : address;
}

// Looks for a login parameter by name in everything after the first "?". "DEVID=x=y" counts as
// "devid", because the name ends at the first "=" and is lowered; a piece without "=" is compared
// whole, so a bare "ssid" counts too.
bool hasLoginPiece(const std::string& key) {
    const size_t question = key.find('?');
    if (question == std::string::npos) return false;
    for (const std::string& piece : qn::split(key.substr(question + 1), '&', true)) {
        const std::string name = qn::toLower(piece.substr(0, piece.find('=')));
        if (name == "devid" || name == "devpassword" || name == "softname" || name == "ssid" || name == "sspassword" ||
            name == "output") {
            return true;
        }
    }
    return false;
}

// Every address check uses this one origin, so parsing and onTrustedOrigin judge an address
// against the same scheme, host and port.
const Origin kTrusted{"https", "screenscraper.fr", 443};

void checkCacheKey(const std::string& source) {
    const std::string key = qn::covers::cacheKey(qn::covers::parseCoverAddress(source, kTrusted));
    if (source.find('?') == std::string::npos && key != source) fail("an address without a query changed", source);
    // The word counts anywhere in the address and in any letter case, so this rule reaches further
    // than the exact host.
    const bool screenScraper = qn::toLower(source).find("screenscraper") != std::string::npos;
    if (screenScraper && hasLoginPiece(key)) fail("a cache key with a login parameter", source);
    // A key must be its own key: making it a second time finds nothing more to remove or reorder.
    if (qn::covers::cacheKey(qn::covers::parseCoverAddress(key, kTrusted)) != key) {
        fail("a cache key that changes again", source);
    }
}

void checkDownloadAddress(const std::string& source) {
    // Both passwords begin alike and hold an "&", which has to become %26 inside a query or it
    // would end the parameter. The single search below therefore finds either of them in encoded
    // form.
    const qn::covers::ScreenScraperLogin login{"dev", "S3cr3t&dev", "player", "S3cr3t&user"};
    const std::string address = qn::covers::downloadAddress(qn::covers::parseCoverAddress(source, kTrusted), login);
    const bool trusted = qn::covers::onTrustedOrigin(source, kTrusted);
    // Byte for byte: an address elsewhere may not even be tidied up, let alone get a login.
    if (!trusted && address != source) fail("an untrusted address was rewritten", source);
    if (address.find("S3cr3t%26") != std::string::npos) {
        if (!trusted) fail("a password for an untrusted host", source);
        const auto before = qn::covers::originOf(source);
        const auto after = qn::covers::originOf(address);
        // Adding the login may change the query only. Both addresses must still parse, and scheme,
        // host and port must agree, or the password would travel to another server.
        if (!before || !after || before->scheme != after->scheme || before->host != after->host ||
            before->port != after->port) {
            fail("the rewritten address goes elsewhere", source);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Applies to each of the seven parsers in turn, so a run without options takes about seven
    // minutes.
    double seconds = 60;
    uint64_t seed = std::random_device{}();
    // Options come as name and value pairs. A last name without a value is ignored, and so is a
    // pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--seconds-per-parser") seconds = std::atof(argv[i + 1]);
        else if (option == "--seed") seed = std::strtoull(argv[i + 1], nullptr, 10);
    }
    std::printf("covers_fuzz: seed %llu, %.1f s per parser\n", static_cast<unsigned long long>(seed), seconds);
    Random random(seed);
    const std::vector<std::string> samples = qn::test::screenScraperAnswerSamples();
    const std::vector<std::string> tokenSamples = qn::test::igdbTokenAnswerSamples();
    const std::vector<std::string> igdbSamples = qn::test::igdbGamesAnswerSamples();
    const std::vector<std::string> steamGridDbSamples = qn::test::steamGridDbAnswerSamples();
    const std::vector<std::string> theGamesDbSamples = qn::test::theGamesDbAnswerSamples();

    // The functions below capture the generator and the samples by reference. Both are locals of
    // main that outlive the list, and all parsers draw from the one generator.
    struct Parser {
        const char* name;
        std::function<void()> once;
    };
    const std::vector<Parser> parsers = {
        {"screenscraper answers", [&] { readAnswer(answerInput(random, samples)); }},
        {"cache keys", [&] { checkCacheKey(addressInput(random)); }},
        {"download addresses", [&] { checkDownloadAddress(addressInput(random)); }},
        {"igdb token answers", [&] { readIgdbToken(random, answerInput(random, tokenSamples, kWebCoverNames)); }},
        {"igdb games answers", [&] { readIgdbGames(answerInput(random, igdbSamples, kWebCoverNames)); }},
        {"steamgriddb answers", [&] { readSteamGridDb(random, answerInput(random, steamGridDbSamples, kWebCoverNames)); }},
        {"thegamesdb answers", [&] { readTheGamesDb(answerInput(random, theGamesDbSamples, kWebCoverNames)); }},
    };
    for (const Parser& parser : parsers) {
        const auto start = std::chrono::steady_clock::now();
        const auto end = start + std::chrono::duration<double>(seconds);
        long long inputs = 0;
        while (std::chrono::steady_clock::now() < end) {
            // The clock is read once per 64 inputs to keep its cost out of the rate; a parser may
            // thus overrun its time by the rest of one batch.
            for (int i = 0; i < 64; ++i) parser.once();
            inputs += 64;
        }
        // Measured anew instead of using the asked time, since the last batch ends after the
        // deadline.
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-24s %10lld inputs in %5.1f s (%.0f per second)\n", parser.name, inputs, took, inputs / took);
    }
    // Reached only when no check failed, because fail() does not return.
    return 0;
}
