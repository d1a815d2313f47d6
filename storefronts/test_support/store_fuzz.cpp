#include "storefronts/test_support/store_fuzz.h"

#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "storefronts/install_manifests.h"
#include "storefronts/store_requests.h"
#include "storefronts/test_support/store_home.h"
#include "storefronts/vdf.h"
#include "storefronts/wine_registry.h"

namespace qn::test {
namespace {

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
    };
}

// The readers under test, by name; each takes any bytes.
const std::vector<std::pair<const char*, std::function<void(const std::string&)>>>& readers() {
    static const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> list = {
        {"parseVdf",
         [](const std::string& text) {
             const storefronts::VdfNode root = storefronts::parseVdf(text);
             (void)root.children.count("AppState");
         }},
        {"WineRegistry",
         [](const std::string& text) {
             const storefronts::WineRegistry registry = storefronts::WineRegistry::parse(text);
             for (const std::string& key : registry.subKeys("Software\\Wow6432Node\\GOG.com\\Games")) {
                 (void)registry.value("Software\\Wow6432Node\\GOG.com\\Games\\" + key, "gameID");
             }
             (void)registry.subKeys("");
         }},
        {"readEpicItem", [](const std::string& text) { (void)storefronts::readEpicItem(text); }},
        {"readLegendaryInstalled", [](const std::string& text) { (void)storefronts::readLegendaryInstalled(text); }},
        {"readGogInfo", [](const std::string& text) { (void)storefronts::readGogInfo(text); }},
        {"readGogGameinfo", [](const std::string& text) { (void)storefronts::readGogGameinfo(text); }},
    };
    return list;
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : random_(seed), seeds_(seedTexts()) {}

    std::string next() {
        if (pick(8) == 0) return randomBytes(pick(512));
        std::string text = seeds_[pick(seeds_.size())];
        const size_t rounds = 1 + pick(4);
        for (size_t i = 0; i < rounds; ++i) mutate(text);
        return text;
    }

private:
    size_t pick(size_t bound) { return bound == 0 ? 0 : std::uniform_int_distribution<size_t>(0, bound - 1)(random_); }

    std::string randomBytes(size_t size) {
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(pick(256));
        return bytes;
    }

    void mutate(std::string& text) {
        static const std::string structural = "\"{}[]\\=:,@\n\r\t x0";
        const size_t at = pick(text.size() + 1);
        switch (pick(7)) {
            case 0:
                if (!text.empty()) text[pick(text.size())] = static_cast<char>(pick(256));
                break;
            case 1:
                text.insert(at, 1, structural[pick(structural.size())]);
                break;
            case 2:
                text.erase(at, pick(64));
                break;
            case 3:
                text.insert(at, text.substr(pick(text.size() + 1), pick(128)));
                break;
            case 4:
                text.resize(at);
                break;
            case 5: {
                const std::string& other = seeds_[pick(seeds_.size())];
                text = text.substr(0, at) + other.substr(pick(other.size() + 1));
                break;
            }
            default:
                // Long runs of one opening character: deep nesting for every reader.
                text.insert(at, 1 + pick(20000), "{[\""[pick(3)]);
                break;
        }
    }

    std::mt19937 random_;
    std::vector<std::string> seeds_;
};

}  // namespace

FuzzRun fuzzStoreReaders(std::chrono::milliseconds budget, uint32_t seed) {
    FuzzRun run;
    Mutator mutator(seed);
    const auto end = std::chrono::steady_clock::now() + budget;
    while (std::chrono::steady_clock::now() < end) {
        const std::string input = mutator.next();
        for (const auto& [name, read] : readers()) {
            try {
                read(input);
            } catch (...) {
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
