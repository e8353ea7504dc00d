// SPDX-License-Identifier: MIT
// The folders include one another one way only: app -> subsystems -> base. Every include of a project
// header is read from the sources and checked against the table below, so a new include that runs the
// wrong way fails here rather than in a review.
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

/// Which project folders the files of each folder may include, besides their own.
const QMap<QString, QSet<QString>> kAllowed = {
    {"base", {}},
    {"workset", {"base"}},
    // The zip and extract commands ask for folders through the working set's folder picker.
    {"zip", {"base", "workset"}},
    {"unzip", {"base", "workset"}},
    {"splitter", {"base"}},
    {"app", {"base", "workset", "zip", "unzip", "splitter"}},
    {"bench", {"base", "workset", "zip", "unzip", "splitter", "app"}},
    {"fuzz", {"base", "workset", "zip", "unzip", "splitter"}},
};

QStringList wrongWayIncludes(const QString& root) {
    static const QRegularExpression include(QStringLiteral(R"(^\s*#\s*include\s*"([a-z]+)/[^"]+")"),
                                            QRegularExpression::MultilineOption);
    QStringList wrong;
    for (auto it = kAllowed.cbegin(); it != kAllowed.cend(); ++it) {
        QDirIterator files(root + '/' + it.key(), {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            for (auto m = include.globalMatch(text); m.hasNext();) {
                const QString folder = m.next().captured(1);
                if (folder != it.key() && kAllowed.contains(folder) && !it.value().contains(folder))
                    wrong << path.mid(root.size() + 1) + " includes " + folder + "/";
            }
        }
    }
    return wrong;
}

TEST(Layering, IncludesRunFromTheAppThroughTheSubsystemsToTheBase) {
    const QStringList wrong = wrongWayIncludes(QStringLiteral(QUELDRA_SOURCE_DIR));
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join('\n').toStdString();
}

TEST(Layering, ACheckThatFindsNothingStillReadsTheSources) {
    // A moved source tree would make the check above pass on no files at all.
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUELDRA_SOURCE_DIR "/app/form1.h")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(QUELDRA_SOURCE_DIR "/base/mainwindow.h")));
}

} // namespace
