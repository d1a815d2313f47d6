#include "app/ui/file_picker.h"

#include <SDL.h>
#include <fnmatch.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "app/ui/imgui_compat.h"
#include "app/ui/fonts.h"
#include "app/ui/gamepad.h"
#include "app/ui/imgui_window.h"
#include "app/ui/key_events.h"
#include "app/ui/nav_keys.h"
#include "app/ui/keyboard_window.h"
#include "app/ui/onscreen_keyboard.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
#include "foundation/path_text.h"
#include "foundation/text.h"

namespace qn::ui {
namespace {

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr && dirExists(home) ? std::string(home) : std::string("/");
}

std::string chosenFilePath(const FilePickerState& state) {
    const std::string& name = state.request.save ? state.fileName : state.selectedName;
    if (name.empty()) return {};
    if (name[0] == '/') return name;  // a typed full path
    return joinPath(state.folder, name);
}

void finish(FilePickerState& state, std::optional<std::string> result) {
    state.finished = true;
    state.result = std::move(result);
}

// The text a frame was given that nothing of it took (no field was being edited), as UTF-8.
std::string typedAndNotTaken(const ImGuiIO& io) {
    std::string text;
    for (const ImWchar c : io.InputQueueCharacters) {
        if (c < 0xD800 || c > 0xDFFF) appendUtf8(text, c);
    }
    return text;
}

}  // namespace

bool matchesPatterns(const std::string& name, const std::string& patterns) {
    for (const std::string& raw : split(patterns, ';', false)) {
        std::string pattern = trim(raw);
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

namespace {

// Lists the folder without touching the history.
void showFolder(FilePickerState& state, const std::string& folder) {
    state.folder = folder;
    state.pathField = folder;
    state.selectedName.clear();
    state.confirmOverwrite.clear();
    state.entries.clear();
    std::vector<DirEntry> files;
    for (DirEntry& entry : listDirectory(folder)) {
        if (entry.hidden) continue;
        if (entry.isDirectory) {
            state.entries.push_back(std::move(entry));
        } else if (!state.request.pickFolders) {
            const auto& filters = state.request.filters;
            bool shown = filters.empty() ||
                         matchesPatterns(entry.name, filters[static_cast<size_t>(state.filterIndex)].pattern);
            if (shown) files.push_back(std::move(entry));
        }
    }
    for (DirEntry& file : files) state.entries.push_back(std::move(file));
}

}  // namespace

void pickerOpenFolder(FilePickerState& state, const std::string& folder) {
    if (!state.folder.empty() && folder != state.folder) {
        state.back.push_back(state.folder);
        state.forward.clear();
    }
    showFolder(state, folder);
}

FilePickerState makeFilePicker(const platform::FileDialogRequest& request) {
    FilePickerState state;
    state.request = request;
    state.fileName = request.defaultName;
    showFolder(state, request.startFolder.empty() || !dirExists(request.startFolder) ? homeFolder()
                                                                                     : request.startFolder);
    return state;
}

void pickerGoUp(FilePickerState& state) {
    std::string parent = parentPath(state.folder);
    if (!parent.empty() && parent != state.folder && dirExists(parent)) pickerOpenFolder(state, parent);
}

namespace {

// One step along the history: the latest folder of `from` that still exists is shown, and the one
// left goes onto `to`.
void retrace(FilePickerState& state, std::vector<std::string>& from, std::vector<std::string>& to) {
    while (!from.empty()) {
        std::string folder = std::move(from.back());
        from.pop_back();
        if (!dirExists(folder)) continue;
        to.push_back(state.folder);
        showFolder(state, folder);
        return;
    }
}

}  // namespace

void pickerGoBack(FilePickerState& state) {
    retrace(state, state.back, state.forward);
}

void pickerGoForward(FilePickerState& state) {
    retrace(state, state.forward, state.back);
}

bool pickerFollowAddress(FilePickerState& state) {
    const std::string path = cleanPastedPath(state.pathField);
    if (path.empty() || path[0] != '/' || path == state.folder) return false;
    if (dirExists(path)) {
        pickerOpenFolder(state, path);
        return true;
    }
    if (!fileExists(path) || state.request.pickFolders) return false;
    const std::string folder = parentPath(path);
    if (folder != state.folder) pickerOpenFolder(state, folder);
    if (state.request.save) {
        state.fileName = fileName(path);
        pickerChoose(state);  // asks before replacing the file
    } else {
        finish(state, path);
    }
    return true;
}

void pickerEnterOnAddress(FilePickerState& state) {
    if (pickerFollowAddress(state)) return;
    if (state.request.pickFolders && cleanPastedPath(state.pathField) == state.folder) {
        state.selectedName.clear();  // the typed folder, not a highlighted one inside it
        pickerChoose(state);
        return;
    }
    state.focusRequest = PickerArea::List;
}

std::string pickerNameFilter(const FilePickerState& state) {
    const std::string typed = trim(state.pathField);
    if (typed.empty() || typed == state.folder) return {};
    const size_t slash = typed.rfind('/');
    if (slash == std::string::npos) return typed;  // a bare name
    if (dirExists(cleanPastedPath(typed))) return {};
    // A name at the end of the shown folder's path; another folder's path filters nothing here.
    const std::string folderPart = slash == 0 ? std::string("/") : typed.substr(0, slash);
    if (normalizePath(folderPart) != state.folder) return {};
    return typed.substr(slash + 1);
}

std::vector<const DirEntry*> pickerVisibleEntries(const FilePickerState& state) {
    const std::string filter = pickerNameFilter(state);
    std::vector<const DirEntry*> shown;
    for (const DirEntry& entry : state.entries) {
        if (filter.empty() || containsIgnoreCase(entry.name, filter)) shown.push_back(&entry);
    }
    return shown;
}

void pickerChoose(FilePickerState& state) {
    const platform::FileDialogRequest& request = state.request;
    if (request.pickFolders) {
        std::string chosen = state.selectedName.empty() ? state.folder : joinPath(state.folder, state.selectedName);
        finish(state, dirExists(chosen) ? std::optional<std::string>(chosen) : std::nullopt);
        return;
    }
    std::string path = chosenFilePath(state);
    if (path.empty()) return;
    if (dirExists(path)) {
        pickerOpenFolder(state, path);
        if (request.save) state.fileName.clear();
        return;
    }
    if (!request.save) {
        if (fileExists(path)) finish(state, path);
        return;
    }
    if (!dirExists(parentPath(path))) return;
    if (fileExists(path) && state.confirmOverwrite != path) {
        state.confirmOverwrite = path;
        return;
    }
    finish(state, path);
}

void pickerCancel(FilePickerState& state) {
    finish(state, std::nullopt);
}

namespace {

// The keys of the help text's "Folder and file pickers", from the pad and from the keyboard (the
// shortcuts a desktop's file dialog has, which the pad presses there).
struct PickerKeys {
    bool cancel = false, up = false, choose = false, back = false, forward = false, home = false;
    int area = 0;  // -1 previous area, +1 next
};

bool keyPressed(int index) {
    return index >= 0 && index < static_cast<int>(IM_ARRAYSIZE(ImGui::GetIO().KeysDown)) &&
           ImGui::IsKeyPressed(index, false);
}

PickerKeys readPickerKeys(const FilePickerState& state) {
    using compat::GamepadKey;
    const ImGuiIO& io = ImGui::GetIO();
    auto pad = [](GamepadKey key) { return compat::isGamepadKeyPressed(key, false); };
    auto alt = [&](ImGuiKey key) { return io.KeyAlt && !io.KeyCtrl && ImGui::IsKeyPressedMap(key, false); };
    const bool typing = io.WantTextInput;
    PickerKeys keys;
    keys.cancel = pad(GamepadKey::FaceRight) || (!typing && compat::isEscapePressed(false));
    keys.up = pad(GamepadKey::FaceUp) || alt(ImGuiKey_UpArrow) || (!typing && ImGui::IsKeyPressedMap(ImGuiKey_Backspace, false));
    const ImGuiKey accelerator = state.request.save ? ImGuiKey_COUNT : ImGuiKey_C;
    keys.choose = pad(GamepadKey::Start) || (accelerator != ImGuiKey_COUNT && alt(accelerator)) ||
                  (state.request.save && io.KeyAlt && keyPressed(SDL_SCANCODE_S));
    keys.back = pad(GamepadKey::L1) || alt(ImGuiKey_LeftArrow);
    keys.forward = pad(GamepadKey::R1) || alt(ImGuiKey_RightArrow);
    keys.home = pad(GamepadKey::L3) || alt(ImGuiKey_Home);
    if (pad(GamepadKey::L2) || (io.KeyShift && keyPressed(SDL_SCANCODE_F6))) {
        keys.area = -1;
    } else if (pad(GamepadKey::R2) || (!io.KeyShift && keyPressed(SDL_SCANCODE_F6))) {
        keys.area = +1;
    }
    return keys;
}

void applyPickerKeys(FilePickerState& state, const PickerKeys& keys) {
    if (keys.cancel) {
        pickerCancel(state);
        return;
    }
    if (keys.choose) {
        if (!pickerFollowAddress(state)) pickerChoose(state);
        return;
    }
    if (keys.up) pickerGoUp(state);
    if (keys.back) pickerGoBack(state);
    if (keys.forward) pickerGoForward(state);
    if (keys.home) pickerOpenFolder(state, homeFolder());
    if (keys.area != 0) {
        // Two areas: either step reaches the other one.
        const bool inAddress = ImGui::GetIO().WantTextInput;
        state.focusRequest = inAddress ? PickerArea::List : PickerArea::Address;
    }
}

// The address line. Enter confirms it (pickerEnterOnAddress); Enter again on the confirmed line
// goes on from there the same way, where ImGui would start editing it anew. Down, editing or not,
// goes to the list.
void drawAddressLine(FilePickerState& state) QN_REQUIRES(uiThread) {
    if (state.focusRequest == PickerArea::Address) {
        ImGui::SetKeyboardFocusHere();
        state.focusRequest.reset();
    }
    ImGuiContext& g = *ImGui::GetCurrentContext();
    const ImGuiID id = ImGui::GetID("##path");
    const bool again = state.addressConfirmed && g.NavId == id && g.ActiveId != id && enterPressed();
    if (again && g.NavActivateId == id) g.NavActivateId = 0;
    // Whatever is typed in an open or folder picker is a path or a name to find, wherever its focus
    // is (a click opened it: none shows). A save picker's typing is its file name's.
    const char* hint = "Type a path or a name to find";
    const ImGuiInputTextFlags flags = ImGuiInputTextFlags_EnterReturnsTrue;
    const bool confirmed = state.request.save ? searchField("##path", hint, &state.pathField, -1.0f, flags)
                                              : windowSearchField("##path", hint, &state.pathField, -1.0f, flags);
    const bool active = ImGui::IsItemActive();
    const bool focused = ImGui::IsItemFocused();
    if (active || !focused) state.addressConfirmed = false;
    const bool down = active ? ImGui::IsKeyPressedMap(ImGuiKey_DownArrow) : focused && navigationMoveAsked() == ImGuiDir_Down;
    if (confirmed || again) {
        state.addressConfirmed = true;
        pickerEnterOnAddress(state);
    } else if (down) {
        if (active) {
            ImGui::ClearActiveID();
        } else {
            cancelNavigationMove();
        }
        state.focusRequest = PickerArea::List;
    }
}

// The folder's entries, in the space left above the footer. Double-click or Enter on a folder
// opens it, on a file chooses it.
void drawEntryList(FilePickerState& state, float footer) QN_REQUIRES(uiThread) {
    const platform::FileDialogRequest& request = state.request;
    // Flattened: the arrows go on from the list to the buttons below it and the line above it.
    compat::BeginChild("entries", ImVec2(0.0f, -footer), compat::ChildFlags_Border | compat::ChildFlags_NavFlattened, 0);
    std::string openFolder;
    const std::vector<const DirEntry*> shown = pickerVisibleEntries(state);
    for (const DirEntry* entry : shown) {
        std::string label = (entry->isDirectory ? "[folder]  " : "") + entry->name;
        bool selected = entry->name == state.selectedName;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            state.selectedName = entry->name;
            if (request.save && !entry->isDirectory) state.fileName = entry->name;
            bool byNav = ImGui::GetCurrentContext()->NavActivateId == ImGui::GetItemID();
            if (ImGui::IsMouseDoubleClicked(0) || byNav) {
                if (entry->isDirectory) {
                    openFolder = entry->path;
                } else {
                    pickerChoose(state);
                }
            }
        }
        const bool focusHere = state.selectedName.empty() ? entry == shown.front() : selected;
        if (state.focusRequest == PickerArea::List && focusHere) {
            restoreNavFocus();
            state.focusRequest.reset();
        }
    }
    // Nothing listed to go to: the focus goes on to "Choose", where a folder picker ends anyway.
    if (state.focusRequest == PickerArea::List) state.focusRequest = PickerArea::Choose;
    if (shown.empty()) {
        const char* none = !state.entries.empty() ? "(no name here holds that)"
                           : request.pickFolders  ? "(no folders here)"
                                                  : "(empty)";
        ImGui::TextDisabled("%s", none);
    }
    ImGui::EndChild();
    if (!openFolder.empty()) {
        pickerOpenFolder(state, openFolder);
        // The focus stays in sight: on the new list's first entry, or on "Choose" without one.
        state.focusRequest = PickerArea::List;
    }

}

// Below the list: the file name to save as, the file types, and Choose (or Save) and Cancel, or
// the question whether to replace a file that is there.
void drawFooter(FilePickerState& state) QN_REQUIRES(uiThread) {
    const platform::FileDialogRequest& request = state.request;
    if (request.save) inputText("File name", &state.fileName, 0, scale(420.0f));
    if (!request.filters.empty()) {
        std::vector<const char*> names;
        for (const auto& filter : request.filters) names.push_back(filter.name.c_str());
        int index = state.filterIndex;
        ImGui::SetNextItemWidth(scale(420.0f));
        if (ImGui::Combo("##filter", &index, names.data(), static_cast<int>(names.size())) && index != state.filterIndex) {
            state.filterIndex = index;
            showFolder(state, state.folder);
        }
    }
    if (!state.confirmOverwrite.empty()) {
        ImGui::TextUnformatted((fileName(state.confirmOverwrite) + " already exists. Replace it?").c_str());
        ImGui::SameLine();
        if (dangerButton("Replace")) pickerChoose(state);
        ImGui::SameLine();
        if (ImGui::Button("Keep")) state.confirmOverwrite.clear();
    } else {
        const bool choose = accentButton(request.save ? "Save" : "Choose", ImVec2(scale(110.0f), 0.0f));
        if (state.focusRequest == PickerArea::Choose) {
            restoreNavFocus();
            state.focusRequest.reset();
        }
        if (choose && !pickerFollowAddress(state)) pickerChoose(state);
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(scale(110.0f), 0.0f))) pickerCancel(state);
    }
}

}  // namespace

void drawFilePicker(FilePickerState& state) QN_REQUIRES(uiThread) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("##filepicker", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    const platform::FileDialogRequest& request = state.request;
    ImGui::TextUnformatted(request.title.c_str());
    ImGui::Separator();

    if (ImGui::Button("Up")) pickerGoUp(state);
    ImGui::SameLine();
    if (ImGui::Button("Home")) pickerOpenFolder(state, homeFolder());
    ImGui::SameLine();
    drawAddressLine(state);
    if (state.finished) {
        ImGui::End();
        return;
    }

    const float footer = ImGui::GetFrameHeightWithSpacing() * (request.save ? 3.0f : 2.0f) +
                         ImGui::GetTextLineHeightWithSpacing() + scale(8.0f);
    drawEntryList(state, footer);
    drawFooter(state);
    textDisabledWrapped(pickerKeysHint(request));
    if (!state.finished) applyPickerKeys(state, readPickerKeys(state));
    ImGui::End();
}

std::string pickerKeysHint(const platform::FileDialogRequest& request) {
    return std::string("F6: the address line or the list    Backspace: the enclosing folder    ") +
           (request.save ? "Alt+S: Save" : "Alt+C: Choose") + "    Esc: Cancel";
}

std::optional<std::string> runFilePicker(const platform::FileDialogRequest& request) QN_REQUIRES(uiThread) {
    SDL_Window* window = windowState().window;
    SDL_GLContext glContext = SDL_GL_GetCurrentContext();
    if (window == nullptr || glContext == nullptr) return std::nullopt;

    // The main page's frame is half-built in the outer context; the picker draws its own frames in
    // a context of its own and hands the outer one back untouched.
    ImGuiContext* outer = ImGui::GetCurrentContext();
    createImGuiContext();
    ImGuiContext* inner = ImGui::GetCurrentContext();
    const float dpiScale = windowState().dpiScale;
    applyTheme(dpiScale);
    ImGui::GetIO().FontDefault = addBodyFont(dpiScale);
    startImGuiBackends(window, glContext);

    FilePickerState state = makeFilePicker(request);
    const bool focusShown = !outer->NavDisableHighlight;
    bool firstFrame = true;
    std::vector<SDL_Event> closing;  // handed back to the main loop afterwards
    // What was typed with the click or key that opened the picker, and since, came to the frame it
    // opened in: it is the picker's. Its first frame opens its window; the keys go to that window
    // from the next one, as all that comes after them.
    KeyEventQueue keys;
    if (KeyEventQueue* outerKeys = windowState().keys) keys.takeOver(*outerKeys, typedAndNotTaken(outer->IO));
    outer->IO.InputQueueCharacters.resize(0);
    while (!state.finished) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            forwardWindowEvent(event, keys);
            bool closes = event.type == SDL_QUIT ||
                          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
                           event.window.windowID == SDL_GetWindowID(window));
            if (closes) {
                closing.push_back(event);
                pickerCancel(state);
            }
        }
        if (state.finished) break;
        if (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) {
            SDL_Delay(16);
            continue;
        }
        if (firstFrame) {
            beginBackendFrame();
            keys.hold(ImGui::GetIO());  // a click that waits behind the keys waits with them
        } else {
            beginBackendFrame(keys);
        }
        controller::frameUpdate();  // the pad drives the picker as the help text says
        feedEnterAsActivate(ImGui::GetIO());
        ImGui::NewFrame();
        // Opened from the keyboard or the pad, the picker shows its focus from its first frame on,
        // where ImGui puts it first (its first control), as the window it opened over showed its own.
        if (firstFrame && focusShown) compat::SetNavCursorVisible(true);
        firstFrame = false;
        input::rotateTextTargets();
        drawFilePicker(state);
        input::drawKeyboard();  // the address line's on-screen keyboard in controller mode
        ImGui::Render();
        int width = 0, height = 0;
        renderImGuiFrame(window, width, height);
        presentFrame(window);
    }

    // The keyboard typed into the picker's own strings, which go with it.
    if (input::keyboardOpen()) input::closeKeyboard();
    stopImGuiBackends();
    ImGui::DestroyContext(inner);
    ImGui::SetCurrentContext(outer);
    // Keys let go while the picker had them never reached the outer frame: none counts as held, so
    // the next press of the key that opened the picker is a press again.
    ImGuiIO& io = ImGui::GetIO();
    for (bool& down : io.KeysDown) down = false;
    io.KeyShift = io.KeyCtrl = io.KeyAlt = io.KeySuper = false;
    for (SDL_Event& event : closing) SDL_PushEvent(&event);
    return state.result;
}

}  // namespace qn::ui
