/*
 * Derives inputs from seed texts and hands each one to the storefront readers in turn, until both
 * time and count are used up or a reader throws. Mutator works on copies, so its seeds stay intact
 * for the whole run. Readers of web answers sit behind readAnswer, which parses the bytes first,
 * and mostly behind allowStoreErrors, which accepts a StoreError as a proper result. An exception
 * that gets past these is caught in fuzzStoreReaders and ends the run with the reader's name and
 * the input. The seed fixes the order of the inputs, while the clock decides how many are tried.
 */
#include "storefronts/test_support/store_fuzz.h"

#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "foundation/text.h"
#include "storefronts/epic_owned.h"
#include "storefronts/gog_owned.h"
#include "storefronts/install_manifests.h"
#include "storefronts/steam_auth.h"
#include "storefronts/steam_owned.h"
#include "storefronts/steam_sign_in.h"
#include "storefronts/store_requests.h"
#include "storefronts/store_tokens.h"
#include "storefronts/test_support/store_accounts.h"
#include "storefronts/test_support/store_home.h"
#include "storefronts/vdf.h"
#include "storefronts/wine_registry.h"

namespace qn::test {
namespace {

// Texts of files found on disk. The Unepic registry name holds two characters outside ASCII, so
// that seed contains the escapes \x00e9 and \x2122. The second registry key has an empty gameId,
// exe and gameName, which leaves those values out of its section.
std::vector<std::string> seedTexts() {
    return {
        appManifestText("440", "Team Fortress 2", "4", "Team Fortress 2"),
        libraryFoldersText({"/home/player/.local/share/Steam", "C:\\\\Program Files (x86)\\\\Steam"}),
        epicItemText("Fortnite", "C:\\Program Files\\Epic Games\\Fortnite", "FortniteGame\\Binaries\\Win64\\Game.exe",
                     "Fortnite"),
        legendaryInstalledText({{"Sugar", "Sugar Game", "/games/Sugar", "Sugar.exe", false},
                                {"SugarDLC", "Sugar Extra", "/games/Sugar", "", true}}),
        systemRegText({{true, "1207658924", "1207658924", "C:\\GOG Games\\Unepic", "C:\\GOG Games\\Unepic\\unepic.exe",
                        "Unepic \xc3\xa9\xe2\x84\xa2"},
                       {false, "1207664643", "", "D:\\Games\\Other", "", ""}}),
        gogInfoText("1207658924", "Unepic", "1207658924", "unepic.exe"),
        gogGameinfoText("Unepic", "1207658924"),
        heroicGogInstalledText({{"1207658924", "/games/Unepic", "windows"}, {"1453375253", "/games/Native", "linux", true}}),
    };
}

// Store answers and sign-in texts: the shapes the web readers and paste rules expect.
std::vector<std::string> webSeedTexts() {
    // The first answer has appid once as a number and once as a string, and the login address has
    // %2D and + inside its code. The page fragment, the address and the token are not JSON
    // documents, so they take part as plain text and not as JSON seeds.
    return {
        R"({"response":{"game_count":2,"games":[{"appid":440,"name":"Team Fortress 2"},{"appid":"570","name":"Dota 2"}]}})",
        R"({"records":[{"namespace":"ns1","catalogItemId":"c1","appName":"Game","sandboxType":"PUBLIC"},)"
        R"({"namespace":"ue","catalogItemId":"c2","appName":"Asset"}],"responseMetadata":{"nextCursor":"abc"}})",
        R"({"c1":{"title":"Game","mainGameItem":null,"categories":[{"path":"games"},{"path":"addons"}],)"
        R"("keyImages":[{"type":"Thumbnail","url":"https://cdn.example/t.jpg"}],)"
        R"("releaseInfo":[{"platform":["Windows","Mac"]}]}})",
        R"({"totalPages":2,"products":[{"id":1207658924,"title":"Unepic","image":"//images.gog.com/x",)"
        R"("worksOn":{"Windows":true,"Mac":false,"Linux":true}}]})",
        R"({"client_id":"1","request_id":"2","steamid":"76561197960287930","challenge_url":"https://s.team/q/1/x",)"
        R"("allowed_confirmations":[{"confirmation_type":3,"associated_message":"m"},{"confirmation_type":4}]})",
        R"({"authorizationCode":"0123456789abcdef","redirectUrl":"https://localhost/"})",
        R"(page text "authorizationCode" : "c0de" more)",
        "https://embed.gog.com/on_login_success?origin=client&code=ab%2Dc+d&x=1",
        unsignedJwt(R"({"sub":"76561197960287930","exp":1800000000})"),
    };
}

// Keys the web readers look for, so mutated answers keep hitting the members that matter.
const std::vector<std::string>& jsonKeys() {
    // Static, so the returned reference stays valid and the many picks from it do not rebuild the
    // list.
    static const std::vector<std::string> keys = {
        "response", "games", "appid", "name", "records", "namespace", "catalogItemId", "appName", "sandboxType",
        "responseMetadata", "nextCursor", "c1", "title", "mainGameItem", "categories", "path", "keyImages", "type",
        "url", "releaseInfo", "platform", "totalPages", "products", "id", "image", "worksOn", "Windows", "Mac",
        "Linux", "client_id", "request_id", "steamid", "allowed_confirmations", "confirmation_type",
        "associated_message", "challenge_url", "sub", "exp", "authorizationCode"};
    return keys;
}

// Swallows StoreError alone. Any other exception, such as a type error from the JSON library,
// travels on to fuzzStoreReaders and counts as a failure.
void allowStoreErrors(const std::function<void()>& read) {
    try {
        read();
    } catch (const storefronts::StoreError&) {
        // The readers' way to say an answer is unreadable.
    }
}

// The readers of web answers get the input when it is one JSON document.
void readAnswer(const std::string& text, const std::function<void(const nlohmann::json&)>& read) {
    const std::optional<nlohmann::json> value = storefronts::parseJson(text);
    if (!value) return;
    read(*value);
    if (value->is_object()) {
        // Each member value is read as an answer of its own too. The catalog seed
        // {"c1":{"title":...}} thus also reaches readEpicCatalogEntry as the bare entry
        // {"title":...}, which the wrapped form would not give it.
        for (const auto& member : value->items()) read(member.value());
    }
}

// The readers under test, by name; each takes any bytes.
const std::vector<std::pair<const char*, std::function<void(const std::string&)>>>& readers() {
    // Built once, since fuzzStoreReaders asks for the list again with every input. The names end
    // up in FuzzRun::failingReader.
    static const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> list = {
        {"parseVdf",
         [](const std::string& text) {
             const storefronts::VdfNode root = storefronts::parseVdf(text);
             (void)root.children.count("AppState");
         }},
        {"WineRegistry",
         [](const std::string& text) {
             const storefronts::WineRegistry registry = storefronts::WineRegistry::parse(text);
             // Looks up values under key names that came out of the input itself, so mangled names
             // go through the lookup as well as the parser.
             for (const std::string& key : registry.subKeys("Software\\Wow6432Node\\GOG.com\\Games")) {
                 (void)registry.value("Software\\Wow6432Node\\GOG.com\\Games\\" + key, "gameID");
             }
             (void)registry.subKeys("");
         }},
        {"readEpicItem", [](const std::string& text) { (void)storefronts::readEpicItem(text); }},
        {"readLegendaryInstalled", [](const std::string& text) { (void)storefronts::readLegendaryInstalled(text); }},
        {"readHeroicGogInstalled", [](const std::string& text) { (void)storefronts::readHeroicGogInstalled(text); }},
        {"readGogInfo", [](const std::string& text) { (void)storefronts::readGogInfo(text); }},
        {"readGogGameinfo", [](const std::string& text) { (void)storefronts::readGogGameinfo(text); }},
        {"steamIdFromToken",
         [](const std::string& text) {
             (void)storefronts::jwtPayload(text);
             (void)storefronts::steamIdFromToken(text);
             (void)storefronts::hexToBytes(text);
         }},
        {"pasted codes",
         [](const std::string& text) {
             (void)storefronts::epicCodeFromText(trim(text));
             (void)storefronts::gogCodeFromText(trim(text));
         }},
        {"parseSteamAuthSession",
         [](const std::string& text) {
             readAnswer(text, [](const nlohmann::json& value) {
                 // The next step is worked out inside the same guard, so it runs only for a
                 // session that parsed, and a StoreError from either call is accepted. The guard
                 // is set per value: an error on the whole answer does not keep its members from
                 // being read.
                 allowStoreErrors([&] { (void)storefronts::nextSteamStep(storefronts::parseSteamAuthSession(value)); });
             });
         }},
        {"readSteamOwnedGames",
         [](const std::string& text) {
             readAnswer(text, [](const nlohmann::json& value) {
                 allowStoreErrors([&] { (void)storefronts::readSteamOwnedGames(value); });
             });
         }},
        {"readEpicLibraryPage",
         [](const std::string& text) {
             readAnswer(text, [](const nlohmann::json& value) {
                 allowStoreErrors([&] { (void)storefronts::readEpicLibraryPage(value); });
             });
         }},
        {"readEpicCatalogEntry",
         [](const std::string& text) {
             // Called without allowStoreErrors, so for this reader even a StoreError ends the run
             // as a failure.
             readAnswer(text, [](const nlohmann::json& value) {
                 (void)storefronts::readEpicCatalogEntry(value, {"ns1", "c1", "Game"});
             });
         }},
        {"readGogProductsPage",
         [](const std::string& text) {
             readAnswer(text, [](const nlohmann::json& value) {
                 allowStoreErrors([&] { (void)storefronts::readGogProductsPage(value); });
             });
         }},
    };
    return list;
}

// Source of the inputs. Every choice draws from one generator, so adding, removing or reordering a
// draw changes all later inputs for the same seed.
class Mutator {
public:
    explicit Mutator(uint32_t seed) : random_(seed), seeds_(seedTexts()) {
        for (std::string& text : webSeedTexts()) {
            // Parsing has to come before the move below, which empties the text. Texts that parse
            // go into both lists and can therefore be mutated as a JSON tree or as plain
            // characters.
            if (const std::optional<nlohmann::json> value = storefronts::parseJson(text)) jsonSeeds_.push_back(*value);
            seeds_.push_back(std::move(text));
        }
    }

    std::string next() {
        // One input in eight is pure noise of 0 to 511 bytes. A third of the rest, 7 in 24, are
        // mutated JSON trees, and the remaining 14 in 24 are seed texts with edited characters.
        if (pick(8) == 0) return randomBytes(pick(512));
        if (pick(3) == 0) {
            // Well-formed JSON with members of every type in places the answers never have them.
            nlohmann::json value = jsonSeeds_[pick(jsonSeeds_.size())];
            const size_t rounds = 1 + pick(4);
            for (size_t i = 0; i < rounds; ++i) mutateJson(value, 0);
            // randomJson can put bytes into strings that are not UTF-8. The default error handler
            // of dump would throw on them, and next() runs outside the try block of
            // fuzzStoreReaders; replace writes U+FFFD instead.
            return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        std::string text = seeds_[pick(seeds_.size())];
        const size_t rounds = 1 + pick(4);
        for (size_t i = 0; i < rounds; ++i) mutate(text);
        return text;
    }

private:
    // Gives 0 to bound - 1. Zero needs its own case, because bound - 1 would wrap around to the
    // largest size_t.
    size_t pick(size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }

    std::string randomBytes(size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(pick(256));
        return bytes;
    }

    void mutate(std::string& text) {
        static const std::string structural = "\"{}[]\\=:,@\n\r\t x0";
        // May equal text.size(), which insert, erase, substr and resize all accept as a position.
        // An empty text therefore works in each case below; only the byte overwrite needs its own
        // check.
        const size_t at = pick(text.size() + 1);
        switch (pick(7)) {
            case 0:
                if (!text.empty()) text[pick(text.size())] = static_cast<char>(pick(256));
                break;
            case 1:
                text.insert(at, 1, structural[pick(structural.size())]);
                break;
            case 2:
                // Removes up to 63 characters; erase stops at the end of the text when fewer are
                // left.
                text.erase(at, pick(64));
                break;
            case 3:
                // substr makes a copy first, so inserting a piece of the text into itself is well
                // defined.
                text.insert(at, text.substr(pick(text.size() + 1), pick(128)));
                break;
            case 4:
                // Cuts the text off, as at is never beyond its end.
                text.resize(at);
                break;
            case 5: {
                const std::string& other = seeds_[pick(seeds_.size())];
                // Joins the head of this text to the tail of a seed, often of another format, so a
                // reader meets a change of syntax midway.
                text = text.substr(0, at) + other.substr(pick(other.size() + 1));
                break;
            }
            default:
                // Long runs of one opening character: deep nesting for every reader.
                text.insert(at, 1 + pick(20000), "{[\""[pick(3)]);
                break;
        }
    }

    nlohmann::json randomJson(int depth) {
        // Cases 7 and 8 make containers and are out of reach once depth exceeds 3, which bounds
        // the recursion: a value at depth 4 is a scalar.
        switch (pick(depth > 3 ? 7 : 9)) {
            case 0:
                return nullptr;
            case 1:
                return pick(2) == 0;
            case 2:
                // Shifts the 32-bit draw to -2147483648 up to 2147483647. Widening to 64 bits
                // before subtracting keeps the result from wrapping.
                return static_cast<int64_t>(random_()) - (int64_t(1) << 31);
            case 3:
                // Half the time 18446744073709551615, which no signed 64-bit integer can hold,
                // otherwise a digit from 0 to 9.
                return pick(2) ? std::numeric_limits<uint64_t>::max() : uint64_t(pick(10));
            case 4:
                // 1e300 is beyond the range of 64-bit integers, and -2.5 is both negative and
                // fractional.
                return pick(2) ? 1e300 : -2.5;
            case 5:
                return jsonKeys()[pick(jsonKeys().size())];
            case 6:
                return randomBytes(pick(8));
            case 7: {
                nlohmann::json array = nlohmann::json::array();
                for (size_t i = pick(4); i > 0; --i) array.push_back(randomJson(depth + 1));
                return array;
            }
            default: {
                nlohmann::json object = nlohmann::json::object();
                // Makes up to three members; a key drawn twice overwrites the first, so there can
                // be fewer.
                for (size_t i = pick(4); i > 0; --i) object[jsonKeys()[pick(jsonKeys().size())]] = randomJson(depth + 1);
                return object;
            }
        }
    }

    // Replaces, removes or adds one value somewhere in the tree.
    void mutateJson(nlohmann::json& value, int depth) {
        const bool container = (value.is_object() || value.is_array()) && !value.empty();
        // Scalars and empty containers are replaced outright, as there is nothing to descend into.
        // A filled container is replaced whole one time in four, which can turn the entire answer
        // into a number or null.
        if (!container || pick(4) == 0) {
            value = randomJson(depth);
            return;
        }
        if (value.is_array()) {
            const size_t at = pick(value.size());
            if (pick(5) == 0) {
                value.erase(at);
            } else {
                mutateJson(value[at], depth + 1);
            }
            return;
        }
        auto member = value.begin();
        // Iterators over JSON objects throw when given an offset, so begin() + n is not possible;
        // std::advance steps one member at a time.
        std::advance(member, static_cast<long>(pick(value.size())));
        switch (pick(5)) {
            case 0:
                value.erase(member);
                break;
            case 1:
                // Adds a member, or overwrites it with a value of perhaps another type when the
                // object already has that key.
                value[jsonKeys()[pick(jsonKeys().size())]] = randomJson(depth + 1);
                break;
            default:
                mutateJson(member.value(), depth + 1);
                break;
        }
    }

    std::mt19937 random_;
    std::vector<std::string> seeds_;
    std::vector<nlohmann::json> jsonSeeds_;
};

}  // namespace

// Both limits must be met before the loop ends. With a budget of 0 and leastInputs of 500 it tries
// exactly 500 inputs unless a reader throws, which makes the count repeatable as well as the
// inputs.
FuzzRun fuzzStoreReaders(std::chrono::milliseconds budget, uint32_t seed, uint64_t leastInputs) {
    FuzzRun run;
    Mutator mutator(seed);
    const auto end = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < end || run.inputs < leastInputs) {
        const std::string input = mutator.next();
        for (const auto& [name, read] : readers()) {
            try {
                read(input);
            } catch (...) {
                // The failing input is not added to inputs or bytes. It can be an empty string, so
                // failingReader is the field that tells whether the run failed.
                run.failingReader = name;
                run.failingInput = input;
                return run;
            }
        }
        ++run.inputs;
        run.bytes += input.size();
    }
    return run;
}

}  // namespace qn::test
