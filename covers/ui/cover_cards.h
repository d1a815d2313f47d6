#pragma once
// The grid of cover cards both cover windows show: a thumbnail, the title, a second line in the
// disabled colour and a pick button; a click on the thumbnail picks the card as its button does.
#include <optional>
#include <string>
#include <vector>

#include "foundation/contracts.h"

namespace qn {

struct CoverCard {
    std::string imageKey;  // what the image cache loads
    bool imageBox = true;  // false: an empty space stands where the thumbnail would be
    std::string title;
    std::string detail;  // the second line
};

struct CoverCardSize {
    float width = 0;  // of a card, and of its thumbnail and button
    float imageHeight = 0;
    float gap = 0;  // between cards
};

// Cards per row in the available width: as many as fit, never fewer than one.
int coverCardColumns(float availableWidth, const CoverCardSize& size);

// Draws the cards into the current window, scaled sizes given; the picked card's index, if any.
// UI thread.
std::optional<size_t> drawCoverCards(const std::vector<CoverCard>& cards, const CoverCardSize& size,
                                     const char* pickLabel) QN_REQUIRES(uiThread);

// One thumbnail in a w x h box at the cursor: the image fitted and centred, or a dark box with "..."
// while it loads. True when the box was clicked. UI thread.
bool drawCoverThumbnail(const std::string& key, float width, float height) QN_REQUIRES(uiThread);

}  // namespace qn
