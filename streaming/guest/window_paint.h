#pragma once
// How the guest window looks: its colours, the pill buttons of both of its windows, and the
// painting of the header (title strip, connection bar card, status dot and line) and of the
// picture area (the letterboxed picture with its bit rate badge, or the placeholder). Drawing runs
// on the window's thread inside an ImGui frame.
#include <cstdint>
#include <string>

#include "foundation/contracts.h"
#include "streaming/guest/window_layout.h"

struct ImFont;
struct ImVec4;

namespace qn::guest {

struct GuestApp;
struct GuestWindow;

// Colours as 0xRRGGBB.
namespace colour {
inline constexpr uint32_t kBackground = 0x0E1014;
inline constexpr uint32_t kTitleBar = 0x161920;
inline constexpr uint32_t kPanel = 0x1C2028;
inline constexpr uint32_t kField = 0x232833;
inline constexpr uint32_t kHairline = 0x2C323D;
inline constexpr uint32_t kFieldOutline = 0x3A4250;
inline constexpr uint32_t kRed = 0xEF6B62;
inline constexpr uint32_t kBlue = 0x6EB5FF;
inline constexpr uint32_t kText = 0xE6E9EF;
inline constexpr uint32_t kSecondary = 0xA3ABB8;
inline constexpr uint32_t kDim = 0x6F7886;
inline constexpr uint32_t kGreen = 0x5BD37A;
inline constexpr uint32_t kAmber = 0xF2C14E;
}  // namespace colour

// An ImGui colour (ABGR in memory order) of 0xRRGGBB at an alpha of 0 to 255.
uint32_t imColour(uint32_t rgb, int alpha = 255);
// The same as the four floats of a style colour.
ImVec4 floatColour(uint32_t rgb, int alpha = 255);
// Per channel, a + (b - a) x t rounded: t 0 gives a, 1 gives b.
uint32_t blendColor(uint32_t a, uint32_t b, float t);

// What a button looks like: filled with its colour, or outlined in it.
struct ButtonLook {
    bool filled = true;
    uint32_t colour = colour::kBlue;
};
enum class GuestButton { Join, Host, Pair, Ignore, Settings, ResetAudio, Close };
ButtonLook buttonLook(GuestButton button, const std::string& caption, bool enabled, bool hosting);

// A pill button at r; true when clicked. Drawn at alpha 97 with faded text when disabled, 18 %
// darker (or tinted, when outlined) while pressed.
bool pillButton(const char* id, const std::string& caption, const Rect& r, ButtonLook look, bool enabled,
                ImFont* font, double scale);

// The header and the picture area of the window (W x H pixels) on the background draw list.
void paintGuestWindow(GuestWindow& window, GuestApp& app, const GuestLayout& layout, int width, int height)
    QN_REQUIRES(uiThread);

// While hosting with requests waiting, their list in the picture area (layoutRequestList), drawn
// inside the window's own ImGui window. Pair and Ignore act on a row as the last finished frame
// showed it there; a click on a row that moved meanwhile does nothing.
void drawRequestList(GuestWindow& window, GuestApp& app, int width, int height, int header) QN_REQUIRES(uiThread);

}  // namespace qn::guest
