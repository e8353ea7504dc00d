// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The system's own words for `errno` value `err` ("No such file or directory"), in the locale's encoding.
QString systemErrorText(int err);
