#pragma once
// The fields the add-emulator panel and the Edit emulator window share: the "Platform" and
// "Cover art" combos (at the current item width) and the emulator program picker. UI thread.
#include <cstdint>
#include <optional>
#include <string>

namespace qn {

// "Automatic" (no value) or one system of the platform list.
void drawPlatformCombo(std::optional<int32_t>& systemId);
// One of the cover-aspect presets, by key.
void drawCoverAspectCombo(std::string& key);
// The file picker "Choose the emulator", opened in the folder given (or the picker's default).
std::optional<std::string> pickEmulatorProgram(const std::string& startFolder);

}  // namespace qn
