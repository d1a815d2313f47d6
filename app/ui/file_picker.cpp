#include "app/ui/file_picker.h"

#include <SDL.h>
#include <fnmatch.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <cstdlib>

#include "app/ui/imgui_compat.h"
#include "app/ui/fonts.h"
#include "app/ui/imgui_window.h"
#include "app/ui/theme.h"
#include "app/ui/widgets.h"
#include "app/ui/window_state.h"
#include "foundation/contracts.h"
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

}  // namespace

bool matchesPatterns(const std::string& name, const std::string& patterns) {
    for (const std::string& raw : split(patterns, ';', false)) {
        std::string pattern = trim(raw);
        if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

void pickerOpenFolder(FilePickerState& state, const std::string& folder) {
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

FilePickerState makeFilePicker(const platform::FileDialogRequest& request) {
    FilePickerState state;
    state.request = request;
    state.fileName = request.defaultName;
    pickerOpenFolder(state, request.startFolder.empty() || !dirExists(request.startFolder) ? homeFolder()
                                                                                          : request.startFolder);
    return state;
}

void pickerGoUp(FilePickerState& state) {
    std::string parent = parentPath(state.folder);
    if (!parent.empty() && parent != state.folder && dirExists(parent)) pickerOpenFolder(state, parent);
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
    if (inputText("##path", &state.pathField, ImGuiInputTextFlags_EnterReturnsTrue, -1.0f)) {
        if (dirExists(state.pathField)) pickerOpenFolder(state, normalizePath(state.pathField));
    }

    const float footer = ImGui::GetFrameHeightWithSpacing() * (request.save ? 3.0f : 2.0f) + scale(8.0f);
    ImGui::BeginChild("entries", ImVec2(0.0f, -footer), true, 0);
    std::string openFolder;
    for (const DirEntry& entry : state.entries) {
        std::string label = (entry.isDirectory ? "[folder]  " : "") + entry.name;
        bool selected = entry.name == state.selectedName;
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
            state.selectedName = entry.name;
            if (request.save && !entry.isDirectory) state.fileName = entry.name;
            bool byNav = ImGui::GetCurrentContext()->NavActivateId == ImGui::GetItemID();
            if (ImGui::IsMouseDoubleClicked(0) || byNav) {
                if (entry.isDirectory) {
                    openFolder = entry.path;
                } else {
                    pickerChoose(state);
                }
            }
        }
    }
    if (state.entries.empty()) ImGui::TextDisabled("(empty)");
    ImGui::EndChild();
    if (!openFolder.empty()) pickerOpenFolder(state, openFolder);

    if (request.save) inputText("File name", &state.fileName, 0, scale(420.0f));
    if (!request.filters.empty()) {
        std::vector<const char*> names;
        for (const auto& filter : request.filters) names.push_back(filter.name.c_str());
        int index = state.filterIndex;
        ImGui::SetNextItemWidth(scale(420.0f));
        if (ImGui::Combo("##filter", &index, names.data(), static_cast<int>(names.size())) && index != state.filterIndex) {
            state.filterIndex = index;
            pickerOpenFolder(state, state.folder);
        }
    }
    if (!state.confirmOverwrite.empty()) {
        ImGui::TextUnformatted((fileName(state.confirmOverwrite) + " already exists. Replace it?").c_str());
        ImGui::SameLine();
        if (dangerButton("Replace")) pickerChoose(state);
        ImGui::SameLine();
        if (ImGui::Button("Keep")) state.confirmOverwrite.clear();
    } else {
        if (accentButton(request.save ? "Save" : "Choose", ImVec2(scale(110.0f), 0.0f))) pickerChoose(state);
        ImGui::SameLine();
        if (ImGui::Button("Cancel", ImVec2(scale(110.0f), 0.0f)) || compat::isEscapePressed(false)) pickerCancel(state);
    }
    if (!ImGui::IsAnyItemActive() && ImGui::IsKeyPressedMap(ImGuiKey_Backspace, false)) pickerGoUp(state);
    ImGui::End();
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
    std::vector<SDL_Event> closing;  // handed back to the main loop afterwards
    while (!state.finished) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL2_ProcessEvent(&event);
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
        beginBackendFrame();
        ImGui::NewFrame();
        drawFilePicker(state);
        ImGui::Render();
        int width = 0, height = 0;
        renderImGuiFrame(window, width, height);
        SDL_GL_SwapWindow(window);
    }

    stopImGuiBackends();
    ImGui::DestroyContext(inner);
    ImGui::SetCurrentContext(outer);
    for (SDL_Event& event : closing) SDL_PushEvent(&event);
    return state.result;
}

}  // namespace qn::ui
