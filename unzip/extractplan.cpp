// SPDX-License-Identifier: MIT
// The plan of a run: what the archive's directory says of each entry, which entries are refused and why,
// and where each of the others goes.
#include "base/foldertree.h"
#include "unzip/extractrun.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <fnmatch.h>
#include <sys/stat.h>

namespace unzip::detail {

namespace {

constexpr zip_uint16_t kExtendedTimestamp = 0x5455; // "UT": modification time in UTC, from Unix tools

int64_t entryTime(zip_t* za, zip_uint64_t index, const zip_stat_t& st) {
    zip_uint16_t len = 0;
    const zip_uint8_t* ut = zip_file_extra_field_get_by_id(za, index, kExtendedTimestamp, 0, &len, ZIP_FL_CENTRAL);
    if (ut && len >= 5 && (ut[0] & 1))
        return static_cast<int64_t>(uint32_t{ut[1]} | uint32_t{ut[2]} << 8 | uint32_t{ut[3]} << 16 |
                                    uint32_t{ut[4]} << 24);
    return (st.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(st.mtime) : 0;
}

bool matchesAny(const QStringList& patterns, const QByteArray& name, bool ignoreCase) {
    for (const QString& p : patterns)
        if (fnmatch(p.toUtf8().constData(), name.constData(), ignoreCase ? FNM_CASEFOLD : 0) == 0)
            return true;
    return false;
}

bool isUnixLike(zip_uint8_t opsys) {
    return opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X;
}

bool isLink(zip_uint8_t opsys, zip_uint32_t attr) {
    return isUnixLike(opsys) && S_ISLNK(attr >> 16);
}

/// A folder entry: a name ending in "/", or an empty entry marked as a folder by Unix permissions or, from
/// DOS and Windows tools (and Unix ones that store no mode), by the MS-DOS folder attribute alone.
bool isFolderEntry(const EntryPath& path, zip_uint8_t opsys, zip_uint32_t attr, uint64_t size) {
    constexpr zip_uint32_t kDosFolder = 0x10;
    if (path.file.isEmpty())
        return true;
    if (size != 0)
        return false;
    const zip_uint32_t mode = attr >> 16;
    if (isUnixLike(opsys) && mode != 0)
        return S_ISDIR(mode);
    return (attr & kDosFolder) != 0;
}

} // namespace

/// Entry names are UTF-8 when the archive says so (the flag, or Info-ZIP's Unicode path field) and CP437
/// otherwise, with one exception: Unix tools, Info-ZIP zip among them, store the system's UTF-8 names
/// without saying so. For an archive made on Unix a name that is valid UTF-8 is therefore taken as such;
/// libzip's strict reading would turn "Müller.txt" into "M├╝ller.txt".
QString decodeEntryName(zip_t* za, zip_uint64_t index, zip_uint8_t opsys) {
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (!strict)
        return {};
    // Read as CP437, control bytes would become pictures: the name is taken as stored, so that it is refused
    // and shown with its control characters escaped.
    const QByteArray raw(zip_get_name(za, index, ZIP_FL_ENC_RAW));
    if (std::any_of(raw.cbegin(), raw.cend(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        const QString utf8 = QString::fromUtf8(raw);
        return utf8.toUtf8() == raw ? utf8 : QString::fromLatin1(raw);
    }
    if (isUnixLike(opsys)) {
        const char* guessed = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        if (guessed && std::strcmp(guessed, strict) != 0)
            return QString::fromUtf8(guessed);
    }
    return QString::fromUtf8(strict);
}

void Run::collectLinks(zip_int64_t count) {
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        zip_file_get_external_attributes(m_za, static_cast<zip_uint64_t>(i), 0, &opsys, &attr);
        if (isLink(opsys, attr)) {
            const EntryPath p = splitEntryName(decodeEntryName(m_za, static_cast<zip_uint64_t>(i), opsys));
            if (p.refusal.isEmpty())
                m_linkEntries.insert(p.joined());
        }
    }
}

bool Run::isSelected(const QString& name) const {
    if (m_options.include.isEmpty() && m_options.exclude.isEmpty())
        return true;
    const QByteArray utf8 = name.toUtf8();
    return (m_options.include.isEmpty() || matchesAny(m_options.include, utf8, m_options.ignoreCase)) &&
           !matchesAny(m_options.exclude, utf8, m_options.ignoreCase);
}

/// Reads what the directory says about one entry, refuses it with the reason when it cannot be extracted
/// safely, and otherwise adds it to the plan. False stops the run (cancelled).
bool Run::plan(zip_uint64_t index, int64_t left) {
    Planned entry;
    entry.index = index;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(m_za, index, 0, &opsys, &attr);
    const QString name = decodeEntryName(m_za, index, opsys);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_za, index, 0, &st) != 0) {
        ++m_result.entries;
        fail(index, name, dataProblem(zip_get_error(m_za)), ExtractResult::Code::EntryError);
        return true;
    }
    if (!isSelected(name))
        return true;
    ++m_result.entries;

    EntryInfo& info = entry.info;
    info.name = name;
    info.size = st.size;
    info.compressedSize = st.comp_size;
    info.method = st.comp_method;
    info.crc = st.crc;
    info.mtime = entryTime(m_za, index, st);
    info.encrypted = st.encryption_method != ZIP_EM_NONE;
    if (m_options.onEntry && !m_options.onEntry(info)) {
        --m_result.entries;
        return stop(ExtractResult::Code::Cancelled, QStringLiteral("the extraction was cancelled"), left + 1);
    }
    if (m_options.mode == ExtractOptions::Mode::List) {
        ++m_result.done;
        return true;
    }
    if (mayExtract(index, entry, opsys, attr))
        m_plan.push_back(std::move(entry));
    return true;
}

/// Refuses, with the reason, what cannot be extracted safely or at all: unsafe names, entries below a link
/// of the archive, later entries of a name already taken, links that lead outside, encrypted entries and
/// unknown methods. Sets where the entry goes and what it becomes.
bool Run::mayExtract(zip_uint64_t index, Planned& entry, zip_uint8_t opsys, zip_uint32_t attr) {
    const QString& name = entry.info.name;
    EntryPath& path = entry.path;
    path = splitEntryName(name);
    if (!path.refusal.isEmpty()) {
        fail(index, name, path.refusal, ExtractResult::Code::Warning);
        return false;
    }
    const bool link = isLink(opsys, attr);
    if (!link && isFolderEntry(path, opsys, attr, entry.info.size)) {
        entry.kind = Planned::Kind::Folder;
        if (!path.file.isEmpty())
            path.folders.append(std::exchange(path.file, QString()));
    } else {
        entry.kind = link ? Planned::Kind::Link : Planned::Kind::File;
    }
    if (!m_options.recreateFolders) {
        if (entry.kind == Planned::Kind::Folder) {
            ++m_result.done; // nothing to make: the folder is dropped like every other
            return false;
        }
        path.folders.clear();
    }
    for (qsizetype k = 1; k <= path.folders.size() && !m_linkEntries.isEmpty(); ++k) {
        const QString through = path.folders.mid(0, k).join(QLatin1Char('/'));
        if (m_linkEntries.contains(through)) {
            fail(index, name,
                 QStringLiteral("it lies below \"%1\", a symbolic link of the archive, and nothing is written "
                                "through links")
                     .arg(shownName(through)),
                 ExtractResult::Code::Warning);
            return false;
        }
    }
    if (entry.kind != Planned::Kind::Folder && m_options.mode == ExtractOptions::Mode::Extract) {
        const QString key = path.joined();
        if (m_taken.contains(key)) {
            fail(index, name, QStringLiteral("an earlier entry of the archive has the same name, and that one is kept"),
                 ExtractResult::Code::Warning);
            return false;
        }
        m_taken.insert(key);
    }
    if (entry.info.encrypted && !m_options.password) {
        fail(index, name, QStringLiteral("it is protected by a password, and no password is asked for"),
             ExtractResult::Code::EntryError);
        return false;
    }
    if (!zip_compression_method_supported(entry.info.method, 0)) {
        fail(index, name,
             QStringLiteral("it is compressed by a method this program cannot read (method %1)").arg(entry.info.method),
             ExtractResult::Code::EntryError);
        return false;
    }
    // Unix tools store the permissions; the executable bit matters. The umask applies as for any new file.
    if (isUnixLike(opsys) && ((attr >> 16) & 0777) != 0)
        entry.mode = (attr >> 16) & 0777;
    if (entry.kind == Planned::Kind::Link && m_options.mode == ExtractOptions::Mode::Extract)
        return planLink(entry);
    return true;
}

/// A link is made only when its target, read from its own folder, stays inside the target folder and does
/// not pass through another link of the archive; the rest of the check is made when it is created, after
/// every file, against what is then on disk.
bool Run::planLink(Planned& entry) {
    constexpr uint64_t kMaxTarget = 4095;
    const QString& name = entry.info.name;
    if (entry.info.size > kMaxTarget) {
        fail(entry.index, name, QStringLiteral("it is a symbolic link whose target is too long"),
             ExtractResult::Code::Warning);
        return false;
    }
    if (entry.info.encrypted) {
        fail(entry.index, name,
             QStringLiteral("it is a symbolic link protected by a password, and such links are not made"),
             ExtractResult::Code::Warning);
        return false;
    }
    QByteArray target(static_cast<qsizetype>(entry.info.size), Qt::Uninitialized);
    {
        EntryFile file = openEntry(entry.index, entry.info);
        if (!file)
            return false;
        zip_int64_t n = zip_fread(file.get(), target.data(), entry.info.size);
        char more;
        if (n != static_cast<zip_int64_t>(entry.info.size) || zip_fread(file.get(), &more, 1) != 0) {
            fail(entry.index, name, dataProblem(zip_file_get_error(file.get())), ExtractResult::Code::EntryError);
            return false;
        }
    }
    const QString shownTarget = shownName(QFile::decodeName(target));
    const auto refuse = [&](const QString& why) {
        fail(entry.index, name, QStringLiteral("it is a symbolic link to \"%1\", %2").arg(shownTarget, why),
             ExtractResult::Code::Warning);
        return false;
    };
    if (target.contains('\0') || splitEntryName(QFile::decodeName(target)).refusal.contains(QLatin1String("control")))
        return refuse(QStringLiteral("which is not a usable name"));
    const std::optional<QStringList> resolved = foldertree::resolveInside(entry.path.folders, target);
    if (!resolved || resolved->isEmpty())
        return refuse(QStringLiteral("which lies outside the target folder"));
    for (qsizetype k = 1; k < resolved->size(); ++k) {
        const QString through = resolved->mid(0, k).join(QLatin1Char('/'));
        if (m_linkEntries.contains(through))
            return refuse(QStringLiteral("which passes through \"%1\", another link").arg(shownName(through)));
    }
    entry.linkTarget = target;
    return true;
}

} // namespace unzip::detail
