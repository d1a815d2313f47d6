#pragma once
// The cover providers every piece of cover code speaks of, the candidate and cover records their
// lookups return, why a lookup gave nothing, and whether the user has configured each provider.
// What each provider is (its key, name, test and the rest) is its record (provider_records.h);
// the functions here read those. Nothing here keeps state: the configured tests read the metadata
// settings and secrets anew at every call.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace qn::covers {

enum class Provider : int32_t {
    ScreenScraper = 0,
    IGDB = 1,
    SteamGridDB = 2,
    TheGamesDB = 3,
};

// Each provider's key and name, in the order of the enum.
struct ProviderWords {
    const char* key;
    const char* name;
};
inline constexpr ProviderWords kProviderWords[] = {
    {"screenscraper", "ScreenScraper"},
    {"igdb", "IGDB"},
    {"steamgriddb", "SteamGridDB"},
    {"thegamesdb", "TheGamesDB"},
};

// The provider's key ("igdb"): the member name in the quota store, the source of a candidate and
// a game's remoteCoverSource. Any other value reads as the last provider.
const char* providerKey(Provider provider);
// The provider's name ("IGDB"), for messages and the page.
const char* providerName(Provider provider);

// One candidate game with its cover, as a provider found it or as it is offered to the user.
struct Match {
    std::string source;  // a provider key, or "local" for an image file on the user's disk
    int32_t gameId = 0;  // the provider's own id of the game
    int32_t systemId = 0;  // ScreenScraper's system id for "screenscraper", else 0
    std::string platform;  // shown to the user; may be empty
    std::string title;
    std::string imageUrl;  // an http(s) address, or a file path for "local"; may be empty
    std::string region;  // a region code such as "us", or empty
};

// The one cover a provider's lookup chose for a library game when ScreenScraper had none.
struct CoverHit {
    std::string imageUrl;  // never empty in a returned hit
    std::string title;  // the provider's name of the game, or "" when not asked for or not matching
    std::string source;  // the key of the provider that found it
};

// Why a lookup gave nothing, as its caller acts on it: Refused when the provider refused the
// user's login or key (asking again in the same run cannot help), Unreachable when none of its
// requests got an answer (no network, or the service is down), NotAsked when it sent nothing (the
// provider is not set up or is paused, or there was nothing to ask), Failed for everything else:
// the service answered, but with an error, something unreadable or nothing that fits.
enum class LookupFailure { Failed, Refused, Unreachable, NotAsked };

// What the lookups of one scrape, search or provider learnt of the services they asked, so that
// "no cover provider could be reached" is said only when none answered and one could not be
// reached, and a provider that refused the user's login or key is not asked again.
struct Reach {
    bool answered = false;  // a service answered, whatever it said
    bool unreachable = false;  // a lookup's requests got no answer
    bool refused = false;  // a service refused the user's login or key
    // Why the first request that got no answer got none, in a few words for the user ("server name
    // not found", "connection refused", "timed out", "no network"); "" while every one got one.
    std::string cause;

    // A lookup that gave something (its service answered), or with `gave` false, nothing for the
    // reason `failure` says.
    void add(bool gave, LookupFailure failure);
    // What other lookups learnt.
    void add(const Reach& other);
    bool nothingReached() const { return unreachable && !answered; }
};

// Why the last cover request of this thread that got no answer got none (the requests note it): a
// lookup runs its requests one after another on its thread and tells its Reach at once, which
// keeps it as the cause.
void noteNoAnswer(const std::string& cause);

// Providers that refused their credentials during one run of scrapes: they are not asked again
// in that run. With what the run's requests learnt of each provider it asked, so that its end can
// say which could not be asked and why (reachText).
struct RejectedProviders {
    std::set<Provider> refused;
    std::map<Provider, Reach> reached;
};

// The user's ScreenScraper login is stored, and so is the developer login every request needs
// (none is built in).
bool screenScraperUserConfigured();
// IGDB's client id and secret are both stored.
bool igdbConfigured();

// Not empty and not starting with "http://" or "https://" (byte-exact: "HTTP://x" is local).
bool isLocalPath(const std::string& source);

}  // namespace qn::covers
