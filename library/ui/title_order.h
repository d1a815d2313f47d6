#pragma once
// Library title order for lists that are sorted again and again while few titles change. Building
// a game's sort key and comparing titles are the costly parts of a section's rebuild, so this
// remembers every game's key and the order of all games sorted so far: a later sort over unchanged
// games compares no titles, and a changed or new game is only placed among the others.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "library/scan/title_sort.h"

namespace qn {

struct Game;

class TitleOrder {
public:
    TitleOrder();
    ~TitleOrder();
    TitleOrder(const TitleOrder&) = delete;
    TitleOrder& operator=(const TitleOrder&) = delete;
    TitleOrder(TitleOrder&&) noexcept;
    TitleOrder& operator=(TitleOrder&&) noexcept;

    // Stable sort into library title order (titles::compareTitles); games with equal keys keep
    // their order. The pointers are only read during the call. storeVersion: the store's change
    // counter; while it stays the same, the games at the same addresses are taken as unchanged.
    void sort(std::vector<const Game*>& games, uint64_t storeVersion = 0);
    // The sort key of one game, made anew when the game changed since it was last met (the next
    // sort then places it again): for placing a changed game among games sorted before.
    const titles::TitleSortKey& keyOf(const Game& game);
    // The key the game had when it was last met, whatever it holds now; null for a game never met.
    const titles::TitleSortKey* lastKeyOf(const std::string& gameId) const;

    struct Cache;

private:
    std::unique_ptr<Cache> cache_;
};

}  // namespace qn
