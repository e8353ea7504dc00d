// SPDX-License-Identifier: MIT
// Open: extract a chosen archive into the work folder and list every file found there.
#include "app/form1.h"

void Form1::Browse_Click() {}

void Form1::Search(const QString&) {}

void Form1::WalkFolder(const QString&) {}

void Form1::ListFiles() {}
