#pragma once
// The width of the library's covers ("Library.CoverWidth", logical pixels), which the library
// screen's slider and stick and the remote's cover-size keys change. Every reader gets it within
// the range those writers keep to: a hand-edited 0 or 1e308 would otherwise reach the layout.
namespace qn::ui {

constexpr double kSmallestCoverWidth = 90.0;
constexpr double kLargestCoverWidth = 320.0;

// The stored width within the range; 150 when none is stored.
double coverWidth();
// Stores the width, brought within the range.
void setCoverWidth(double width);

}  // namespace qn::ui
