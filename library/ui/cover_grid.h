#pragma once
// The cover grid: the current section's tiles in rows of covers, with badges, a play button on the
// hovered cover and a menu per tile; and drawCover, the cover drawing the inspector shares.
// Drawing code includes this; the layout rules below it are plain functions.
#include <imgui.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "foundation/contracts.h"
#include "library/ui/library_tile.h"

namespace qn {

// Draws the grid into the current window. removalAllowed: the tab holds the store lock this frame
// (only "Remove from Library" depends on it).
void drawGrid(bool removalAllowed) QN_REQUIRES(uiThread);
// One cover, centre-cropped into the box, or its placeholder with the title. Screen coordinates.
// titleOnTop: the placeholder's title stands in the box's upper half (a grid tile's round play
// button covers the middle), else in the middle.
void drawCover(ImDrawList* drawList, const std::string& key, ImVec2 min, ImVec2 max, const std::string& title,
               float rounding, bool gray, bool titleOnTop = false)
    QN_REQUIRES(uiThread);
// Where a placeholder's title goes: its top y, and the bottom it is clipped at.
struct PlaceholderTitleBand {
    float top = 0.0f;
    float clipBottom = 0.0f;
};
PlaceholderTitleBand placeholderTitleBand(float boxTop, float boxBottom, float textHeight, bool titleOnTop,
                                          float inset, float playRadius);
// Width / height of the decoded cover image of the key; 0 while it is not decoded.
float coverImageAspect(const std::string& key);

// Columns of covers that fit: at least one.
int gridColumns(float availableWidth, float coverWidth, float gap);
int gridRows(int tileCount, int columns);
// The aspect of each aspect group (tiles' emulatorKey) that has one of its own: the median of the
// decoded aspects of its covers, once at least min(covers, 3) of them are decoded. aspects: per
// tile, the decoded aspect of its cover (0 while unknown).
std::map<std::string, float> groupCoverAspects(const std::vector<LibraryTile>& tiles, const std::vector<float>& aspects);
// One group's aspect from its decoded aspects (ascending) and its number of covers; 0 for none.
float groupMedianAspect(const std::vector<float>& sortedAspects, size_t covers);
// The size a cover is drawn at in a slot of width x height: a known image aspect keeps its shape
// (full width when wider than the slot, else full height); an unknown one fills the slot.
ImVec2 fittedCoverSize(float width, float height, float imageAspect);
// The tile a focus request lands on: the first whose id is target, else the first tile.
size_t focusTargetIndex(const std::vector<LibraryTile>& tiles, const std::string& target);
// "Show in File Manager" is offered for a real file path: not empty, not a RomM server path, not a URL.
bool canRevealGamePath(const std::string& romPath);
// The confirmation text of "Remove from Library".
std::string removeFromLibraryBody(const std::string& title);

}  // namespace qn
