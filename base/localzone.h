// SPDX-License-Identifier: MIT
#pragma once

#include <cstdlib>

/// Names the system's time zone in TZ when nothing else does. While TZ is unset, the C library looks at the
/// zone file again for every local-time conversion, and opening an archive converts the time of every entry:
/// an archive of ten thousand files cost ten thousand extra file lookups. A TZ the user set is kept.
/// Call first thing in main, before any thread starts.
inline void pinLocalTimeZone() {
    setenv("TZ", ":/etc/localtime", 0);
}
