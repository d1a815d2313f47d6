#pragma once
// Library title order for lists that are sorted again and again while few titles change. Building
// a game's sort key and comparing titles are the costly parts of a section's rebuild, so this
// remembers every game's key and the order of all games sorted so far: a later sort over unchanged
// games compares no titles, and a changed or new game is only placed among the others.
#include <cstdint>
#include <memory>
#include <vector>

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

    struct Cache;

private:
    std::unique_ptr<Cache> cache_;
};

}  // namespace qn
