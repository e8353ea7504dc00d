// SPDX-License-Identifier: MIT
// Stored and deflated entries written by worker threads, one per core, and committed in the archive's order.
#include "unzip/archivereader.h"
#include "unzip/extractrun.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace unzip::detail {

namespace {

/// When the coordinating thread has to wait for the workers, it waits for up to this many small entries
/// queued right behind the one it needs: they take a worker moments, and are then committed in one go.
constexpr size_t kCommitRun = 16;
constexpr int64_t kSmallEntry = 1 << 20;

} // namespace

/// One entry a worker thread writes, and what came of it. The coordinating thread commits the entries in
/// the archive's order: it renames each finished temporary file to its place, so a run that stops (a full
/// disk, a cancel) stops at the same entry whatever the threads' timing, and entries behind it are removed.
struct Run::Job {
    int64_t cost = 0; ///< memory the job holds while it runs
    bool finished = false;
    bool skipped = false; ///< an existing file kept (no overwriting)
    ReadProblem problem;
    QByteArray temp; ///< the finished temporary file, not yet renamed
};

/// A few threads that run jobs from a queue, in the order they were put in, while memory in flight stays
/// within a budget.
class Run::Workers {
public:
    Workers(Run& run, std::vector<Job>& jobs, int count)
        : m_run(run)
        , m_jobs(jobs) {
        for (int k = 0; k < count; ++k)
            m_threads.emplace_back([this] { work(); });
    }
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    /// Whether another job of `cost` may be put in now.
    bool roomFor(int64_t cost) {
        const std::lock_guard lock(m_mutex);
        return m_queued < kMaxJobsAhead && (m_inFlight == 0 || m_inFlight + cost <= kMemoryInFlight);
    }
    void push(size_t k) {
        const std::lock_guard lock(m_mutex);
        m_inFlight += m_jobs[k].cost;
        ++m_queued;
        m_queue.push_back(k);
        m_wake.notify_one();
    }
    /// Waits until job `k` has finished, or `timeout` has passed; true when it has. Once it has to wait, it
    /// waits for `later` (a job queued after `k`) as well, so that it next finds a run of finished jobs to
    /// commit instead of waking for every one.
    bool waitFor(size_t k, size_t later, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        if (m_jobs[k].finished)
            return true;
        m_awaited = {k, later};
        const bool finished = m_done.wait_for(lock, timeout, [&] { return bothFinished(); });
        m_awaited = {kNone, kNone};
        return finished || m_jobs[k].finished;
    }
    /// Drops the jobs not yet started and waits for the running ones.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
            m_wake.notify_all();
        }
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    static constexpr int kMaxJobsAhead = 256;
    static constexpr size_t kNone = static_cast<size_t>(-1);
    static constexpr int64_t kMemoryInFlight = 192 << 20;

    bool bothFinished() const { return m_jobs[m_awaited.first].finished && m_jobs[m_awaited.second].finished; }

    void work() {
        QByteArray buffer(kBufferSize, Qt::Uninitialized);
        ScratchBuffer scratch;
        const Decompressor decompressor = makeDecompressor();
        TargetFolder folders;
        const bool writing = m_run.m_options.mode == ExtractOptions::Mode::Extract;
        if (writing)
            folders.openSame(m_run.m_target);
        for (;;) {
            size_t k = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                k = m_queue.front();
                m_queue.pop_front();
            }
            m_run.runJob(m_run.m_plan[k], m_jobs[k], writing ? &folders : nullptr, decompressor.get(), buffer, scratch);
            const std::lock_guard lock(m_mutex);
            m_jobs[k].finished = true;
            m_inFlight -= m_jobs[k].cost;
            --m_queued;
            // Only the jobs the coordinating thread waits for wake it: a wake-up for every entry would cost
            // both threads system calls on an archive of many small files.
            if (m_awaited.first != kNone && bothFinished())
                m_done.notify_one();
        }
    }

    Run& m_run;
    std::vector<Job>& m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<size_t> m_queue;
    int64_t m_inFlight = 0;
    int m_queued = 0;
    std::pair<size_t, size_t> m_awaited{kNone, kNone}; ///< the jobs the coordinating thread waits for
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

bool Run::isDirect(const Planned& entry) const {
    const CentralEntry& central = m_layout.entries[entry.index];
    return entry.kind == Planned::Kind::File && !entry.info.encrypted && central.dataOffset != 0 &&
           (central.method == ZIP_CM_STORE || central.method == ZIP_CM_DEFLATE);
}

void Run::report(const QString& current) {
    m_progress.bytesDone = std::min(m_written.load(), m_progress.bytesTotal);
    m_progress.current = current;
    m_options.job.report(m_progress);
}

void Run::execute() {
    for (const Planned& entry : m_plan)
        if (entry.kind != Planned::Kind::Folder) {
            ++m_progress.filesTotal;
            m_progress.bytesTotal += static_cast<int64_t>(entry.info.size);
        }
    std::vector<Job> jobs(m_plan.size());
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
    Workers workers(*this, jobs, threads);
    size_t submitted = 0;
    const auto submitAhead = [&] {
        for (; submitted < m_plan.size(); ++submitted) {
            const Planned& entry = m_plan[submitted];
            if (!isDirect(entry))
                continue;
            Job& job = jobs[submitted];
            const bool whole = entry.info.size + entry.info.compressedSize <= kWholeEntry;
            job.cost = whole ? static_cast<int64_t>(entry.info.size + entry.info.compressedSize) : 2 * kBufferSize;
            if (!workers.roomFor(job.cost))
                break;
            workers.push(submitted);
        }
    };

    std::vector<const Planned*> links;
    const auto left = [&](size_t k) { return static_cast<int64_t>(m_plan.size() - k - 1); };
    size_t k = 0;
    bool cancelled = false;
    bool stoppedEarly = false;
    for (; k < m_plan.size(); ++k) {
        const Planned& entry = m_plan[k];
        submitAhead();
        if (m_options.job.cancelled()) {
            cancelled = true;
            break;
        }
        bool goOn = true;
        if (isDirect(entry)) {
            if (submitted <= k) { // the queue was full before this entry: it goes in now
                jobs[k].cost = 0;
                workers.push(k);
                submitted = k + 1;
            }
            size_t later = k;
            while (later + 1 < submitted && later < k + kCommitRun && isDirect(m_plan[later + 1]) &&
                   jobs[later + 1].cost <= kSmallEntry)
                ++later;
            while (!workers.waitFor(k, later, std::chrono::milliseconds(100)))
                report(entry.info.name);
            goOn = commit(entry, jobs[k], left(k));
        } else if (m_options.mode == ExtractOptions::Mode::Test) {
            if (testEntry(entry))
                ++m_result.done;
        } else if (entry.kind == Planned::Kind::Folder) {
            goOn = extractFolder(entry);
        } else if (entry.kind == Planned::Kind::Link) {
            links.push_back(&entry); // after every file, so no file is written through one
        } else {
            goOn = extractFile(entry, left(k));
        }
        if (m_options.job.cancelled() || m_interrupted) {
            // An entry cut off by the cancel was removed and is not done; one that was finished stays.
            cancelled = true;
            if (!m_interrupted)
                ++k;
            break;
        }
        if (entry.kind != Planned::Kind::Folder) {
            ++m_progress.filesDone;
            report(entry.info.name);
        }
        if (!goOn) {
            ++k;
            stoppedEarly = true;
            break;
        }
    }
    workers.stop();
    // Whatever the workers finished behind the point where the run stopped is not kept.
    for (size_t j = k; j < m_plan.size(); ++j)
        if (jobs[j].finished && !jobs[j].temp.isEmpty()) {
            QString error;
            const int dirfd = m_target.folder(m_plan[j].path.folders, error);
            if (dirfd >= 0)
                unlinkat(dirfd, jobs[j].temp.constData(), 0);
        }
    if (cancelled) {
        stop(ExtractResult::Code::Cancelled, QStringLiteral("the extraction was cancelled"),
             static_cast<int64_t>(m_plan.size() - k));
        for (size_t j = k; j < m_plan.size(); ++j)
            m_result.notTried.push_back(m_plan[j].info.name);
    } else if (stoppedEarly) {
        for (size_t j = k; j < m_plan.size(); ++j)
            m_result.notTried.push_back(m_plan[j].info.name);
    }
    // Entries not tried are not counted as handled, as when the run stops while entries are read.
    m_result.entries -= static_cast<int64_t>(m_result.notTried.size());
    if (m_result.notAttempted == 0)
        for (const Planned* link : links)
            makeLink(*link);
    restoreFolderTimes();
}

/// Writes one entry on a worker thread: into a temporary file beside its place (or nowhere when testing),
/// leaving the rename to the coordinating thread.
void Run::runJob(const Planned& entry, Job& job, TargetFolder* folders, libdeflate_decompressor* decompressor,
                 QByteArray& buffer, ScratchBuffer& scratch) {
    if (m_options.job.cancelled()) {
        job.problem = {QStringLiteral("the extraction was cancelled"), false, false, true};
        return;
    }
    if (!folders) {
        job.problem = readDirect(entry, -1, decompressor, buffer, scratch);
        return;
    }
    QString error;
    const int dirfd = folders->folder(entry.path.folders, error);
    if (dirfd < 0) {
        job.problem = {error};
        return;
    }
    if (!m_options.overwrite) {
        struct stat existing {};
        if (fstatat(dirfd, QFile::encodeName(entry.path.file).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            job.skipped = true;
            return;
        }
    }
    int fd = -1;
    const QByteArray temp = tempNameFor(dirfd, entry.mode, fd);
    if (fd < 0) {
        job.problem = {QStringLiteral("it could not be written: %1").arg(describeError(errno)), false, false, false,
                       errno};
        return;
    }
    job.problem = readDirect(entry, fd, decompressor, buffer, scratch);
    if (job.problem.reason.isEmpty()) {
        const struct timespec times[2] = {{entry.info.mtime, 0}, {entry.info.mtime, 0}};
        futimens(fd, times);
    }
    // close() reports write errors some file systems only find at the end.
    if (::close(fd) != 0 && job.problem.reason.isEmpty())
        job.problem = {QStringLiteral("it could not be written: %1").arg(describeError(errno)), false, false, false,
                       errno};
    if (job.problem.reason.isEmpty())
        job.temp = temp;
    else
        unlinkat(dirfd, temp.constData(), 0);
}

/// An entry's data straight from the archive file: stored data copied, deflated data inflated whole into a
/// buffer of the declared size (which also bounds a bomb) or, when too large for that, as a stream.
ReadProblem Run::readDirect(const Planned& entry, int fd, libdeflate_decompressor* decompressor, QByteArray& buffer,
                            ScratchBuffer& scratch) {
    const CentralEntry& central = m_layout.entries[entry.index];
    const uint64_t at = m_layout.start + central.dataOffset;
    const uint64_t size = central.size;
    const uint64_t packed = central.compressedSize;
    const Sink sink{buffer, m_options, m_written};
    const auto cutShort = [] { return QStringLiteral("the archive ends inside its data (it is cut short)"); };
    uint64_t read = 0;
    const Pull fromFile = [&](char* into, uint64_t max) -> int64_t {
        const uint64_t n = std::min(max, packed - read);
        if (n > 0 && !readFully(m_fd, at + read, into, n))
            return -1;
        read += n;
        return static_cast<int64_t>(n);
    };
    if (central.method == ZIP_CM_STORE) {
        if (packed != size)
            return {QStringLiteral("its data does not match the archive's directory"), true};
        return pump(sink, fromFile, cutShort, fd, size, central.crc);
    }
    if (size + packed > kWholeEntry) {
        InflateStream stream(fromFile);
        return pump(
            sink, [&stream](char* into, uint64_t max) { return stream.read(into, max); },
            [&] { return stream.sourceFailed() ? cutShort() : QStringLiteral("its compressed data is damaged"); }, fd,
            size, central.crc);
    }
    // One allocation for both, kept by the worker: fresh pages for every entry cost more than inflating.
    char* in = scratch.get(packed + size);
    char* out = in + packed;
    if (!readFully(m_fd, at, in, packed))
        return {cutShort(), true};
    switch (inflateWhole(decompressor, in, packed, out, size)) {
    case InflateResult::Ok:
        break;
    case InflateResult::TooLong:
        return {QStringLiteral("its data runs longer than the archive's directory says, as a zip bomb's does"), true};
    case InflateResult::TooShort:
        return {QStringLiteral("its data does not match the archive's directory"), true};
    case InflateResult::Damaged:
        return {QStringLiteral("its compressed data is damaged"), true};
    }
    if (crc32(0, out, size) != central.crc)
        return {QStringLiteral("its data is damaged (the CRC check failed)"), true};
    if (fd < 0) {
        m_written += static_cast<int64_t>(size);
        return {};
    }
    return writeAll(sink, fd, out, size);
}

/// Puts a worker's finished entry in its place, or reports why it failed.
bool Run::commit(const Planned& entry, Job& job, int64_t left) {
    if (job.skipped || (job.problem.reason.isEmpty() && m_options.mode == ExtractOptions::Mode::Test)) {
        ++m_result.done;
        return true;
    }
    if (job.problem.cancelled) {
        m_interrupted = true;
        return true;
    }
    QString error;
    const int dirfd = job.problem.reason.isEmpty() ? m_target.folder(entry.path.folders, error) : -1;
    if (job.problem.reason.isEmpty() && dirfd < 0)
        job.problem.reason = error;
    if (job.problem.reason.isEmpty() &&
        renameat(dirfd, job.temp.constData(), dirfd, QFile::encodeName(entry.path.file).constData()) != 0) {
        const int err = errno;
        job.problem.reason = (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
                                 ? QStringLiteral("a folder of the same name is in the way")
                                 : QStringLiteral("it could not be written: %1").arg(describeError(err));
        unlinkat(dirfd, job.temp.constData(), 0);
    }
    job.temp.clear();
    if (job.problem.reason.isEmpty()) {
        ++m_result.done;
        return true;
    }
    fail(entry.index, entry.info.name, job.problem.reason, ExtractResult::Code::EntryError);
    if (stopsTheRun(job.problem.err))
        return stop(job.problem.err == EROFS || job.problem.err == EIO ? ExtractResult::Code::TargetUnusable
                                                                       : ExtractResult::Code::DiskFull,
                    describeError(job.problem.err), left);
    return true;
}

} // namespace unzip::detail
