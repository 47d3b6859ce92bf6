#pragma once
// The controls were designed in twips: 15 of them make one pixel on screen.
#include <cmath>

namespace twips {

constexpr int kTwipsPerPixel = 15;

inline int toPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
inline int fromPixels(int pixels) { return pixels * kTwipsPerPixel; }

}  // namespace twips
