/*
 * Draws the guest window with Dear ImGui, anew from the app's state on each call. paintGuestWindow
 * puts the header and then either the picture or a placeholder on the background draw list, while
 * pillButton and drawRequestList add the clickable parts to the current ImGui window and so need
 * one open. The placeholder and the request list take their places from the same layoutRequestList
 * call and test the same condition, which keeps them from overlapping. Status, hosting hint and
 * request rows pass through shown() before they are drawn, so a new text that may hold an address
 * has to do the same.
 */
#include "streaming/guest/window_paint.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/address_mask.h"
#include "streaming/guest/guest_app.h"
#include "streaming/guest/guest_window_state.h"
#include "streaming/guest/window_texts.h"

namespace qn::guest {
namespace {

ImVec2 corner(int x, int y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); }

// A text as the window shows it: with "Hide IP addresses" on, for screen recordings, every address
// in it masked (the host's typed address and a relay's name wholly, IP addresses but for their last
// part, so the rows of requests from one network still tell apart).
std::string shown(const GuestApp& app, const std::string& text, const std::string& relayHost = "")
    QN_REQUIRES(uiThread) {
    if (!app.settings.hideAddresses) return text;
    return maskAllAddresses(text, {app.hostAddress, relayHost});
}

enum class Align { Left, Centre, Right };

// One line of text in the rectangle, vertically centred; cut with an ellipsis when asked.
void drawText(ImDrawList* draw, ImFont* font, uint32_t rgb, const std::string& text, const Rect& r, Align align,
              bool ellipsis = false) {
    // FLT_MAX and 0 switch off the width limit and the wrapping, so this is the full width of the
    // line.
    const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.c_str()).x;
    const float y = r.top + (r.height() - font->FontSize) / 2.0f;
    float x = static_cast<float>(r.left);
    if (align == Align::Centre) x = r.left + (r.width() - width) / 2.0f;
    if (align == Align::Right) x = r.right - width;
    // Without the ellipsis a text that is too wide is still drawn whole and runs past the
    // rectangle.
    if (!ellipsis || width <= r.width()) {
        // Whole pixels, as centring can leave half a pixel, which would blur the glyphs.
        draw->AddText(font, font->FontSize, ImVec2(std::floor(x), std::floor(y)), imColour(rgb), text.c_str());
        return;
    }
    // The kit's ellipsis drawing reads the current font and text colour.
    ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, imColour(rgb));
    // Centring a text wider than its rectangle would start it left of the edge (300 in 200: 50
    // pixels outside), so a cut one starts at the edge.
    const float left = align == Align::Centre ? static_cast<float>(r.left) : x;
    ImGui::RenderTextEllipsis(draw, ImVec2(left, std::floor(y)), ImVec2(static_cast<float>(r.right), r.bottom),
                              static_cast<float>(r.right), static_cast<float>(r.right), text.c_str(), nullptr,
                              nullptr);
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

// Text broken into lines at the rectangle's width, each centred, from its top down.
void drawWrappedCentred(ImDrawList* draw, ImFont* font, uint32_t rgb, const std::string& text, const Rect& r) {
    const char* line = text.c_str();
    const char* end = line + text.size();
    float y = static_cast<float>(r.top);
    // Only the rectangle's width limits the text; the lines go on below its bottom when there are
    // too many.
    while (line < end) {
        const char* lineEnd = font->CalcWordWrapPositionA(1.0f, line, end, static_cast<float>(r.width()));
        if (lineEnd == line) ++lineEnd;  // a word wider than the line: at least one character each line
        const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, line, lineEnd).x;
        draw->AddText(font, font->FontSize, ImVec2(std::floor(r.left + (r.width() - width) / 2.0f), y), imColour(rgb),
                      line, lineEnd);
        y += font->FontSize * 1.3f;
        line = lineEnd;
        while (line < end && *line == ' ') ++line;
    }
}

void fillRound(ImDrawList* draw, const Rect& r, float radius, uint32_t rgb, int alpha = 255) {
    draw->AddRectFilled(corner(r.left, r.top), corner(r.right, r.bottom), imColour(rgb, alpha), radius);
}

// Outlined inside the rectangle: inset by half the pen.
void strokeRound(ImDrawList* draw, const Rect& r, float radius, uint32_t rgb, float pen, int alpha = 255) {
    const float half = pen / 2.0f;
    draw->AddRect(ImVec2(r.left + half, r.top + half), ImVec2(r.right - half, r.bottom - half), imColour(rgb, alpha),
                  radius, 0, pen);
}

uint32_t dotColour(StatusDot dot) {
    switch (dot) {
    case StatusDot::Playing: return colour::kGreen;
    case StatusDot::Hosting: return colour::kBlue;
    case StatusDot::Connecting: return colour::kAmber;
    default: return colour::kDim;
    }
}

void drawIcon(ImDrawList* draw, uintptr_t icon, int x, int y, int size) {
    // 0 stands for no icon. Nothing is drawn then, but closing the gap is left to the caller:
    // paintHeader does so, paintPlaceholder keeps the space.
    if (icon == 0) return;
    draw->AddImage(reinterpret_cast<ImTextureID>(icon), corner(x, y), corner(x + size, y + size));
}

void paintHeader(ImDrawList* draw, GuestWindow& window, GuestApp& app, const GuestLayout& l, int width)
    QN_REQUIRES(uiThread) {
    auto r = [&](double x) { return scaled(x, window.scale); };
    const GuestWindowFonts& fonts = window.fonts;
    // Later shapes cover earlier ones on a draw list, so the order is background, title strip,
    // hairline, card, field, and the texts last.
    fillRound(draw, {0, 0, width, l.header}, 0, colour::kBackground);
    fillRound(draw, {0, 0, width, l.titleStrip}, 0, colour::kTitleBar);
    fillRound(draw, {0, l.titleStrip - 1, width, l.titleStrip}, 0, colour::kHairline);

    fillRound(draw, l.bar, static_cast<float>(r(12)), colour::kPanel);
    strokeRound(draw, l.bar, static_cast<float>(r(12)), colour::kHairline, 1.0f);
    fillRound(draw, l.field, static_cast<float>(r(10)), colour::kField);
    strokeRound(draw, l.field, static_cast<float>(r(10)), colour::kFieldOutline, 1.0f);

    // Only the dot is used here, though barControls works from the whole state of the session.
    const BarControls controls = barControls(app.hosting, app.sessionThread.joinable(), app.playing, app.pairPending());
    const Rect& dot = l.statusDot;
    draw->AddCircleFilled(ImVec2((dot.left + dot.right) / 2.0f, (dot.top + dot.bottom) / 2.0f), dot.width() / 2.0f,
                          imColour(dotColour(controls.dot)), 24);

    // The title starts at 20 without an icon and at 20 + 32 + 12 = 64 with one, at scale 1.
    int x = r(20);
    if (window.smallIcon != 0) {
        drawIcon(draw, window.smallIcon, x, (r(60) - r(32)) / 2, r(32));
        x += r(32) + r(12);
    }
    drawText(draw, fonts.title, colour::kText, "Quarn", {x, 0, width, r(60)}, Align::Left);
    const int titleWidth = static_cast<int>(fonts.title->CalcTextSizeA(fonts.title->FontSize, FLT_MAX, 0, "Quarn").x);
    // Starts 10 past the measured end of the title. The top of r(2) moves the vertical middle down
    // by half of that, from 30 to 31 at scale 1.
    drawText(draw, fonts.body, colour::kSecondary, "Couch co-op", {x + titleWidth + r(10), r(2), width, r(60)},
             Align::Left);
    drawText(draw, fonts.small, colour::kDim, kKeyHint, l.keyHint, Align::Right);

    std::string status, lanRelay;
    {
        // Both strings are copied under one hold of the lock, so the relay's name belongs to the
        // status it is masked in, and the lock is free again before the drawing.
        MutexLock lock(app.statusLock);
        status = app.shownStatus();
        lanRelay = app.lanRelayHost;
    }
    drawText(draw, fonts.body, colour::kSecondary, shown(app, status, lanRelay), l.statusLine, Align::Left, true);
}

void paintPicture(ImDrawList* draw, GuestWindow& window, GuestApp& app, int header, int width, int height) {
    auto r = [&](double x) { return scaled(x, window.scale); };
    const Rect p = fitPicture(width, height, header, window.pictureWidth, window.pictureHeight);
    const uint32_t black = IM_COL32(0, 0, 0, 255);
    // The bars above and below span the window, those at the sides only the picture's height, so
    // they meet without overlapping. For a picture at {82, 172, 1198, 800} in a 1280 x 800 window
    // only the side bars, 82 pixels each, have any area.
    draw->AddRectFilled(corner(0, header), corner(width, p.top), black);
    draw->AddRectFilled(corner(0, p.bottom), corner(width, height), black);
    draw->AddRectFilled(corner(0, p.top), corner(p.left, p.bottom), black);
    draw->AddRectFilled(corner(p.right, p.top), corner(width, p.bottom), black);
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(window.pictureTexture)), corner(p.left, p.top),
                   corner(p.right, p.bottom));

    // The badge is the last thing painted here, so returning early leaves out nothing else.
    if (!bitrateBadgeShown(app.bitrateReportedAt, app.clock.nowMs())) return;
    const std::string text = bitrateBadgeText(app.hostBitrate, app.hostTargetBitrate);
    ImFont* font = window.fonts.small;
    const int textWidth = static_cast<int>(font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, text.c_str()).x);
    // Placed from the picture's corner, not the window's, so it stays off the black bars: a
    // picture at 82, 172 puts it at 92, 182. The extra r(16) leaves 8 pixels on each side of the
    // text at scale 1.
    const Rect pill{p.left + r(10), p.top + r(10), p.left + r(10) + textWidth + r(16), p.top + r(10) + r(22)};
    // Half the height as radius makes the ends round; an alpha of 140 out of 255 lets the picture
    // show through.
    fillRound(draw, pill, pill.height() / 2.0f, 0x000000, 140);
    drawText(draw, font, 0xFFFFFF, text, pill, Align::Centre);
}

void paintPlaceholder(ImDrawList* draw, GuestWindow& window, GuestApp& app, int header, int width, int height)
    QN_REQUIRES(uiThread) {
    auto r = [&](double x) { return scaled(x, window.scale); };
    fillRound(draw, {0, header, width, height}, 0, colour::kBackground);
    // The same test as at the top of drawRequestList; if one changes, the other has to follow, or
    // the list would lie over the icon and heading.
    if (app.hosting && !app.waitingPairRequests.empty()) {
        // The list of requests stands there (drawRequestList), the hint below it.
        drawWrappedCentred(draw, window.fonts.body, colour::kSecondary,
                           shown(app, hostingHintText(app.hostingAddress, app.hostingPads)),
                           layoutRequestList(window.scale, width, height, header).hint);
        return;
    }
    // Icon, heading and hint are stacked from here. At scale 1, with a 172 pixel header and a
    // height of 800, the icon starts at 486 - 90 = 396, the heading at 512 and the hint at 544.
    const int top = (header + height) / 2 - r(90);
    drawIcon(draw, window.largeIcon, width / 2 - r(96) / 2, top, r(96));
    const int headingTop = top + r(96) + r(20);
    drawText(draw, window.fonts.heading, colour::kText, placeholderHeading(app.hosting),
             {0, headingTop, width, headingTop + r(28)}, Align::Centre);
    const int hintTop = headingTop + r(32);
    if (app.hosting) {
        // Where to join and what does not work here: the whole of it, on as many lines as it takes.
        drawWrappedCentred(draw, window.fonts.body, colour::kSecondary,
                           shown(app, hostingHintText(app.hostingAddress, app.hostingPads)),
                           {r(40), hintTop, width - r(40), height});
        return;
    }
    drawText(draw, window.fonts.body, colour::kSecondary, kJoinHint, {r(20), hintTop, width - r(20), hintTop + r(24)},
             Align::Centre, true);
}

}  // namespace

uint32_t imColour(uint32_t rgb, int alpha) {
    // Takes 0xRRGGBB apart because ImGui packs its colours in another order, by default with red
    // in the lowest byte.
    return IM_COL32((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, alpha);
}

ImVec4 floatColour(uint32_t rgb, int alpha) { return ImGui::ColorConvertU32ToFloat4(imColour(rgb, alpha)); }

uint32_t blendColor(uint32_t a, uint32_t b, float t) {
    uint32_t out = 0;
    // Each channel is blended by itself: t = 0 gives a, t = 1 gives b. White towards black by 0.18
    // is 255 - 45.9, rounded to 209 in all three. t has to stay within 0 to 1, or a channel could
    // spill into its neighbours.
    for (int shift = 0; shift <= 16; shift += 8) {
        const float from = static_cast<float>((a >> shift) & 0xFF), to = static_cast<float>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(std::lround(from + (to - from) * t)) << shift;
    }
    return out;
}

ButtonLook buttonLook(GuestButton button, const std::string& caption, bool enabled, bool hosting) {
    switch (button) {
    // The caption itself tells joining from leaving, so it has to match "Leave" exactly for the
    // red.
    case GuestButton::Join: return {true, caption == "Leave" ? colour::kRed : colour::kBlue};
    case GuestButton::Host: return {false, hosting ? colour::kRed : colour::kText};
    case GuestButton::Ignore:
    case GuestButton::Settings:
    case GuestButton::ResetAudio: return {false, colour::kText};
    // The remaining buttons, Pair among them, are filled only while they can be pressed. The cases
    // above ignore `enabled`; pillButton fades those by itself.
    default: return enabled ? ButtonLook{true, colour::kBlue} : ButtonLook{false, colour::kText};
    }
}

bool pillButton(const char* id, const std::string& caption, const Rect& r, ButtonLook look, bool enabled,
                ImFont* font, double scale) {
    // ImGui asserts on an invisible button of zero size, so an empty rectangle is neither drawn
    // nor clickable.
    if (r.width() <= 0 || r.height() <= 0) return false;
    ImGui::SetCursorScreenPos(corner(r.left, r.top));
    ImGui::BeginDisabled(!enabled);
    // ImGui handles only the mouse and the item's place; the look is drawn by hand below. The
    // click is reported when the button is released over the item.
    const bool clicked = ImGui::InvisibleButton(id, ImVec2(static_cast<float>(r.width()), static_cast<float>(r.height())));
    // Asks about the item submitted last, so no other item may come between it and the button.
    const bool pressed = enabled && ImGui::IsItemActive();
    ImGui::EndDisabled();

    ImDrawList* draw = ImGui::GetWindowDrawList();
    // 97 of 255 is about 0.38, the share the caption keeps of its colour below, so shape and text
    // fade alike.
    const int alpha = enabled ? 255 : 97;
    const float radius = r.height() / 2.0f;
    uint32_t text;
    if (look.filled) {
        fillRound(draw, r, radius, pressed ? blendColor(look.colour, 0x000000, 0.18f) : look.colour, alpha);
        text = look.colour == colour::kRed ? 0xFFFFFF : colour::kBackground;
    } else {
        // The press shows as a faint fill of the outline's colour, painted first so that the
        // outline stays on top.
        if (pressed) fillRound(draw, r, radius, look.colour, 36);
        // The pen grows with the scale (1.5 at scale 1, 3 at scale 2) but is never thinner than a
        // pixel.
        strokeRound(draw, r, radius, look.colour, std::max(1.5f * static_cast<float>(scale), 1.0f), alpha);
        text = look.colour;
    }
    // drawText takes no alpha, so the caption is faded by mixing it into the panel colour, 62
    // parts of panel to 38 of text.
    if (!enabled) text = blendColor(colour::kPanel, text, 0.38f);
    drawText(draw, font, text, caption, r, Align::Centre);
    return clicked && enabled;
}

void paintGuestWindow(GuestWindow& window, GuestApp& app, const GuestLayout& layout, int width, int height)
    QN_REQUIRES(uiThread) {
    // The background list lies behind every ImGui window, so the controls stay visible over what
    // is painted here.
    ImDrawList* draw = ImGui::GetBackgroundDrawList();
    paintHeader(draw, window, app, layout, width);
    // A texture alone is not enough: without a positive size there is nothing to fit, and the
    // placeholder is shown.
    if (window.pictureTexture != 0 && window.pictureWidth > 0 && window.pictureHeight > 0) {
        paintPicture(draw, window, app, layout.header, width, height);
    } else {
        paintPlaceholder(draw, window, app, layout.header, width, height);
    }
}

void drawRequestList(GuestWindow& window, GuestApp& app, int width, int height, int header) QN_REQUIRES(uiThread) {
    if (!app.hosting || app.waitingPairRequests.empty()) return;
    const double s = window.scale;
    auto r = [&](double x) { return scaled(x, s); };
    const RequestListLayout list = layoutRequestList(s, width, height, header);
    // Drawn before the child begins, on the enclosing window's list, so the heading does not
    // scroll with the rows.
    drawText(ImGui::GetWindowDrawList(), window.fonts.heading, colour::kText, "Pairing requests", list.heading,
             Align::Left);
    ImGui::SetCursorScreenPos(corner(list.rows.left, list.rows.top));
    ImGui::BeginChild("##requests", ImVec2(static_cast<float>(list.rows.width()), static_cast<float>(list.rows.height())),
                      false, ImGuiWindowFlags_NoBackground);
    // The rows are placed in screen pixels, not by ImGui's own layout, so the scroll offset has to
    // be read and handed to requestRow.
    const int scroll = static_cast<int>(ImGui::GetScrollY());
    // Now the child's own list, which clips to the child: a row scrolled halfway out is cut at the
    // edge.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // A copy: Pair and Ignore change the list.
    const std::vector<host::PairRequest> rows = app.waitingPairRequests;
    for (size_t i = 0; i < rows.size(); ++i) {
        const host::PairRequest& request = rows[i];
        const RequestRow row = requestRow(list, s, static_cast<int>(i), scroll);
        // Inset by 4 at the top and bottom, so cards in rows of 48 are 40 high with 8 between them
        // at scale 1.
        const Rect card{list.rows.left, row.text.top + r(4), list.rows.right, row.text.bottom - r(4)};
        fillRound(draw, card, static_cast<float>(r(10)), colour::kPanel);
        strokeRound(draw, card, static_cast<float>(r(10)), colour::kHairline, 1.0f);
        drawText(draw, window.fonts.body, colour::kText, shown(app, requestRowText(request.name, request.address)),
                 row.text, Align::Left, true);
        // Every row uses the labels "##pair" and "##ignore", and the device id keeps them apart.
        // Unlike the row's index, it also keeps a press with its request when the rows move.
        ImGui::PushID(request.deviceId.c_str());
        const bool pair = pillButton("##pair", "Pair", row.pair, buttonLook(GuestButton::Pair, "Pair", true, true), true,
                                     window.fonts.button, s);
        const bool ignore = pillButton("##ignore", "Ignore", row.ignore,
                                       buttonLook(GuestButton::Ignore, "Ignore", true, true), true, window.fonts.button, s);
        ImGui::PopID();
        if (!pair && !ignore) continue;
        const std::vector<host::PairRequest>& seen = app.pairRequestsOnScreen;
        // A click counts only when pairRequestsOnScreen has the same device at this index. If the
        // lists differ there, it does nothing, so it cannot reach another device's request.
        if (i < seen.size() && seen[i].deviceId == request.deviceId) {
            // A copy, as `seen` refers to the app's own list. Within this block the name hides the
            // function shown().
            const host::PairRequest shown = seen[i];
            if (pair) {
                app.approvePairRequest(shown);
            } else {
                app.ignorePairRequest(shown);
            }
        }
        break;  // the rows below may have moved
    }
    // Every row counts in the scrolled extent.
    ImGui::SetCursorScreenPos(corner(list.rows.left, list.rows.top - scroll));
    // Rows set by screen position do not reliably tell ImGui how tall the list is, least of all
    // after the break above. This item spans them all: ten rows of 48 make 480, so an area 208
    // high can scroll.
    ImGui::Dummy(ImVec2(1.0f, static_cast<float>(list.rowHeight * static_cast<int>(rows.size()))));
    // Has to follow BeginChild whatever that returned, which is why the loop is left with break
    // and not return.
    ImGui::EndChild();
}

}  // namespace qn::guest
