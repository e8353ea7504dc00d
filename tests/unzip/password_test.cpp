// SPDX-License-Identifier: MIT
// Encrypted entries: WinZip AES from 7-Zip and libzip, traditional encryption from Info-ZIP zip; the
// password asked once, again after a wrong one, three times in all, and a refusal.
#include "support/peers.h"
#include "support/testfiles.h"
#include "unzip/extract.h"
#include "unzip/fuzzseeds.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>
#include <zip.h>

namespace {

using unzip::ExtractOptions;
using unzip::ExtractResult;

// kSecret is 2000 copies of a 22-byte line, 44000 bytes. kSecret2 is 100000 bytes from
// testfiles::pattern with seed 7, so the two encrypted entries differ in size and content.
const QByteArray kSecret = QByteArray("a line of secret text\n").repeated(2000);
const QByteArray kSecret2 = testfiles::pattern(100000, 7);

/// Writes secret.txt, deep/secret2.bin (both encrypted with "right") and plain.txt into ARCHIVE.
using Maker = std::function<void(const QString& archive, const QString& work)>;

// Returns a Maker that writes the three files into `work` and then runs `script` there with
// ARCHIVE set. The lambda keeps only the pointer, so `script` must outlive the Maker, as the
// string literals passed here do.
Maker shellMaker(const char* script) {
    return [script](const QString& archive, const QString& work) {
        testfiles::write(work + "/secret.txt", kSecret);
        testfiles::write(work + "/deep/secret2.bin", kSecret2);
        testfiles::write(work + "/plain.txt", "plain");
        peers::shell(archive, work, QString::fromUtf8(script));
    };
}

// Builds the same three entries with libzip instead of a shell tool; the work folder is not used.
// zip_source_buffer with freep 0 leaves the buffers owned by the caller and they are read at
// zip_close, which is why the data are the global constants and a static `plain`.
void libzipAes256(const QString& archive, const QString&) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    const std::pair<const char*, const QByteArray*> files[] = {
        {"secret.txt", &kSecret}, {"deep/secret2.bin", &kSecret2}, {"plain.txt", nullptr}};
    static const QByteArray plain("plain");
    for (const auto& [name, data] : files) {
        const QByteArray& bytes = data ? *data : plain;
        zip_source_t* src = zip_source_buffer(za, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(za, name, src, 0);
        // An ASSERT in a void helper returns from the helper only; the failure is still recorded
        // against the running test.
        ASSERT_GE(index, 0);
        if (data) {
            // Only entries with data get AES-256 with "right"; plain.txt stays unencrypted.
            ASSERT_EQ(zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "right"), 0);
        }
    }
    ASSERT_EQ(zip_close(za), 0);
}

struct Method {
    const char* name;
    Maker make;
};

struct Answers {
    const char* name;
    std::vector<std::optional<QByteArray>> given; ///< what the user types, one per question
    // Whether the encrypted entries must end up extracted with these answers.
    bool extracted;
    const char* reason; ///< why the encrypted entries were not extracted
};

using Case = std::tuple<Method, Answers>;

class UnzipPassword : public ::testing::TestWithParam<Case> {};

TEST_P(UnzipPassword, IsAskedOnceAgainAfterAWrongOneAndNeverLeavesAPartialFile) {
    // Named, not bound: clang 14 cannot capture structured bindings in lambdas.
    const Method& method = std::get<0>(GetParam());
    const Answers& answers = std::get<1>(GetParam());
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    method.make(archive, tmp.filePath("work"));
    fuzzseeds::keepFile(QStringLiteral("zip"), archive);
    std::vector<std::pair<int, bool>> asked;
    ExtractOptions options;
    // Records each (attempt, lastWasWrong) pair and replays `given` in order. A question beyond
    // the scripted answers fails the test and answers nullopt, which the extractor takes as a
    // refusal.
    options.password = [&](int attempt, bool lastWasWrong) -> std::optional<QByteArray> {
        asked.emplace_back(attempt, lastWasWrong);
        if (asked.size() > answers.given.size()) {
            ADD_FAILURE() << "asked once too often";
            return std::nullopt;
        }
        return answers.given[asked.size() - 1];
    };

    const ExtractResult r = unzip::extractArchive(archive, target, options);

    std::vector<std::pair<int, bool>> expectedAsks;
    for (size_t k = 0; k < answers.given.size(); ++k)
        expectedAsks.emplace_back(static_cast<int>(k + 1), k > 0);
    EXPECT_EQ(asked, expectedAsks);
    // plain.txt is not encrypted, so it must be extracted whatever the answers.
    EXPECT_EQ(testfiles::read(target + "/plain.txt"), "plain");
    QStringList files;
    for (const QString& rel : testfiles::listTree(target))
        if (!rel.endsWith('/'))
            files << rel;
    if (answers.extracted) {
        EXPECT_TRUE(r.complete()) << unzip::failureReport(archive, target, r).toStdString();
        EXPECT_EQ(files, (QStringList{"deep/secret2.bin", "plain.txt", "secret.txt"}));
        EXPECT_TRUE(testfiles::read(target + "/secret.txt") == kSecret);
        EXPECT_TRUE(testfiles::read(target + "/deep/secret2.bin") == kSecret2);
    } else {
        // When no right password is given, exactly the two encrypted entries fail, each with a
        // reason containing the case's text, such as "wrong" or "none was given".
        ASSERT_EQ(r.failures.size(), 2u) << unzip::failureReport(archive, target, r).toStdString();
        QStringList names;
        for (const unzip::EntryFailure& f : r.failures) {
            names << f.name;
            EXPECT_TRUE(f.reason.contains(answers.reason)) << f.reason.toStdString();
        }
        names.sort();
        EXPECT_EQ(names, (QStringList{"deep/secret2.bin", "secret.txt"}));
        EXPECT_EQ(files, QStringList{"plain.txt"}); // nothing partial, no temporary file
    }
}

// Five makers times five answer scripts gives 25 cases. In WrongThrice, "Right" and "right "
// differ from the password only by case or a trailing space, so each must count as wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipPassword,
    ::testing::Combine(
        ::testing::Values(
            Method{"Traditional", shellMaker(R"(zip -q -P right "$ARCHIVE" secret.txt deep/secret2.bin
zip -q "$ARCHIVE" plain.txt)")},
            Method{"Aes128",
                   shellMaker(R"(7zz a -tzip -pright -mem=AES128 "$ARCHIVE" secret.txt deep/secret2.bin >/dev/null
7zz a -tzip "$ARCHIVE" plain.txt >/dev/null)")},
            Method{"Aes192",
                   shellMaker(R"(7zz a -tzip -pright -mem=AES192 "$ARCHIVE" secret.txt deep/secret2.bin >/dev/null
7zz a -tzip "$ARCHIVE" plain.txt >/dev/null)")},
            Method{"Aes256",
                   shellMaker(R"(7zz a -tzip -pright -mem=AES256 "$ARCHIVE" secret.txt deep/secret2.bin >/dev/null
7zz a -tzip "$ARCHIVE" plain.txt >/dev/null)")},
            Method{"Aes256Libzip", libzipAes256}),
        ::testing::Values(Answers{"RightFirst", {"right"}, true, ""},
                          Answers{"WrongThenRight", {"wrong", "right"}, true, ""},
                          Answers{"WrongThrice", {"wrong", "Right", "right "}, false, "wrong"},
                          Answers{"Cancelled", {std::nullopt}, false, "none was given"},
                          Answers{"WrongThenCancelled", {"wrong", std::nullopt}, false, "none was given"})),
    [](const ::testing::TestParamInfo<Case>& row) {
        // Test names join the two parts, for example Aes128WrongThenRight.
        return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).name;
    });

TEST(UnzipPasswordNotNeeded, ArchiveWithoutEncryptedEntriesNeverAsks) {
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    peers::python(archive, R"(make([("a.txt", b"a")]))");
    ExtractOptions options;
    // The archive has no encrypted entry, so any call to this callback fails the test.
    options.password = [](int, bool) -> std::optional<QByteArray> {
        ADD_FAILURE() << "asked for a password";
        return std::nullopt;
    };
    const ExtractResult r = unzip::extractArchive(archive, tmp.filePath("target"), options);
    EXPECT_TRUE(r.complete());
}

} // namespace

namespace {

TEST(UnzipPasswordTampered, StoredAesEntryWhoseDataWasChangedIsRefusedWhole) {
    // 7-Zip stores the random file (AE-2: no CRC); only its authentication code shows the change. It comes
    // after 0first.txt (7-Zip sorts), which confirms the password, so the change is not taken for a wrong one.
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    shellMaker(R"(printf 'confirms the password' > 0first.txt
7zz a -tzip -pright -mem=AES256 "$ARCHIVE" 0first.txt deep/secret2.bin >/dev/null)")(archive, tmp.filePath("work"));
    // data_span gives the offset and size of the entry's stored data. The change flips the lowest
    // bit of the byte halfway through it.
    peers::python(archive, R"(
at, size = data_span("deep/secret2.bin")
d = bytearray(open(ARCHIVE, "rb").read())
d[at + size // 2] ^= 1
open(ARCHIVE, "wb").write(bytes(d)))");
    ExtractOptions options;
    int asked = 0;
    options.password = [&asked](int, bool) -> std::optional<QByteArray> {
        ++asked;
        return QByteArray("right");
    };

    const ExtractResult r = unzip::extractArchive(archive, target, options);

    // The password confirmed on 0first.txt is reused, so the changed entry brings no second
    // question.
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_EQ(r.failures.front().name, "deep/secret2.bin");
    EXPECT_EQ(testfiles::read(target + "/0first.txt"), "confirms the password");
    // deep/ remains as an empty folder and no partial secret2.bin is left in it.
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"0first.txt", "deep/"}));
}

} // namespace
