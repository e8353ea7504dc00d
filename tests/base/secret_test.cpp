// SPDX-License-Identifier: MIT
// A wiped password is gone from the value that held it, and only from that one.
#include "base/secret.h"

#include <gtest/gtest.h>

namespace {

TEST(WipeSecret, EmptiesTheValueAndLeavesASharedCopyWhole) {
    QByteArray bytes("hunter2");
    const QByteArray bytesCopy = bytes;
    wipeSecret(bytes);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(bytesCopy, "hunter2");

    QString text = QStringLiteral("correct horse");
    const QString textCopy = text;
    wipeSecret(text);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(textCopy, QStringLiteral("correct horse"));
}

} // namespace
