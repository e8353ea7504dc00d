// SPDX-License-Identifier: MIT
// Zip Up: the main window's own zip command.
#include "app/form1.h"

void Form1::cmdZip_Click() {}

void Form1::zip_Click() {}
