// SPDX-License-Identifier: MIT
#include "zip/collectfoldertree.h"

#include "base/apperror.h"
#include "zip/cgzipfiles.h"

#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

const QString kSource = QStringLiteral("CollectFolderTree");
const QString kAllFiles = QStringLiteral("*.*");

// Maps an error from listing a folder to the AppError the walk throws. Refused access gives 70, a
// path that is missing or is no folder gives 76, and any other error gives 75.
AppError folderError(const std::error_code& error) {
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
        return AppError(70, kSource, QStringLiteral("Permission denied"));
    if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory)
        return AppError(76, kSource, QStringLiteral("Path not found"));
    return AppError(75, kSource, QStringLiteral("Path/File access error"));
}

/// The folders directly in `folder`, by name; links to folders are left out.
QStringList subFolders(const QString& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    QStringList names;
    // The path is converted with the local file-name encoding, and QFile::decodeName below turns
    // each name back. A failure to open the folder is left in `error`, so the loop does not run
    // and the throw below reports it.
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).toStdString()), error);
    // The loop stops at the first error from opening or advancing, and that error is thrown below.
    // So a folder that cannot be fully listed ends the walk instead of giving a partial list.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::error_code typeError;
        // is_directory follows links, so a link to a folder also passes it; the is_symlink test is
        // what leaves such links out. The separate error code means an entry whose type cannot be
        // read is skipped, not thrown.
        if (it->is_directory(typeError) && !it->is_symlink(typeError))
            names << QFile::decodeName(QByteArray::fromStdString(it->path().filename().native()));
    }
    if (error)
        throw folderError(error);
    // Sorting gives the name order of the patterns, whatever order the file system lists them in.
    std::sort(names.begin(), names.end());
    return names;
}

// Each folder's pattern is added just before the patterns of its whole subtree, which gives the
// pre-order the header shows.
void collectBelow(CGZipFiles& set, const QString& folder) {
    for (const QString& name : subFolders(folder)) {
        const QString path = folder + QLatin1Char('/') + name;
        set.AddFile(path + QLatin1Char('/') + kAllFiles);
        collectBelow(set, path);
    }
}

} // namespace

void CollectFolderTree(CGZipFiles& set, const QString& sourceFolder) {
    // The separator goes after the source folder in every case, so "/" gives "//*.*" and "//home".
    const QString rootPrefix = sourceFolder + QLatin1Char('/');
    set.AddFile(rootPrefix + kAllFiles);
    for (const QString& name : subFolders(sourceFolder)) {
        const QString path = rootPrefix + name;
        set.AddFile(path + QLatin1Char('/') + kAllFiles);
        collectBelow(set, path);
    }
}

// Forwards to the full form with default ZipFolderOptions: no encryption, no password function, a
// default job and no print function.
int zipFolderTree(const QString& archive, const QString& folder, QString& messages) {
    return zipFolderTree(archive, folder, messages, ZipFolderOptions());
}

int zipFolderTree(const QString& archive, const QString& folder, QString& messages, const ZipFolderOptions& options) {
    CGZipFiles set;
    set.setZipFileName(archive);
    set.setUpdatingZip(false);
    set.setEncrypted(options.encrypt);
    set.setPasswordProvider(options.password);
    set.setJobControl(options.job);
    set.setPrinted(options.printed);
    CollectFolderTree(set, folder);
    // `messages` is written only on a code other than 0. On success it keeps whatever the caller
    // passed in.
    const int code = set.MakeZipFile();
    if (code != 0)
        messages = set.GetLastMessage();
    return code;
}
