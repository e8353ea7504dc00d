// SPDX-License-Identifier: MIT
#include "splitter/frmmain.h"

#include "app/form1.h"

frmmain::frmmain(Form1& main, Prompts& prompts)
    : m_main(main)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(QStringLiteral("SPLITTER"));
}

void frmmain::open()
{
    show();
}
