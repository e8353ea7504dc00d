// SPDX-License-Identifier: MIT
#include "zip/frmzip.h"

#include "app/form1.h"

frmZip::frmZip(Form1& main, Prompts& prompts)
    : m_main(main)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmZip"));
    setWindowTitle(QStringLiteral("ZIP"));
}

void frmZip::open()
{
    show();
}
