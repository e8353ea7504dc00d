// SPDX-License-Identifier: MIT
// The extract commands of the main window.
#include "app/form1.h"

void Form1::RunUnzip() {}

void Form1::extract_ok() {}

void Form1::Command2_Click() {}

void Form1::cmdUnzipFile_Click() {}
