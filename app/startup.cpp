// SPDX-License-Identifier: MIT
#include "app/startup.h"

#include "app/form1.h"
#include "base/screen.h"

#include <QDir>
#include <QFileInfo>

void startProgram(Form1& form, const QStringList& arguments) {
    centreOnScreen(&form);
    form.show();
    // Only the first name is taken: Open works on one archive at a time.
    if (!arguments.isEmpty() && !arguments.constFirst().isEmpty())
        form.openArchive(QFileInfo(arguments.constFirst()).absoluteFilePath());
}

QString helpPageFor(const QString& programFolder) {
    const QDir folder(programFolder);
    QString beside = folder.filePath(QStringLiteral("help.html"));
    QString installed = QDir::cleanPath(folder.filePath(QStringLiteral("../share/queldra-banto/help.html")));
    if (!QFileInfo::exists(beside) && QFileInfo::exists(installed))
        return installed;
    return beside;
}
