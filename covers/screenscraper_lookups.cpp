/*
 * Asks ScreenScraper for games and turns its JSON answers into Match values. The text search and
 * the lookups by ids and by ROM file build an address on screenScraperUrl, send it with
 * screenScraperGet and read the answer through gamesOf and matchFromGame, given a region order.
 * The title lookup sends nothing itself but runs the text search several times and picks from its
 * results. Nothing is kept between calls: a result goes back as a value, and what was learnt of
 * the service through Reach or the failure argument.
 */
#include "covers/screenscraper_lookups.h"

#include <zlib.h>

#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

#include "covers/candidates.h"
#include "covers/screenscraper_answers.h"
#include "covers/screenscraper_client.h"
#include "emulators/systems.h"
#include "foundation/encoding.h"
#include "foundation/metadata_settings.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "library/scan/title_keys.h"
#include "library/scan/title_match.h"

namespace qn::covers {
namespace {

// One request of a scrape's step; a failed one finds nothing.
std::optional<nlohmann::json> screenScraperStep(const std::string& url, Reach& reach) {
    LookupFailure failure = LookupFailure::Failed;
    // The reason is dropped here; the callers learn of a failure from the missing answer, and its
    // kind goes into reach.
    std::string why;
    std::optional<nlohmann::json> answer = screenScraperGet(url, failure, why);
    reach.add(answer.has_value(), failure);
    return answer;
}

}  // namespace

std::string crc32Hex(const std::string& bytes) {
    // zlib's start value for a new checksum. Empty input skips the loop, so this value is printed
    // as 00000000.
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes lengths as uInt: feed large files in pieces.
    for (size_t at = 0; at < bytes.size();) {
        // At most 1 GiB a piece, which fits a 32-bit uInt. Each call carries on from the crc of
        // the one before, so the pieces give the same sum as a single pass.
        const size_t piece = std::min<size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(piece));
        at += piece;
    }
    // Eight digits and the terminating zero.
    char text[9];
    // The mask keeps the low 32 bits where uLong is 64 bits wide, and the padding keeps leading
    // zeros, so the text has eight digits for any sum.
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(crc & 0xFFFFFFFFu));
    return text;
}

std::vector<Match> searchScreenScraper(const std::string& query, std::optional<int32_t> systemId,
                                       const std::string& regionHint, LookupFailure& failure, std::string& why) {
    const std::string trimmed = trim(query);
    if (trimmed.empty()) {
        failure = LookupFailure::NotAsked;
        return {};
    }
    std::string url = screenScraperUrl("jeuRecherche.php") + "&recherche=" + urlEncode(trimmed);
    if (systemId) url += "&systemeid=" + std::to_string(*systemId);
    const std::optional<nlohmann::json> answer = screenScraperGet(url, failure, why);
    if (!answer) return {};

    const RegionOrder regions =
        metadata::regionTryOrder(regionHint.empty() ? titles::regionCode(trimmed) : regionHint);
    std::vector<Match> matches;
    for (const nlohmann::json* game : gamesOf(*answer)) {
        if (isNotGame(*game, regions)) continue;
        // An entry that gives no Match is skipped as well, so the list can be shorter than the
        // answer even when all its entries are games.
        if (std::optional<Match> match = matchFromGame(*game, regions)) matches.push_back(std::move(*match));
    }
    return matches;
}

std::optional<Match> findScreenScraperByTitle(const std::string& title, std::optional<int32_t> systemId,
                                              bool sameSystemOnly, Reach& reach) {
    const std::vector<std::string> queries = titles::screenScraperQueries(title);
    if (queries.empty()) return std::nullopt;
    // A result may carry the full title or just the part before the subtitle: for "Metroid Prime:
    // Echoes" a game named "Metroid Prime" is accepted too.
    std::set<std::string> accepted = {titles::searchWords(title)};
    if (std::optional<std::string> main = titles::splitSubtitle(title)) accepted.insert(titles::searchWords(*main));

    std::vector<std::optional<int32_t>> passes = {systemId};
    // With system 13 the passes are 13 and then no system; without a system, or with
    // sameSystemOnly, there is a single pass.
    if (systemId && !sameSystemOnly) passes.push_back(std::nullopt);
    for (const std::optional<int32_t>& pass : passes) {
        for (const std::string& query : queries) {
            // Set anew for each query: a search answered without games leaves it untouched, and
            // the kind of an earlier failure would otherwise be added to reach again.
            LookupFailure failure = LookupFailure::Failed;
            std::string why;  // a query that fails finds nothing; the next one is tried
            std::vector<Match> results = searchScreenScraper(query, pass, "", failure, why);
            reach.add(!results.empty(), failure);
            if (sameSystemOnly && systemId) {
                // Naming a system in the request does not keep games of other systems out of the
                // results, so they are removed here.
                std::erase_if(results, [&](const Match& match) { return match.systemId != *systemId; });
            }
            // The wanted system is passed on in the pass without a system too, so a wider search
            // can still be judged by it. The 0 goes in together with a false flag, which tells it
            // from a real system. The first pick ends the lookup and saves the remaining requests.
            if (std::optional<Match> pick = pickByTitleKey(results, accepted, systemId.value_or(0), systemId.has_value())) {
                return pick;
            }
        }
    }
    return std::nullopt;
}

std::optional<Match> screenScraperGameInfo(int32_t gameId, int32_t systemId, const std::string& fallbackTitle,
                                           const std::string& regionHint, Reach& reach) {
    const std::string url = screenScraperUrl("jeuInfos.php") + "&gameid=" + std::to_string(gameId) +
                            "&systemeid=" + std::to_string(systemId);
    const std::optional<nlohmann::json> answer = screenScraperStep(url, reach);
    if (!answer) return std::nullopt;
    const std::vector<const nlohmann::json*> games = gamesOf(*answer);
    if (games.empty()) return std::nullopt;

    const RegionOrder regions = metadata::regionTryOrder(regionHint);
    // The ids already name the game, so the first entry is taken and isNotGame is not asked,
    // unlike in the search and the ROM lookup.
    const nlohmann::json& game = *games.front();
    if (std::optional<Match> match = matchFromGame(game, regions)) return match;
    // The entry gave no Match of its own, so one is put together from the requested ids, with
    // fallbackTitle when the entry has no name either.
    Match match;
    match.source = "screenscraper";
    match.gameId = gameId;
    match.systemId = systemId;
    match.platform = systems::displayName(systemId);
    match.title = gameName(game, regions);
    if (match.title.empty()) match.title = fallbackTitle;
    match.imageUrl = bestMediaUrl(game, regions);
    return match;
}

std::optional<Match> screenScraperRomInfo(const std::string& romPath, int32_t systemId, const std::string& regionHint,
                                          bool withHashes, Reach& reach) {
    const std::optional<uint64_t> size = fileSize(romPath);
    // The size is part of the request, so a file that cannot be sized ends the lookup before
    // anything is sent, and reach stays as it was.
    if (!size) return std::nullopt;
    std::string url = screenScraperUrl("jeuInfos.php") + "&systemeid=" + std::to_string(systemId) +
                      "&romnom=" + urlEncode(fileName(romPath)) + "&romtaille=" + std::to_string(*size) +
                      "&romtype=rom";
    if (withHashes) {
        // Checked before reading, because the whole file is held in memory for the three hashes. A
        // file of exactly 67108864 bytes still passes.
        if (*size > kLargestHashedRom) return std::nullopt;
        std::string content;
        if (!readFile(romPath, content)) return std::nullopt;
        url += "&md5=" + md5Hex(content) + "&crc=" + crc32Hex(content) + "&sha1=" + sha1Hex(content);
    }
    const std::optional<nlohmann::json> answer = screenScraperStep(url, reach);
    if (!answer) return std::nullopt;

    const RegionOrder regions = metadata::regionTryOrder(regionHint);
    for (const nlohmann::json* game : gamesOf(*answer)) {
        if (isNotGame(*game, regions)) continue;
        // The first entry that is a game and gives a Match wins; entries that give none are passed
        // over.
        if (std::optional<Match> match = matchFromGame(*game, regions)) return match;
    }
    return std::nullopt;
}

}  // namespace qn::covers
