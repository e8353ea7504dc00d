// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The splitter window's designed texts and presets, shared by its layout (frmmain_controls.cpp) and its
/// handlers (frmmain.cpp).
namespace splitter_design {

inline const QString kName = QStringLiteral("SPLITTER");
inline const QString kSizeTip = QStringLiteral("Enter size of one part.Double Click for floppy size.");
inline const QString kNumberTip = QStringLiteral("Enter the number of parts to split in");
inline const QString kDisabledTip = QStringLiteral("Click to enable");
inline const QString kDefaultSize = QStringLiteral("1380");

/// The presets list and the part size in KB each entry stands for.
struct Preset {
    const char* caption;
    int kilobytes;
};
inline constexpr Preset kPresets[] = {
    {"720 KB", 720}, {"1 MB", 1024}, {"1.2 MB", 1200}, {"1.44 MB", 1440}, {"2.88 MB", 2880},
};

} // namespace splitter_design
