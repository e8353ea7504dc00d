// SPDX-License-Identifier: MIT
#include "support/peers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

namespace peers {

namespace {

// Outcome of one peer run. exitCode stays -1 when the program did not start or did not exit
// normally, so a caller that compares it with 0 fails in both cases.
struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Both variables make Python and unzip print non-ASCII entry names as UTF-8, which the callers
// decode with fromUtf8. The program gets 30 seconds to start and then unlimited time to finish.
// Both output streams are read only after it has ended.
Run run(const QString& program, const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Run result;
    // A program that cannot start adds a non-fatal failure and returns the default result, so the
    // running test goes on but is already marked failed.
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << program.toStdString() << " does not start";
        return result;
    }
    process.waitForFinished(-1);
    // A crash is reported as -1 rather than as whatever exit code Qt holds for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// argv[1] is the archive. When argv[2] is "all", testzip reads every entry and returns the name of
// the first one with a bad CRC, or None. The mode is the upper 16 bits of the external attributes,
// where Unix type and permission bits live.
const char* kListEntries = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip() if sys.argv[2] == "all" else None
    print(json.dumps({"bad": bad, "entries": [
        {"name": i.filename, "flags": i.flag_bits, "mode": i.external_attr >> 16,
         "time": list(i.date_time), "size": i.file_size} for i in z.infolist()]}))
)";

// The bytes go out through sys.stdout.buffer, so binary data reaches the caller without any text
// encoding.
const char* kReadEntry = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sys.stdout.buffer.write(z.read(sys.argv[2]))
)";

} // namespace

QString unzipTest(const QString& archive) {
    const Run r = run(QStringLiteral("unzip"), {QStringLiteral("-t"), QStringLiteral("-q"), archive});
    // With a zero exit the answer is an empty string, the "no error" answer. Otherwise stdout and
    // stderr are joined, because unzip may report on either.
    return r.exitCode == 0 ? QString() : QString::fromUtf8(r.out + r.err);
}

QStringList unzipNames(const QString& archive) {
    const Run r = run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // -Z1 prints one name per line, and the empty piece after the final newline is dropped.
    return QString::fromUtf8(r.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

std::vector<Entry> pythonEntries(const QString& archive, bool readAll) {
    const Run r = run(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kListEntries), archive,
                                                  readAll ? QStringLiteral("all") : QStringLiteral("list")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // If the output is not JSON, this gives an empty object.
    const QJsonObject top = QJsonDocument::fromJson(r.out).object();
    // A missing key reads as undefined, not null. So output that could not be parsed also fails
    // here, as does a bad entry found in "all" mode.
    EXPECT_TRUE(top.value(QStringLiteral("bad")).isNull()) << "bad entry: " << r.out.toStdString();
    std::vector<Entry> entries;
    for (const auto& v : top.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = v.toObject();
        Entry e;
        e.name = o.value(QStringLiteral("name")).toString();
        e.flags = o.value(QStringLiteral("flags")).toInt();
        // toInteger reads the JSON number as a 64-bit integer, and size uses it too, so sizes
        // beyond int's range survive.
        e.mode = static_cast<unsigned>(o.value(QStringLiteral("mode")).toInteger());
        for (const auto& t : o.value(QStringLiteral("time")).toArray())
            e.time << t.toInt();
        e.size = o.value(QStringLiteral("size")).toInteger();
        entries.push_back(e);
    }
    return entries;
}

QStringList names(const std::vector<Entry>& entries) {
    QStringList out;
    for (const Entry& e : entries)
        out << e.name;
    return out;
}

QByteArray pythonRead(const QString& archive, const QString& name) {
    const Run r =
        run(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kReadEntry), archive, name});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The raw stdout is returned undecoded, so tests can compare it byte for byte with the data
    // that was stored.
    return r.out;
}

} // namespace peers
