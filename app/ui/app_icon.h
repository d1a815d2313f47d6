#pragma once
// The program's window icon, drawn in code: an orange rounded tile with a dark ring and tail.
#include <cstdint>
#include <vector>

namespace qn::ui {

constexpr int kAppIconSize = 64;

// size x size RGBA pixels (bytes in memory order R, G, B, A), rows top to bottom.
std::vector<uint32_t> appIconPixels(int size);

}  // namespace qn::ui
