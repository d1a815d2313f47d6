#include "app/ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <vector>

#include "app/ui/imgui_compat.h"
#include "app/ui/nav_keys.h"
#include "app/ui/onscreen_keyboard.h"
#include "foundation/contracts.h"

namespace qn::ui {
namespace {

// Registers the field as a target of the on-screen keyboard and opens the keyboard when the field
// was just activated (the keyboard itself only opens in controller mode).
void afterTextField(std::string* value, const char* label, bool multiline) QN_REQUIRES(uiThread) {
    input::registerTextTarget(value);
    if (ImGui::IsItemActivated()) input::openKeyboard(value, label, multiline);
}

// Letters typed on a field that has the keyboard's focus but is not being edited: ImGui drops
// them. On a search, or a field still empty, they start the editing instead, as a person expects of
// a focused field: the field is made active in this frame and the letters are typed into it from
// the next, when it takes them. A field that holds what the user wrote (a game's name, a path) is
// left alone: letters meant for something else must not replace it without Enter, A or a click.
// A search of the whole window takes letters typed wherever its window's focus is, shown or not
// (after a click), as long as nothing else of it is being edited.
enum class TypingStarts { WhenFocused, InWindow };

struct TypedAhead {
    ImGuiID field = 0;
    ImVector<ImWchar> letters;
    int framesLeft = 0;  // the field had these to start editing; after that the letters are dropped
};
TypedAhead typedAhead;

void startEditingOnTyping(const char* label, bool mayStart, TypingStarts starts = TypingStarts::WhenFocused) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiIO& io = g.IO;
    const ImGuiID id = g.CurrentWindow->GetID(label);
    if (typedAhead.field == id) {
        if (g.ActiveId == id) {
            // Typed first, before what came since.
            ImVector<ImWchar> queued = typedAhead.letters;
            for (const ImWchar c : io.InputQueueCharacters) queued.push_back(c);
            io.InputQueueCharacters.swap(queued);
            typedAhead = {};
        } else if (--typedAhead.framesLeft <= 0) {
            typedAhead = {};
        }
        return;
    }
    // Only the field whose focus shows (or the window's search), that nothing else is being edited
    // beside, and keys that type (not shortcuts, and not a Space alone, which presses the field or
    // the button with the focus as it presses a button).
    const bool focused = g.NavId == id && !g.NavDisableHighlight;
    if (!mayStart || g.ActiveId != 0 || io.InputQueueCharacters.empty()) return;
    if (!focused && starts != TypingStarts::InWindow) return;
    if (io.KeyCtrl || io.KeySuper || !keysReachCurrentRoot()) return;
    // The window's own shortcuts are Alt and a letter.
    if (!focused && io.KeyAlt) return;
    bool letters = false;
    for (const ImWchar c : io.InputQueueCharacters) letters = letters || c > ' ';
    if (!letters) return;
    typedAhead.field = id;
    typedAhead.letters = io.InputQueueCharacters;
    typedAhead.framesLeft = 3;
    io.InputQueueCharacters.resize(0);
    g.NavActivateInputId = id;
}

void buttonColors(const ImVec4& normal, const ImVec4& hovered, const ImVec4& active) {
    ImGui::PushStyleColor(ImGuiCol_Button, normal);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, active);
}

}  // namespace

int inputTextResize(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

bool inputText(const char* label, std::string* value, ImGuiInputTextFlags flags, float width) QN_REQUIRES(uiThread) {
    if (width != 0.0f) ImGui::SetNextItemWidth(width);
    startEditingOnTyping(label, value->empty());
    bool result = ImGui::InputText(label, value->data(), value->capacity() + 1,
                                   flags | ImGuiInputTextFlags_CallbackResize, inputTextResize, value);
    afterTextField(value, label, false);
    return result;
}

namespace {

bool hintedField(const char* label, const char* hint, std::string* value, ImGuiInputTextFlags flags, float width,
                 bool query, TypingStarts starts = TypingStarts::WhenFocused) QN_REQUIRES(uiThread) {
    if (width != 0.0f) ImGui::SetNextItemWidth(width);
    startEditingOnTyping(label, query || value->empty(), starts);
    bool result = ImGui::InputTextWithHint(label, hint, value->data(), value->capacity() + 1,
                                           flags | ImGuiInputTextFlags_CallbackResize, inputTextResize, value);
    afterTextField(value, label, false);
    return result;
}

}  // namespace

bool inputTextWithHint(const char* label, const char* hint, std::string* value, ImGuiInputTextFlags flags,
                       float width) QN_REQUIRES(uiThread) {
    return hintedField(label, hint, value, flags, width, false);
}

bool searchField(const char* label, const char* hint, std::string* value, float width, ImGuiInputTextFlags flags)
    QN_REQUIRES(uiThread) {
    return hintedField(label, hint, value, flags, width, true);
}

bool windowSearchField(const char* label, const char* hint, std::string* value, float width, ImGuiInputTextFlags flags)
    QN_REQUIRES(uiThread) {
    return hintedField(label, hint, value, flags, width, true, TypingStarts::InWindow);
}

bool inputTextMultiline(const char* label, std::string* value, const ImVec2& size) QN_REQUIRES(uiThread) {
    startEditingOnTyping(label, value->empty());
    bool result = ImGui::InputTextMultiline(label, value->data(), value->capacity() + 1, size,
                                            ImGuiInputTextFlags_CallbackResize, inputTextResize, value);
    afterTextField(value, label, true);
    return result;
}

void nextOnLine(float itemWidth) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float right = ImGui::GetItemRectMax().x + style.ItemSpacing.x + itemWidth;
    if (right <= ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x) ImGui::SameLine();
}

float buttonWidth(const char* label) {
    return ImGui::CalcTextSize(label, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void helpMarker(const char* text) {
    ImGui::SameLine();
    ImGui::TextDisabled("(?)");
    if (compat::BeginItemTooltip()) {
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

std::string brokenAtSpaces(const std::string& text, float width) {
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    auto measure = [&](const char* begin, const char* end) { return font->CalcTextSizeA(size, FLT_MAX, 0.0f, begin, end).x; };
    std::string broken;
    broken.reserve(text.size() + 16);
    float lineWidth = 0.0f;
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
        if (*at == '\n') {
            broken += '\n';
            lineWidth = 0.0f;
            ++at;
            continue;
        }
        // A word with the spaces before it.
        const char* word = at;
        while (word < end && *word == ' ') ++word;
        const char* wordEnd = word;
        while (wordEnd < end && *wordEnd != ' ' && *wordEnd != '\n') ++wordEnd;
        const float spaces = measure(at, word);
        const float wordWidth = measure(word, wordEnd);
        if (lineWidth > 0.0f && word > at && lineWidth + spaces + wordWidth > width) {
            broken += '\n';
            lineWidth = 0.0f;
        } else {
            broken.append(at, word);
            lineWidth += spaces;
        }
        if (wordWidth <= width) {
            broken.append(word, wordEnd);
            lineWidth += wordWidth;
        } else {
            // A word wider than a line (a long path) breaks after its slashes, so its file's name
            // stays whole; a piece still wider is left to ImGui.
            for (const char* piece = word; piece < wordEnd;) {
                const char* slash = std::find(piece, wordEnd, '/');
                const char* pieceEnd = slash == wordEnd ? wordEnd : slash + 1;
                const float pieceWidth = measure(piece, pieceEnd);
                if (piece > word && lineWidth + pieceWidth > width) {
                    broken += '\n';
                    lineWidth = 0.0f;
                }
                broken.append(piece, pieceEnd);
                lineWidth += pieceWidth;
                piece = pieceEnd;
            }
        }
        at = wordEnd;
    }
    return broken;
}

namespace {

float textWidth(const char* begin, const char* end) {
    return ImGui::GetFont()->CalcTextSizeA(ImGui::GetFontSize(), FLT_MAX, 0.0f, begin, end).x;
}

}  // namespace

namespace {

// The longest start of the text, in whole characters, that fits `width` with an ellipsis after it.
std::string cutWithEllipsis(const std::string& text, float width) {
    const char* const ellipsis = "\u2026";
    const float room = width - textWidth(ellipsis, ellipsis + std::strlen(ellipsis));
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* cut = begin;
    for (const char* next = begin; next < end;) {
        const char* after = next + 1;
        while (after < end && (static_cast<unsigned char>(*after) & 0xC0) == 0x80) ++after;
        if (textWidth(begin, after) > room) break;
        cut = next = after;
    }
    while (cut > begin && cut[-1] == ' ') --cut;
    return std::string(begin, cut) + ellipsis;
}

}  // namespace

std::string fittedText(const std::string& text, float width) {
    return textWidth(text.data(), text.data() + text.size()) <= width ? text : cutWithEllipsis(text, width);
}

std::string fittedLabel(const std::string& label, float width) {
    const size_t hidden = label.find("##");
    const std::string shown = label.substr(0, hidden);
    const std::string fitted = fittedText(shown, width);
    return fitted == shown ? label : fitted + "###" + label;
}

std::vector<std::string> wrappedLines(const std::string& text, float width, int lines) {
    std::vector<std::string> out;
    const std::string broken = brokenAtSpaces(text, width);
    size_t at = 0;
    while (at <= broken.size() && static_cast<int>(out.size()) < lines) {
        const size_t end = std::min(broken.find('\n', at), broken.size());
        std::string line = broken.substr(at, end - at);
        at = end + 1;
        // The last line the room holds says with an ellipsis that the text goes on.
        const bool more = static_cast<int>(out.size()) + 1 == lines && at < broken.size();
        out.push_back(more ? cutWithEllipsis(line, width) : fittedText(line, width));
    }
    return out;
}

void textWrapped(const std::string& text) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    // Broken at spaces first: ImGui also breaks after a full stop, which splits a file's name
    // ("emulator-output." and "log"); only a piece of a path wider than the line is broken by ImGui.
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string broken = brokenAtSpaces(text, width);
    const ImVec2 at = window->DC.CursorPos;
    const ImVec2 size = ImGui::CalcTextSize(broken.data(), broken.data() + broken.size(), false, width);
    ImGui::ItemSize(size, 0.0f);
    if (!ImGui::ItemAdd(ImRect(at, ImVec2(at.x + size.x, at.y + size.y)), 0)) return;
    window->DrawList->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at, ImGui::GetColorU32(ImGuiCol_Text),
                              broken.data(), broken.data() + broken.size(), width);
    // A copy of the window's text (ImGui's log) reads it as written: the breaks are only drawn.
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogRenderedText(&at, text.data(), text.data() + text.size());
}

void textDisabledWrapped(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
    textWrapped(text);
    ImGui::PopStyleColor();
}

namespace {

float valueTextWidth(float value, const char* format) {
    char text[64];
    ImFormatString(text, sizeof text, format, value);
    return ImGui::CalcTextSize(text).x;
}

float widestValueWidth(float min, float max, const char* format) {
    return std::max(valueTextWidth(min, format), valueTextWidth(max, format));
}

}  // namespace

bool sliderWithValueBeside(const char* id, float* value, float min, float max, const char* format, float sliderWidth) {
    char text[64];
    ImFormatString(text, sizeof text, format, *value);
    ImGui::AlignTextToFramePadding();
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + widestValueWidth(min, max, format) - ImGui::CalcTextSize(text).x);
    ImGui::TextUnformatted(text);
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
    ImGui::SetNextItemWidth(sliderWidth);
    return ImGui::SliderFloat(id, value, min, max, "");
}

float sliderWithValueBesideWidth(float min, float max, const char* format, float sliderWidth) {
    return widestValueWidth(min, max, format) + ImGui::GetStyle().ItemInnerSpacing.x + sliderWidth;
}

bool dangerButton(const char* label, const ImVec2& size) {
    buttonColors(ImVec4(0.55f, 0.16f, 0.16f, 1.00f), ImVec4(0.70f, 0.20f, 0.20f, 1.00f),
                 ImVec4(0.80f, 0.25f, 0.25f, 1.00f));
    bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(3);
    return pressed;
}

bool accentButton(const char* label, const ImVec2& size) {
    buttonColors(ImVec4(0.85f, 0.50f, 0.15f, 1.00f), ImVec4(0.95f, 0.60f, 0.20f, 1.00f),
                 ImVec4(1.00f, 0.68f, 0.28f, 1.00f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.08f, 0.06f, 0.04f, 1.00f));
    bool pressed = ImGui::Button(label, size);
    ImGui::PopStyleColor(4);
    return pressed;
}

void copyToClipboard(const std::string& text) {
    ImGui::SetClipboardText(text.c_str());
}

void wrappedTextWithCopy(const std::string& text, const char* copyLabel) {
    textWrapped(text);
    if (ImGui::Button(copyLabel)) copyToClipboard(text);
}

bool coveredByModal() {
    const ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    const ImGuiWindow* window = ImGui::GetCurrentContext()->CurrentWindow;
    return modal != nullptr && window != nullptr && modal != window->RootWindow;
}

bool restoreNavFocus(bool showCursor) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = g.CurrentWindow;
    const ImGuiID id = g.LastItemData.ID;
    if (window == nullptr || id == 0 || coveredByModal()) return false;
    const bool cursorShown = !g.NavDisableHighlight;
    ImGui::FocusWindow(window);
    ImGui::SetNavID(id, static_cast<ImGuiNavLayer>(window->DC.NavLayerCurrent), window->DC.NavFocusScopeIdCurrent,
                    ImGui::WindowRectAbsToRel(window, g.LastItemData.NavRect));
    ImGui::SetFocusID(id, window);
    compat::SetNavCursorVisible(showCursor || cursorShown);
    ImGui::ScrollToRect(window, g.LastItemData.NavRect,
                        ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
    return true;
}

void focusOnceUncovered(bool& pending) {
    if (pending && restoreNavFocus(false)) pending = false;
}

bool cancelPressedInWindow() {
    // The key that closes a menu or list of the window belongs to that popup, which held the
    // navigation when the frame began (ImGui has already closed it when the window asks).
    if (!keysReachCurrentRoot()) return false;
    const bool escape = !ImGui::GetIO().WantTextInput && compat::isEscapePressed(false);
    return escape || compat::isGamepadKeyPressed(compat::GamepadKey::FaceRight, false);
}

}  // namespace qn::ui
