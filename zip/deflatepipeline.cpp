// SPDX-License-Identifier: MIT
#include "zip/deflatepipeline.h"

#include "base/systemerror.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace zipengine {

namespace {

// What a piece of `length` bytes may take deflated: libdeflate's bound is a little over the length (stored
// blocks), and the piece's end adds a few bytes.
std::size_t deflatedBound(std::size_t length) {
    // A worked example: a 4 MiB piece (4194304 bytes) is counted as 4194304 + 4096 + 1024 =
    // 4199424 bytes.
    return length + length / 1024 + 1024;
}

} // namespace

// One piece of one file. Its state goes Waiting, then Working (a worker has it), then Made, then
// Taken (the writer took it, or it was dropped). A task of a dropped file can go straight from
// Waiting to Taken.
struct DeflatePipeline::Task {
    enum class State { Waiting, Working, Made, Taken };
    std::size_t file = 0;
    uint64_t offset = 0;
    std::size_t length = 0;
    bool last = false;
    State state = State::Waiting;
    std::size_t holding = 0; ///< bytes counted against the memory bound while the piece waits
    Piece piece;
};

// Per-file bookkeeping. firstTask and pieces are fixed in the constructor, and taken and dropped
// change under the pipeline's m_mutex. The fields after `mutex` are shared by the workers that
// make the file's pieces.
struct DeflatePipeline::File {
    explicit File(zipscan::Entry e, const ReadFn* read)
        : entry(std::move(e))
        , source(read) {}

    zipscan::Entry entry;
    std::size_t firstTask = 0;
    std::size_t pieces = 0;
    std::size_t taken = 0; ///< pieces the writer took
    bool dropped = false;

    std::mutex mutex; ///< guards what follows, which the workers share
    SourceFile source;
    // The first worker to reach any piece of the file opens it. Every later piece reuses that
    // outcome, a failure included.
    bool tried = false;
    SourceFile::Opened opened = SourceFile::Opened::Failed;
    QString openFailure;
    // Counts pieces finished by any worker, in any order. The worker that brings it to `pieces`
    // records sizeAfter and closes the file.
    std::size_t piecesRead = 0;
    qint64 sizeAfter = -1;
};

DeflatePipeline::DeflatePipeline(std::vector<zipscan::Entry> files, Settings settings)
    : m_settings(std::move(settings)) {
    // A piece size of 0 would divide by zero in the piece count below.
    m_settings.pieceSize = std::max<std::size_t>(m_settings.pieceSize, 1);
    m_files.reserve(files.size());
    for (zipscan::Entry& entry : files) {
        auto file = std::make_unique<File>(std::move(entry), m_settings.read);
        // A negative size from the scan is treated as 0.
        const auto size = static_cast<uint64_t>(std::max<qint64>(file->entry.size, 0));
        file->firstTask = m_tasks.size();
        // Ceiling division with at least one piece. With 4 MiB pieces, a 10 MiB file gives 3
        // pieces and an empty file gives 1 piece of length 0.
        file->pieces = std::max<std::size_t>(
            1, static_cast<std::size_t>((size + m_settings.pieceSize - 1) / m_settings.pieceSize));
        for (std::size_t i = 0; i < file->pieces; ++i) {
            Task task;
            task.file = m_files.size();
            task.offset = uint64_t(i) * m_settings.pieceSize;
            // The last piece takes the remainder: for the 10 MiB file, 10 − 8 = 2 MiB.
            task.length = static_cast<std::size_t>(std::min<uint64_t>(m_settings.pieceSize, size - task.offset));
            task.last = i + 1 == file->pieces;
            m_tasks.push_back(std::move(task));
        }
        m_files.push_back(std::move(file));
    }
}

// m_stop is set under the lock so a waiting worker sees it when woken. A worker in the middle of a
// piece finishes that piece, sees the flag at its next wait and returns, and tasks not yet taken
// are never made.
DeflatePipeline::~DeflatePipeline() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_canWork.notify_all();
    for (std::thread& worker : m_workers)
        worker.join();
}

void DeflatePipeline::start() {
    // hardware_concurrency may itself return 0, and the clamp then gives one worker; 64 is the
    // cap. No more workers are started than there are tasks.
    unsigned threads = m_settings.threads != 0 ? m_settings.threads : std::thread::hardware_concurrency();
    threads = std::clamp(threads, 1u, 64u);
    for (unsigned i = 0; i < threads && i < m_tasks.size(); ++i)
        m_workers.emplace_back([this] { work(); });
}

std::size_t DeflatePipeline::pieces(std::size_t file) const {
    return m_files[file]->pieces;
}

// With nothing held, any piece fits, even one whose bound exceeds `memory`, so a large piece size
// cannot stall the workers. With 128 MiB and 4 MiB pieces counted at 4199424 bytes each, 31 pieces
// fit (130182144 bytes) and a 32nd (134381568) does not.
bool DeflatePipeline::fits(const Task& task) const {
    return m_holding == 0 || m_holding + deflatedBound(task.length) <= m_settings.memory;
}

void DeflatePipeline::work() {
    // Each worker owns one deflater and one read buffer, reused for every piece it makes. If the
    // deflater cannot be allocated it stays null, and make reports each of that worker's pieces as
    // out of memory.
    std::unique_ptr<PieceDeflater> deflater;
    try {
        deflater = std::make_unique<PieceDeflater>(m_settings.level);
    } catch (const std::bad_alloc&) {
        // The pieces this worker takes fail as out of memory; the run reports it.
    }
    std::vector<char> buffer;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // Tasks are handed out strictly in order, so a piece that does not fit holds back every
        // later one. `waiting` runs under the lock each time the check fails while tasks remain,
        // spurious wakeups included.
        m_canWork.wait(lock, [this] {
            if (m_stop || (m_next < m_tasks.size() && fits(m_tasks[m_next])))
                return true;
            if (m_next < m_tasks.size() && m_settings.waiting)
                m_settings.waiting();
            return false;
        });
        if (m_stop)
            return;
        // m_next only grows, so each task is taken by exactly one worker.
        Task& task = m_tasks[m_next++];
        if (m_files[task.file]->dropped) {
            task.state = Task::State::Taken;
            continue;
        }
        task.state = Task::State::Working;
        // The bound is reserved before reading, so workers running at the same time count this
        // piece against `memory` while it is being made.
        task.holding = deflatedBound(task.length);
        m_holding += task.holding;
        m_mostHeld = std::max(m_mostHeld, m_holding);
        // The lock is released while reading and deflating, so other workers and the writer can
        // proceed.
        lock.unlock();
        Piece piece;
        // bad_alloc from make (the buffer's growth, the deflate output) becomes the piece's
        // failure, so the writer still receives a piece and reports it.
        try {
            piece = make(task, deflater.get(), buffer);
        } catch (const std::bad_alloc&) {
            piece.failure = QStringLiteral("out of memory");
        }
        lock.lock();
        // The reservation is swapped for what the made piece keeps: the larger of its real size
        // and the bound. A piece without data, such as a failed one, keeps nothing.
        m_holding -= task.holding;
        // drop may have run while this piece was being made; the finished piece is then thrown
        // away.
        if (m_files[task.file]->dropped) {
            task.state = Task::State::Taken;
            task.holding = 0;
        } else {
            task.holding = piece.bytes.data ? std::max(piece.bytes.size, deflatedBound(task.length)) : 0;
            m_holding += task.holding;
            m_mostHeld = std::max(m_mostHeld, m_holding);
            task.piece = std::move(piece);
            task.state = Task::State::Made;
        }
        // Both waits are woken: the writer may be waiting for this piece, and the room freed may
        // let another worker take a task.
        m_pieceMade.notify_all();
        m_canWork.notify_all();
    }
}

// Runs without m_mutex. file.mutex serializes opening, the shared failure text and the closing
// among the workers that make this file's pieces.
DeflatePipeline::Piece DeflatePipeline::make(Task& task, PieceDeflater* deflater, std::vector<char>& buffer) {
    File& file = *m_files[task.file];
    const QString path = QFile::decodeName(file.entry.path);
    Piece piece;
    piece.planned = static_cast<int64_t>(task.length);
    piece.last = task.last;
    {
        const std::lock_guard<std::mutex> lock(file.mutex);
        if (!file.tried) {
            file.tried = true;
            file.opened = file.source.open(file.entry);
            // The failure text is set once, at the open, so every piece of the file carries the
            // same text.
            if (file.opened == SourceFile::Opened::Failed)
                file.openFailure = QStringLiteral("cannot open %1: %2").arg(path, systemErrorText(file.source.error()));
            else if (file.opened == SourceFile::Opened::NotTheFileFound)
                // Too late to leave it out: libzip has its entry. It is not read, and the run fails.
                file.openFailure = QStringLiteral("%1 was replaced by %2 while the archive was written; it is not read")
                                       .arg(path, file.source.now());
        }
        piece.failure = file.openFailure;
    }
    if (piece.failure.isEmpty()) {
        // One byte more than the piece is kept as room for the probe byte SourceFile::readAt may
        // ask for.
        buffer.resize(std::max(buffer.size(), task.length + 1));
        std::size_t got = 0;
        // readAt may return fewer bytes than asked, for example up to a hole in a sparse file, so
        // the loop repeats. A return of 0 means the read reached the end of what the scan saw, or
        // the file shrank.
        while (got < task.length) {
            const ssize_t n = file.source.readAt(static_cast<off_t>(task.offset + got), buffer.data() + got,
                                                 task.length - got, buffer.size() - got);
            if (n < 0) {
                piece.failure = QStringLiteral("cannot read %1: %2").arg(path, systemErrorText(errno));
                break;
            }
            if (n == 0)
                break; // the file shrank
            got += static_cast<std::size_t>(n);
        }
        piece.read = static_cast<int64_t>(got);
        if (piece.failure.isEmpty()) {
            // The CRC covers only the bytes actually read. The source joins the pieces' CRCs in
            // order.
            piece.crc = crc32Of(0, buffer.data(), got);
            if (!deflater || !deflater->deflate(buffer.data(), got, task.last, piece.bytes))
                piece.failure = QStringLiteral("out of memory");
        }
    }
    const std::lock_guard<std::mutex> lock(file.mutex);
    // Whichever worker finishes the file's last outstanding piece (not necessarily the piece at
    // the end) takes the size after reading and closes the file.
    if (++file.piecesRead == file.pieces) {
        file.sizeAfter = file.source.sizeAfterReading();
        file.source.close();
    }
    return piece;
}

DeflatePipeline::Piece DeflatePipeline::take(std::size_t file) {
    std::unique_lock<std::mutex> lock(m_mutex);
    File& f = *m_files[file];
    // The writer must call take at most pieces(file) times per file. Each call takes the next
    // task, waits until it is Made, and then releases its bytes from the bound.
    Task& task = m_tasks[f.firstTask + f.taken++];
    m_pieceMade.wait(lock, [&task] { return task.state == Task::State::Made; });
    task.state = Task::State::Taken;
    m_holding -= task.holding;
    task.holding = 0;
    m_canWork.notify_all();
    return std::move(task.piece);
}

// Made pieces are freed now. Pieces still Waiting are skipped by the workers, and pieces being
// worked on are thrown away when they are done (see work).
void DeflatePipeline::drop(std::size_t file) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    File& f = *m_files[file];
    f.dropped = true;
    for (std::size_t i = f.firstTask + f.taken; i < f.firstTask + f.pieces; ++i) {
        Task& task = m_tasks[i];
        if (task.state == Task::State::Made) {
            m_holding -= task.holding;
            task.holding = 0;
            task.piece = Piece();
            task.state = Task::State::Taken;
        }
    }
    m_canWork.notify_all();
}

// Stays −1 until the file's last outstanding piece was read.
qint64 DeflatePipeline::sizeAfter(std::size_t file) {
    File& f = *m_files[file];
    const std::lock_guard<std::mutex> lock(f.mutex);
    return f.sizeAfter;
}

std::size_t DeflatePipeline::mostHeld() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_mostHeld;
}

namespace {

// The last block of an empty deflate stream: a final block of the fixed codes holding only its end code.
// It ends a stream whose file shrank after a piece that was not meant to be the last.
constexpr unsigned char kEndOfStream[] = {0x03, 0x00};

// The state of one libzip source. libzip owns it once the source is made, and it is deleted on
// ZIP_SOURCE_FREE.
struct DeflatedSourceState {
    zipscan::Entry entry;
    ReadFailure* failure = nullptr;
    FileSourceHooks hooks;
    const PipelineSeat* seat = nullptr;
    zip_error_t error{};

    std::size_t nextPiece = 0;
    DeflatedPiece piece; ///< the piece libzip is reading
    std::size_t position = 0;
    bool ended = false;    ///< a short piece ended the stream
    bool finished = false; ///< every piece was handed on
    bool opened = false;
    uint32_t crc = 0;
    uint64_t read = 0;     ///< bytes of the file in the entry
    uint64_t deflated = 0; ///< bytes handed on
};

// The first failure text is kept. An empty text, as on cancel, sets only the libzip error.
zip_int64_t fail(DeflatedSourceState* s, int zipError, const QString& text) {
    zip_error_set(&s->error, zipError, 0);
    if (!text.isEmpty() && s->failure->text.isEmpty())
        s->failure->text = text;
    return -1;
}

/// Makes the next piece the one libzip reads; false (with the error set) when the file failed.
bool nextPiece(DeflatedSourceState* s) {
    DeflatePipeline& pipeline = *s->seat->pipeline;
    // Blocks until the worker has made this piece.
    DeflatePipeline::Piece piece = pipeline.take(s->seat->file);
    ++s->nextPiece;
    if (!piece.failure.isEmpty()) {
        fail(s, ZIP_ER_READ, piece.failure);
        return false;
    }
    s->piece = DeflatedPiece();
    s->position = 0;
    // Once a short piece has ended the stream, the rest are taken only to release them; their
    // bytes are not kept.
    if (s->ended)
        return true; // after the file's end: not used
    // Joining each piece's CRC with the running one gives the CRC of the whole entry, in order.
    s->crc = crc32Joined(s->crc, piece.crc, static_cast<uint64_t>(piece.read));
    s->read += static_cast<uint64_t>(piece.read);
    s->piece = std::move(piece.bytes);
    // A piece that came back short but was not the file's last was deflated without ending the
    // stream. The end block is added after it, and the pieces after it go unused. A short last
    // piece already ends the stream.
    if (piece.read < piece.planned && !piece.last) {
        s->ended = true;
        std::memcpy(s->piece.data.get() + s->piece.size, kEndOfStream, sizeof kEndOfStream);
        s->piece.size += sizeof kEndOfStream;
    }
    // `deflated` becomes the compressed size that ZIP_SOURCE_STAT reports once the source is
    // finished.
    s->deflated += s->piece.size;
    if (s->hooks.progress)
        s->hooks.progress(piece.read);
    return true;
}

// Runs once, after every piece was taken. The warning compares the scan's size with the bytes read
// and with the pipeline's sizeAfter.
void finish(DeflatedSourceState* s) {
    s->finished = true;
    const QString warning =
        sizeChangeWarning(QFile::decodeName(s->entry.path), s->entry.size, static_cast<qint64>(s->read),
                          s->seat->pipeline->sizeAfter(s->seat->file));
    // Warning text goes to the say hook, if one is set.
    if (!warning.isEmpty() && s->hooks.say)
        s->hooks.say(warning);
    if (s->hooks.finished)
        s->hooks.finished();
}

// Loops over pieces because a piece taken after the stream ended is empty, and finish runs only
// once every piece was taken. After that, each read returns 0.
zip_int64_t readDeflated(DeflatedSourceState* s, void* data, zip_uint64_t length) {
    while (s->position == s->piece.size) {
        if (s->finished)
            return 0;
        // All pieces, even the ones after a short piece, are taken before finishing, so the
        // pipeline is left holding nothing for this file.
        if (s->nextPiece == s->seat->pipeline->pieces(s->seat->file)) {
            finish(s);
            return 0;
        }
        // Between pieces is where a cancelled run stops.
        if (s->hooks.cancelled && s->hooks.cancelled())
            return fail(s, ZIP_ER_CANCELLED, QString());
        if (!nextPiece(s))
            return -1;
    }
    // Copies no more than libzip asked for; the rest of the piece waits for the next read.
    const std::size_t n = std::min<std::size_t>(length, s->piece.size - s->position);
    std::memcpy(data, s->piece.data.get() + s->position, n);
    s->position += n;
    return static_cast<zip_int64_t>(n);
}

zip_int64_t deflatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* s = static_cast<DeflatedSourceState*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Pieces are used up as they are handed on, so a second open is refused as an internal
        // error.
        if (s->opened)
            return fail(s, ZIP_ER_INTERNAL, QString()); // the pieces can be handed on once only
        s->opened = true;
        if (s->hooks.opening)
            s->hooks.opening();
        return 0;
    case ZIP_SOURCE_READ:
        return readDeflated(s, data, length);
    case ZIP_SOURCE_CLOSE:
        // Closing drops the current piece, and a later reopen is refused.
        s->piece = DeflatedPiece();
        s->position = 0;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &s->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // Before the data: the size the scan found, which tells libzip whether the local header needs Zip64
        // fields. After it: what was read, its CRC and the deflated size, which libzip writes.
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME | ZIP_STAT_COMP_METHOD;
        st->comp_method = ZIP_CM_DEFLATE;
        st->mtime = s->entry.mtime;
        // Before the data the scan's size is reported; once finished, the bytes actually read. For
        // a file listed at 100 bytes that shrank to 60, the size is first 100, then 60.
        st->size = s->finished ? s->read : static_cast<zip_uint64_t>(s->entry.size);
        if (s->finished) {
            st->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            st->crc = s->crc;
            st->comp_size = s->deflated;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s->error, data, length);
    case ZIP_SOURCE_FREE:
        // Freeing the source before all pieces were taken (on a failure or cancel) drops the rest
        // of the file. Otherwise its made pieces would stay counted against the bound and could
        // stop the workers.
        if (!s->finished && s->seat->pipeline)
            s->seat->pipeline->drop(s->seat->file);
        zip_error_fini(&s->error);
        delete s;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

// `seat` is kept as a pointer and `failure` by address, so both must outlive the source.
zip_source_t* makeDeflatedSource(zip_t* archive, const zipscan::Entry& entry, ReadFailure& failure,
                                 FileSourceHooks hooks, const PipelineSeat& seat) {
    auto* state = new DeflatedSourceState;
    state->entry = entry;
    state->failure = &failure;
    state->hooks = std::move(hooks);
    state->seat = &seat;
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, deflatedSource, state);
    // libzip never received the state, so it is freed here.
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

} // namespace zipengine
