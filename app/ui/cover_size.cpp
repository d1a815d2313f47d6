/*
 * Keeps the cover width in the shared settings, clamping it both when stored and when read,
 * because the stored value may be out of range.
 */
#include "app/ui/cover_size.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "foundation/settings.h"

namespace qn::ui {

namespace {
constexpr const char* kKey = "Library.CoverWidth";
}

double coverWidth() {
    return std::clamp(Settings::instance().getDouble(kKey, 150.0), kSmallestCoverWidth, kLargestCoverWidth);
}

void setCoverWidth(double width) {
    Settings::instance().set(kKey, std::clamp(width, kSmallestCoverWidth, kLargestCoverWidth));
}

}  // namespace qn::ui
