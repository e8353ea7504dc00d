// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

/// The set of names (files, folders, wildcard patterns) that make one zip archive, with its options.
/// A command creates one, names the archive, adds names and calls MakeZipFile:
///
///     CGZipFiles set;
///     set.setZipFileName(home + "/ZIPTEST.ZIP");
///     set.setUpdatingZip(false);
///     set.AddFile("/home/ann/Photos/*.*");
///     if (set.MakeZipFile() != 0)
///         show(set.GetLastMessage());
///
/// Every set starts with the placeholder "querty", which fills slot 0 of the name vector; ZipFileCount does
/// not count it. Names are keys as they are written: on this file system "Docs" and "docs" are two
/// folders, so they are two names.
class CGZipFiles {
public:
    CGZipFiles();

    bool RecurseFolders() const { return m_recurseFolders == 1; }
    void setRecurseFolders(bool on) { m_recurseFolders = on ? 1 : 0; }
    const QString& ZipFileName() const { return m_zipFileName; }
    void setZipFileName(const QString& path) { m_zipFileName = path; }
    /// Every file entry is encrypted with AES-256; the password comes from the password provider.
    bool Encrypted() const { return m_encrypted == 1; }
    void setEncrypted(bool on) { m_encrypted = on ? 1 : 0; }
    /// Asked once for the password while MakeZipFile runs, when Encrypted is set, on the thread that calls
    /// MakeZipFile. Empty text declines: the run fails with a message and no archive is made.
    void setPasswordProvider(std::function<QString()> provider) { m_passwordProvider = std::move(provider); }
    /// Progress of MakeZipFile is reported to `job`, on the thread that calls MakeZipFile; its cancel flag
    /// stops the run (the code is then 9, and no archive is made).
    void setJobControl(JobControl job) { m_job = std::move(job); }
    /// Each text the library prints during MakeZipFile, as it is printed (GetLastMessage has them all after).
    void setPrinted(std::function<void(const QString&)> printed) { m_printed = std::move(printed); }
    bool IncludeSystemFiles() const { return m_includeSystemFiles == 1; }
    void setIncludeSystemFiles(bool on) { m_includeSystemFiles = on ? 1 : 0; }
    /// The folder relative names are taken from; "/" unless set.
    const QString& RootDirectory() const { return m_rootDirectory; }
    void setRootDirectory(const QString& folder) { m_rootDirectory = folder; }
    bool UpdatingZip() const { return m_updatingZip == 1; }
    void setUpdatingZip(bool on) { m_updatingZip = on ? 1 : 0; }

    /// Entries minus one: the names added, when the placeholder is still there.
    int32_t ZipFileCount() const { return static_cast<int32_t>(m_names.size()) - 1; }

    /// Appends `name` unless it is already in the set; a repeated name is ignored without an error.
    void AddFile(const QString& name);
    /// Removes `name`; AppError -2147219502 "CGZip::RemoveFile" "File is not in Zip List" when it is absent.
    void RemoveFile(const QString& name);

    /// The vector MakeZipFile hands the library: every entry in insertion order (the placeholder first
    /// while it is there), then one empty slot. It grows with the set, so a tree of any number of folders
    /// fits.
    std::vector<QString> nameVector() const;

    /// Makes the archive through RunZip and returns its code: 0 when the archive was written. An error
    /// raised meanwhile comes back as AppError with the source "CGZipFiles::MakeZipFile".
    int32_t MakeZipFile();

    /// What the zip library printed during this set's latest MakeZipFile; empty before the first. Each set
    /// keeps its own: another set's run, even one started while this one runs, does not change it.
    QString GetLastMessage() const { return m_lastMessage; }

private:
    QStringList m_names;
    QSet<QString> m_keys;
    int16_t m_recurseFolders = 0;
    QString m_zipFileName;
    int16_t m_encrypted = 0;
    int16_t m_includeSystemFiles = 0;
    QString m_rootDirectory;
    int16_t m_updatingZip = 0;
    QString m_lastMessage;
    std::function<QString()> m_passwordProvider;
    JobControl m_job;
    std::function<void(const QString&)> m_printed;
};
