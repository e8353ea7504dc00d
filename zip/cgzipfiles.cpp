// SPDX-License-Identifier: MIT
#include "zip/cgzipfiles.h"

#include "base/apperror.h"
#include "zip/codemodule.h"

#include <new>

namespace {

const QString kPlaceholder = QStringLiteral("querty");

} // namespace

CGZipFiles::CGZipFiles()
    : m_rootDirectory(QStringLiteral("/")) {
    // Because AddFile ignores duplicates, a later AddFile of the placeholder name changes nothing.
    AddFile(kPlaceholder);
}

void CGZipFiles::AddFile(const QString& name) {
    // m_keys mirrors m_names for a constant-time duplicate check, so the two must always change
    // together.
    if (m_keys.contains(name))
        return;
    m_names.append(name);
    m_keys.insert(name);
}

void CGZipFiles::RemoveFile(const QString& name) {
    // QSet::remove reports whether the name was present; only then is it taken out of the list.
    if (!m_keys.remove(name))
        throw AppError(-2147219502, QStringLiteral("CGZip::RemoveFile"), QStringLiteral("File is not in Zip List"));
    m_names.removeOne(name);
}

std::vector<QString> CGZipFiles::nameVector() const {
    std::vector<QString> vector(m_names.cbegin(), m_names.cend());
    // The empty QString becomes the final slot.
    vector.emplace_back();
    return vector;
}

int32_t CGZipFiles::MakeZipFile() {
    static const QString source = QStringLiteral("CGZipFiles::MakeZipFile");
    try {
        const std::vector<QString> vector = nameVector();
        // The empty slot is not counted: the placeholder plus two names give a vector of 4 and a
        // count of 3.
        const auto count = static_cast<int32_t>(vector.size() - 1);
        ZipRun run;
        run.password = m_passwordProvider;
        run.job = m_job;
        run.printed = m_printed;
        const int32_t code = RunZip(count, m_zipFileName, vector, 0, m_recurseFolders, m_updatingZip, 0,
                                    m_rootDirectory, m_encrypted, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, run);
        // The messages are kept only when RunZip returns; if it throws, the previous text stays.
        m_lastMessage = std::move(run.messages);
        return code;
    } catch (const AppError& e) {
        // The error is thrown again with this method's name as its source.
        throw e.reraisedAs(source);
    } catch (const std::bad_alloc&) {
        throw AppError(7, source, QStringLiteral("Out of memory"));
    }
}
