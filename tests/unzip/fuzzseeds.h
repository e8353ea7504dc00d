// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <gtest/gtest.h>

/// The fuzz targets start from what the tests build: when QUELDRA_FUZZ_SEEDS names a folder, the archives
/// and programs the tests make are kept there, one file per test, under a folder per kind ("zip", "exe").
namespace fuzzseeds {

inline void keepBytes(const QString& kind, const QByteArray& bytes) {
    const QString root = qEnvironmentVariable("QUELDRA_FUZZ_SEEDS");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (root.isEmpty() || !test)
        return;
    QString name = QString::fromUtf8(test->test_suite_name()) + QLatin1Char('.') + QString::fromUtf8(test->name());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QDir().mkpath(root + QLatin1Char('/') + kind);
    QFile out(root + QLatin1Char('/') + kind + QLatin1Char('/') + name);
    if (out.open(QIODevice::WriteOnly))
        out.write(bytes);
}

inline void keepFile(const QString& kind, const QString& path) {
    if (qEnvironmentVariableIsEmpty("QUELDRA_FUZZ_SEEDS"))
        return;
    QFile in(path);
    if (in.open(QIODevice::ReadOnly))
        keepBytes(kind, in.readAll());
}

} // namespace fuzzseeds
