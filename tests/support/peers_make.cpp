// SPDX-License-Identifier: MIT
#include "support/peers.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace peers {

namespace {

// Every entry gets the same fixed timestamp, so archives are repeatable. A given mode sets
// create_system to Unix (3), so readers honour the mode kept in the upper external-attribute bits.
// link stores its target as the data of a stored entry with a symbolic-link mode. patch asserts
// the exact count first, so a patch that matches nothing or too much ends the script with an
// error. data_span reads the name and extra-field lengths at offset 26 of the 30-byte local header
// to find where the data starts.
const char* const kPreamble = R"(
import struct, sys, zipfile
ARCHIVE = sys.argv[1]
OUTSIDE = sys.argv[2]

def entry(name, data=b"", method=zipfile.ZIP_DEFLATED, mode=None):
    zi = zipfile.ZipInfo(name, date_time=(2020, 5, 17, 12, 30, 0))
    zi.compress_type = method
    if mode is not None:
        zi.create_system = 3
        zi.external_attr = mode << 16
    return (zi, data)

def link(name, target):
    return entry(name, target.encode(), zipfile.ZIP_STORED, 0o120777)

def make(entries):
    with zipfile.ZipFile(ARCHIVE, "w") as z:
        for e in entries:
            zi, data = e if isinstance(e[0], zipfile.ZipInfo) else entry(*e)
            z.writestr(zi, data)

def patch(old, new, count=1):
    d = open(ARCHIVE, "rb").read()
    assert d.count(old) == count, old
    open(ARCHIVE, "wb").write(d.replace(old, new))

def data_span(name):
    zi = zipfile.ZipFile(ARCHIVE).getinfo(name)
    d = open(ARCHIVE, "rb").read()
    n, e = struct.unpack("<HH", d[zi.header_offset + 26:zi.header_offset + 30])
    return zi.header_offset + 30 + n + e, zi.compress_size
)";

// Each step asserts. A peer that runs past 60 seconds, crashes or exits nonzero records a fatal
// failure carrying its stderr. Because these are ASSERTs inside a helper, only the helper returns;
// the calling test keeps running, already failed.
void run(const QString& program, const QStringList& args, const QString& folder = {},
         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    // An empty folder keeps the test program's own working directory.
    if (!folder.isEmpty())
        p.setWorkingDirectory(folder);
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(60000)) << program.toStdString() << " did not finish";
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
}

} // namespace

void python(const QString& archive, const QString& body, const QString& outside) {
    // The system's python starts in a tenth of the time a version manager's shim takes.
    const QString python = QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                                 : QStringLiteral("python3");
    // The preamble and body go in together as -c text, so archive and outside become sys.argv[1]
    // and [2], which is what ARCHIVE and OUTSIDE read. An empty outside still fills argv[2].
    run(python, {QStringLiteral("-c"), QLatin1String(kPreamble) + body, archive, outside});
}

void shell(const QString& archive, const QString& folder, const QString& script) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ARCHIVE"), archive);
    // -e stops at the first failing command and -u at any unset variable, so a broken script exits
    // nonzero and fails the test.
    run(QStringLiteral("bash"), {QStringLiteral("-euc"), script}, folder, env);
}

void zipFolder(const QString& folder, const QString& archive, const QStringList& extraOptions) {
    // Running "." inside folder gives entry names relative to it with no leading folder. The extra
    // options come before the archive name, as zip expects.
    run(QStringLiteral("zip"),
        QStringList{QStringLiteral("-r"), QStringLiteral("-q")} + extraOptions +
            QStringList{archive, QStringLiteral(".")},
        folder);
}

} // namespace peers
