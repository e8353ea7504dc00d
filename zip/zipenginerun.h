// SPDX-License-Identifier: MIT
// The engine's run, shared by the files that make it up: zipengine.cpp checks the request and the files,
// zipwrite.cpp has libzip write the archive.
#pragma once

#include "base/secret.h"
#include "base/systemerror.h"
#include "zip/deflatepipeline.h"
#include "zip/filesource.h"
#include "zip/zipengine.h"
#include "zip/zipscan.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace zipengine::detail {

QString libzipError(int code);
QString nothingWritten(const QString& archive, bool existed);

/// One run of the engine: the request, the messages said so far and what the checks found out.
class Run {
public:
    Run(const Request& request, const MessageSink& sink)
        : m_request(request)
        , m_sink(sink) {}

    Result run();

private:
    void say(const QString& line);
    int32_t checkRequest();
    int32_t checkExistingArchive();
    int32_t askPassword();
    int32_t scan(std::vector<zipscan::Entry>& entries);
    int32_t checkFiles(std::vector<zipscan::Entry>& entries);
    int32_t write(const std::vector<zipscan::Entry>& entries);
    bool addEntry(zip_t* za, const zipscan::Entry& entry, ReadFailure& failure);
    bool addFile(zip_t* za, const zipscan::Entry& entry, ReadFailure& failure, zip_int64_t& index);
    bool deflatesAhead(const zipscan::Entry& entry) const;
    FileSourceHooks hooksFor(const zipscan::Entry& entry);
    void startDeflating(const std::vector<zipscan::Entry>& entries, const std::vector<zip_int64_t>& indexes);
    int32_t cancelled();
    zip_t* openForWriting(int flags, int& code);
    int32_t closeFailed(zip_t* za, const ReadFailure& failure);
    void report() const;

    const Request& m_request;
    const MessageSink& m_sink;
    Result m_result;
    QString m_root;
    QString m_archive;
    QByteArray m_localArchive;
    bool m_exists = false;
    struct stat m_existing {};
    QByteArray m_password; ///< UTF-8, while the archive is written; wiped afterwards
    Progress m_progress;

    /// Where the source of each file deflated ahead of libzip finds its pieces (null for the others), and
    /// the index libzip gave each entry, by entry.
    std::vector<std::unique_ptr<PipelineSeat>> m_seats;
    std::vector<PipelineSeat*> m_seatOf;
    std::vector<zip_int64_t> m_indexOf;
    std::size_t m_current = 0; ///< the entry being added
    std::unique_ptr<DeflatePipeline> m_pipeline;
};

} // namespace zipengine::detail
