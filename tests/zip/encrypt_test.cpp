// SPDX-License-Identifier: MIT
// Password-protected archives: every file entry written with AES-256, read back by libzip and checked by
// 7-Zip (neither Info-ZIP's unzip nor Python's zipfile reads AES).
#include "support/testfiles.h"
#include "zip/cgzipfiles.h"
#include "zip/collectfoldertree.h"
#include "zip/zipengine.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <zip.h>

namespace {

using zipengine::Request;
using zipengine::Result;

// The password holds a space and a non-ASCII letter. Its UTF-8 bytes are searched for in the
// archive and in the messages, where they must not appear.
const QString kPassword = QStringLiteral("s3cret pässword");
const QByteArray kSecret = "TOP SECRET, never in the clear";

// What libzip reports for one entry: its encryption method and its data after decryption.
struct Stored {
    zip_uint16_t encryption = 0;
    QByteArray data;
};

/// Every entry as libzip reads it with `password`; fails the test when one cannot be read.
std::map<QString, Stored> readBack(const QString& archive, const QString& password) {
    std::map<QString, Stored> out;
    int error = 0;
    // zip_discard closes the archive without writing anything back to it.
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(
        zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error), zip_discard);
    if (!za) {
        ADD_FAILURE() << "libzip cannot open " << archive.toStdString() << ": " << error;
        return out;
    }
    // One default password applies to every entry opened after this call.
    zip_set_default_password(za.get(), password.toUtf8().constData());
    for (zip_int64_t i = 0; i < zip_get_num_entries(za.get(), 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st);
        Stored stored;
        stored.encryption = st.encryption_method;
        if (zip_file_t* f = zip_fopen_index(za.get(), static_cast<zip_uint64_t>(i), 0)) {
            stored.data.resize(static_cast<qsizetype>(st.size));
            EXPECT_EQ(zip_fread(f, stored.data.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
            // zip_fclose is where libzip reports a CRC or authentication mismatch, so requiring 0
            // checks the data as well as the key.
            EXPECT_EQ(zip_fclose(f), 0) << st.name << ": bad CRC or authentication code";
        } else {
            ADD_FAILURE() << "libzip cannot read " << st.name << ": " << zip_strerror(za.get());
        }
        // An entry that cannot be opened is still recorded, with empty data, so the size checks
        // still count it.
        out[QString::fromUtf8(st.name)] = stored;
    }
    return out;
}

struct SevenZip {
    // -1 stands for a 7zz that crashed or did not exit normally.
    int exitCode = -1;
    QString output;
};

/// `7zz t` of the archive, with `-p<password>` unless the password is null; no terminal to ask on.
SevenZip sevenZipTest(const QString& archive, const QString& password) {
    QStringList arguments = {QStringLiteral("t"), archive};
    // A null password adds no -p. Reading standard input from the null device means a password
    // prompt gets end of input instead of waiting for a terminal.
    if (!password.isNull())
        arguments << QStringLiteral("-p") + password;
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QStringLiteral("7zz"), arguments);
    EXPECT_TRUE(process.waitForStarted(30000)) << "7zz does not start";
    process.waitForFinished(120000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

class ZipEncrypted : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const QString& rel) const { return tmp.filePath(rel); }
    // asked counts how often the password provider was called.
    int asked = 0;

    void SetUp() override {
        testfiles::write(path("R/secret.txt"), kSecret);
        // The tree: a 3 MiB patterned file (3 << 20 = 3,145,728 bytes), an empty file, a non-ASCII
        // name in sub, and an empty folder.
        testfiles::write(path("R/big.bin"), testfiles::pattern(3 << 20));
        testfiles::write(path("R/empty.dat"));
        testfiles::write(path("R/sub/naïve.txt"), "utf-8 name");
        testfiles::makeFolders(path("R"), {"folder"});
    }

    // The provider captures this, so a request must not outlive its fixture. The default level is
    // 6.
    Request request(int level = 6) {
        Request r;
        r.archive = path("out.zip");
        r.rootFolder = path("R");
        r.names = {QStringLiteral("*.*"), QStringLiteral("sub/*.*")};
        r.level = level;
        r.encrypt = true;
        r.password = [this] {
            ++asked;
            return kPassword;
        };
        return r;
    }
};

std::string text(const Result& result) {
    return result.messages.join('\n').toStdString();
}

// Stored as well as deflated: the data is encrypted either way, so the clear text is nowhere in the file.
TEST_F(ZipEncrypted, EveryFileEntryIsAes256AndReadsBackWithThePassword) {
    // Level 6 deflates and level 0 stores. Both must come out encrypted.
    for (const int level : {6, 0}) {
        SCOPED_TRACE(level);
        QFile::remove(path("out.zip"));
        asked = 0;
        const Result result = zipengine::makeArchive(request(level));
        ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
        // The provider is asked once per archive, not once per entry.
        EXPECT_EQ(asked, 1);

        const std::map<QString, Stored> entries = readBack(path("out.zip"), kPassword);
        ASSERT_EQ(entries.size(), 5u);
        for (const auto& [name, stored] : entries) {
            // Folder entries have no data and are left unencrypted. Every other entry must be
            // AES-256.
            if (name.endsWith('/'))
                EXPECT_EQ(stored.encryption, ZIP_EM_NONE) << name.toStdString();
            else
                EXPECT_EQ(stored.encryption, ZIP_EM_AES_256) << name.toStdString();
        }
        EXPECT_EQ(entries.at("secret.txt").data, kSecret);
        EXPECT_EQ(entries.at("big.bin").data, testfiles::pattern(3 << 20));
        EXPECT_EQ(entries.at("empty.dat").data, QByteArray());
        EXPECT_EQ(entries.at("sub/naïve.txt").data, "utf-8 name");
        EXPECT_TRUE(entries.count("folder/"));

        // The clear secret, the password bytes, and the password in the messages must all be
        // absent.
        const QByteArray bytes = testfiles::read(path("out.zip"));
        EXPECT_FALSE(bytes.contains(kSecret));
        EXPECT_FALSE(bytes.contains(kPassword.toUtf8()));
        EXPECT_FALSE(result.messages.join('\n').contains(kPassword));
    }
}

TEST_F(ZipEncrypted, SevenZipAcceptsItWithThePasswordOnly) {
    ASSERT_EQ(zipengine::makeArchive(request()).code, zipengine::ZE_OK);
    // Only the right password passes. A wrong password, or no password at all, must give a nonzero
    // exit.
    const SevenZip right = sevenZipTest(path("out.zip"), kPassword);
    EXPECT_EQ(right.exitCode, 0) << right.output.toStdString();
    EXPECT_TRUE(right.output.contains("Everything is Ok")) << right.output.toStdString();
    const SevenZip wrong = sevenZipTest(path("out.zip"), QStringLiteral("wrong"));
    EXPECT_NE(wrong.exitCode, 0) << wrong.output.toStdString();
    const SevenZip none = sevenZipTest(path("out.zip"), QString());
    EXPECT_NE(none.exitCode, 0) << none.output.toStdString();
}

struct DeclineCase {
    const char* name;
    // The provider either returns an empty string or is absent altogether (nullptr).
    std::function<QString()> password;
};

// Inheriting the fixture keeps its SetUp tree and its request helper for the parameterized test.
class ZipEncryptedDeclined : public ZipEncrypted, public ::testing::WithParamInterface<DeclineCase> {};

// No password, no archive: a new one is not made, and an earlier one stays as it was.
TEST_P(ZipEncryptedDeclined, FailsAndWritesNothing) {
    // Each case runs twice: once with no archive present, and once over an earlier unencrypted
    // archive whose bytes must stay the same.
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier);
        QFile::remove(path("out.zip"));
        QByteArray before;
        if (earlier) {
            Request plain = request();
            plain.encrypt = false;
            ASSERT_EQ(zipengine::makeArchive(plain).code, zipengine::ZE_OK);
            before = testfiles::read(path("out.zip"));
        }
        Request r = request();
        r.password = GetParam().password;
        const Result result = zipengine::makeArchive(r);
        EXPECT_EQ(result.code, zipengine::ZE_PARMS);
        EXPECT_TRUE(result.messages.contains("zip error: the archive is to be encrypted, and no password was given"))
            << text(result);
        EXPECT_FALSE(result.messages.join('\n').contains("adding:")) << text(result);
        if (earlier) {
            EXPECT_EQ(testfiles::read(path("out.zip")), before);
        }
        // Counting every path under the folder that contains "out.zip" shows that no new file of
        // that name is left behind: one when the earlier archive exists, none otherwise.
        EXPECT_EQ(testfiles::listTree(tmp.path()).filter("out.zip").size(), earlier ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipEncryptedDeclined,
                         ::testing::Values(DeclineCase{"EmptyPassword", [] { return QString(); }},
                                           DeclineCase{"NoOneToAsk", nullptr}),
                         [](const ::testing::TestParamInfo<DeclineCase>& row) { return row.param.name; });

// Through the zip set and the library's calling interface: Encrypted asks the set's password provider
// through ZipPassword; without Encrypted nobody is asked and nothing is encrypted.
TEST_F(ZipEncrypted, TheSetsEncryptedSwitchAsksItsPasswordProvider) {
    // The set's switch decides whether the provider is asked at all. The entry name is the
    // absolute path without its leading slash, because the collector adds absolute patterns and
    // the set's default root is "/".
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted);
        asked = 0;
        CGZipFiles set;
        set.setZipFileName(path(encrypted ? "set.zip" : "plain.zip"));
        set.setEncrypted(encrypted);
        set.setPasswordProvider([this] {
            ++asked;
            return kPassword;
        });
        CollectFolderTree(set, path("R"));
        ASSERT_EQ(set.MakeZipFile(), 0) << set.GetLastMessage().toStdString();
        EXPECT_EQ(asked, encrypted ? 1 : 0);
        const std::map<QString, Stored> entries = readBack(path(encrypted ? "set.zip" : "plain.zip"), kPassword);
        const QString secret = path("R/secret.txt").mid(1);
        ASSERT_TRUE(entries.count(secret));
        EXPECT_EQ(entries.at(secret).encryption, encrypted ? ZIP_EM_AES_256 : ZIP_EM_NONE);
        EXPECT_EQ(entries.at(secret).data, kSecret);
        EXPECT_FALSE(set.GetLastMessage().contains(kPassword));
    }
}

// The first call returns nonzero, reports that no password was given, and leaves no archive. The
// same messages string and options are then reused with a real password, and the call succeeds
// with AES-256 entries.
TEST_F(ZipEncrypted, ZipFolderTreeWithoutAPasswordMakesNoArchive) {
    QString messages;
    ZipFolderOptions options;
    options.encrypt = true;
    options.password = [] { return QString(); };
    EXPECT_NE(zipFolderTree(path("folder.zip"), path("R"), messages, options), 0);
    EXPECT_TRUE(messages.contains("no password was given")) << messages.toStdString();
    EXPECT_FALSE(QFile::exists(path("folder.zip")));

    options.password = [] { return kPassword; };
    ASSERT_EQ(zipFolderTree(path("folder.zip"), path("R"), messages, options), 0) << messages.toStdString();
    EXPECT_EQ(readBack(path("folder.zip"), kPassword).at(path("R/secret.txt").mid(1)).encryption, ZIP_EM_AES_256);
}

} // namespace
