// SPDX-License-Identifier: MIT
#pragma once

#include <cmath>

/// Window places and sizes are designed in twips (1/1440 inch): 15 twips to a pixel on a 96-dpi screen,
/// scaled by the screen's logical dpi. 6855 twips are 457 pixels at 96 dpi.
inline int twipsToPixels(int twips, double logicalDpi = 96.0) {
    return static_cast<int>(std::lround(twips / 15.0 * logicalDpi / 96.0));
}
