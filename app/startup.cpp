// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "app/form1.h"
#include "base/screen.h"

#include <QFileInfo>

void startProgram(Form1& form, const QStringList& arguments) {
    centreOnScreen(&form);
    form.show();
    // Only the first name is taken: Open works on one archive at a time.
    if (!arguments.isEmpty() && !arguments.constFirst().isEmpty())
        form.openArchive(QFileInfo(arguments.constFirst()).absoluteFilePath());
}
