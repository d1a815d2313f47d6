#pragma once
// The four ScreenScraper lookups: a search by text, a title lookup built on it, game information
// by ScreenScraper's ids and game information by ROM file (name, size and, when asked, hashes).
// Any thread; each blocks for its requests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "covers/providers.h"

namespace qn::covers {

// The files hashed for a lookup by ROM are at most this large (64 MiB).
constexpr uint64_t kLargestHashedRom = 67108864;

// The games the service finds for the text, in its order (entries that are no games left out).
// An empty or blank query sends nothing (NotAsked). regionHint "" takes the region of a tag in the
// query. Nothing, with its kind in `failure` and the reason in `why`, when the request failed (see
// screenScraperGet); an answer without games leaves both as they were.
std::vector<Match> searchScreenScraper(const std::string& query, std::optional<int32_t> systemId,
                                       const std::string& regionHint, LookupFailure& failure, std::string& why);

// The lookups below are steps of a scrape: each adds to `reach` what its requests learnt of the
// service.

// The game for a library title, searched by its shorter names (with the system, then without it
// unless sameSystemOnly) and picked by title key.
std::optional<Match> findScreenScraperByTitle(const std::string& title, std::optional<int32_t> systemId,
                                              bool sameSystemOnly, Reach& reach);

// The game with these ids; a game without usable ids of its own still gives the requested ids.
std::optional<Match> screenScraperGameInfo(int32_t gameId, int32_t systemId, const std::string& fallbackTitle,
                                           const std::string& regionHint, Reach& reach);

// The game of the ROM file by its name and size, and with withHashes also its MD5, CRC-32 and
// SHA-1 (files over 64 MiB then give no value without a request).
std::optional<Match> screenScraperRomInfo(const std::string& romPath, int32_t systemId, const std::string& regionHint,
                                          bool withHashes, Reach& reach);

// CRC-32 (zlib, PNG) as eight upper-case hex digits.
std::string crc32Hex(const std::string& bytes);

}  // namespace qn::covers
