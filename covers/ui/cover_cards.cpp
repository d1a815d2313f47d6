/*
 * Lays cover cards out as a left-to-right grid and reports which one was picked in this frame.
 * drawCoverCards works out the columns, then draws each card as one group whose picture comes from
 * drawCoverThumbnail, which asks the image cache for it again on each frame. Nothing is kept here
 * between frames, so a picture appears once a later request returns a texture.
 */
#include "covers/ui/cover_cards.h"

#include <imgui.h>

#include <algorithm>

#include "app/ui/image_cache.h"
#include "foundation/contracts.h"

namespace qn {
namespace {

constexpr ImU32 kEmptyBoxColour = 0xff2a2c30;
constexpr ImU32 kLoadingTextColour = 0xffa0aab4;

}  // namespace

int coverCardColumns(float availableWidth, const CoverCardSize& size) {
    const float step = size.width + size.gap;
    // Negated so that a NaN step, like a zero one, gives one column instead of reaching the
    // division.
    if (!(step > 0.0f)) return 1;
    // A row of n cards has n - 1 gaps, so one gap is added before dividing: with width 150 and gap
    // 12, 474 gives 486 / 162 = 3 columns.
    return std::max(1, static_cast<int>((availableWidth + size.gap) / step));
}

bool drawCoverThumbnail(const std::string& key, float width, float height) QN_REQUIRES(uiThread) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // An item of its own, so a click (or a pad's press) on the picture is the item's.
    const bool clicked = ImGui::InvisibleButton("##thumb", ImVec2(width, height));
    // An empty key counts as failed, so its box stays dark without the dots.
    const images::Lookup image = key.empty() ? images::Lookup{nullptr, 0, 0, true} : images::request(key);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (image.texture != nullptr && image.width > 0 && image.height > 0) {
        const float aspect = static_cast<float>(image.width) / static_cast<float>(image.height);
        // A 300 x 210 image in a 150 x 210 box is wider in shape than the box, so it is drawn 150
        // x 105 and moved down by 52.5.
        const ImVec2 drawn = aspect > width / height ? ImVec2(width, width / aspect) : ImVec2(aspect * height, height);
        const ImVec2 min(p.x + (width - drawn.x) / 2, p.y + (height - drawn.y) / 2);
        draw->AddImage(image.texture, min, ImVec2(min.x + drawn.x, min.y + drawn.y));
    } else {
        draw->AddRectFilled(p, ImVec2(p.x + width, p.y + height), kEmptyBoxColour, 6.0f);
        if (!image.failed) draw->AddText(ImVec2(p.x + 6, p.y + 6), kLoadingTextColour, "...");
    }
    return clicked;
}

std::optional<size_t> drawCoverCards(const std::vector<CoverCard>& cards, const CoverCardSize& size,
                                     const char* pickLabel) QN_REQUIRES(uiThread) {
    const int columns = coverCardColumns(ImGui::GetContentRegionAvail().x, size);
    std::optional<size_t> picked;
    for (size_t i = 0; i < cards.size(); ++i) {
        const CoverCard& card = cards[i];
        if (i % static_cast<size_t>(columns) != 0) ImGui::SameLine(0.0f, size.gap);
        // The cards share their button labels, so the index keeps their ImGui IDs apart.
        ImGui::PushID(static_cast<int>(i));
        ImGui::BeginGroup();
        bool pick = false;
        if (card.imageBox) {
            pick = drawCoverThumbnail(card.imageKey, size.width, size.imageHeight);
        } else {
            // Takes the same room as a thumbnail, so titles and buttons stay level along the row.
            ImGui::Dummy(ImVec2(size.width, size.imageHeight));
        }
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + size.width);
        ImGui::TextUnformatted(card.title.c_str());
        ImGui::TextDisabled("%s", card.detail.c_str());
        ImGui::PopTextWrapPos();
        if (ImGui::Button(pickLabel, ImVec2(size.width, 0.0f))) pick = true;
        if (pick) picked = i;
        ImGui::EndGroup();
        ImGui::PopID();
    }
    return picked;
}

}  // namespace qn
