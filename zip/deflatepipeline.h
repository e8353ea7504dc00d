// SPDX-License-Identifier: MIT
#pragma once

#include "zip/filesource.h"
#include "zip/piecedeflater.h"
#include "zip/zipscan.h"

#include <QString>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>
#include <zip.h>

namespace zipengine {

/// Reads and deflates files on every core, ahead of libzip, which writes them one after the other.
///
/// Each file is cut into pieces of `pieceSize` bytes (one piece for a smaller file); the workers take the
/// pieces in the files' order, read them, deflate them (PieceDeflater) and leave them for the writer, who
/// takes each file's pieces in order. So the archive's bytes do not depend on which worker finished first.
/// A worker takes a piece only while the pieces read and not yet taken by the writer fit in `memory`
/// bytes (one piece always may), so memory stays bounded whatever the input: a slow writer stops the
/// workers, and neither many small files nor one huge file can pile up.
///
/// Each file is opened once, by the worker that takes its first piece, through SourceFile: the file the
/// scan found, and no more of it than the scan saw.
class DeflatePipeline {
public:
    struct Settings {
        int level = 6;                ///< 1 to 9
        const ReadFn* read = nullptr; ///< the reading seam; null: ::pread
        unsigned threads = 0;         ///< 0: one per core
        std::size_t pieceSize = std::size_t(4) << 20;
        std::size_t memory = std::size_t(128) << 20; ///< deflated bytes waiting for the writer, at most
        /// Called (under the pipeline's lock) when a worker finds no room and waits for the writer; tests
        /// watch it to see the bound hold.
        std::function<void()> waiting;
    };

    /// One piece of a file, deflated.
    struct Piece {
        DeflatedPiece bytes;
        uint32_t crc = 0; ///< of the bytes read
        int64_t read = 0; ///< bytes read from the file; fewer than planned when the file shrank
        int64_t planned = 0;
        bool last = false; ///< the file's last piece: its bytes end the deflate stream
        QString failure;   ///< not empty: the file could not be read, and why ("cannot read /a: ...")
    };

    /// `files` in the order the writer will take them.
    DeflatePipeline(std::vector<zipscan::Entry> files, Settings settings);
    ~DeflatePipeline();
    DeflatePipeline(const DeflatePipeline&) = delete;
    DeflatePipeline& operator=(const DeflatePipeline&) = delete;

    /// Starts the workers.
    void start();

    /// How many pieces file `file` is cut into.
    std::size_t pieces(std::size_t file) const;
    /// Waits for the next piece of file `file` and hands it over. The writer takes each file's pieces in
    /// order, and the files in their order.
    Piece take(std::size_t file);
    /// The pieces of `file` not taken yet are not needed: they are dropped as they are made.
    void drop(std::size_t file);
    /// Once the file's last piece was read: more than the size the scan found when the file grew, or -1
    /// when that is all there is to know (SourceFile::sizeAfterReading); a short piece tells it shrank.
    qint64 sizeAfter(std::size_t file);
    /// The most bytes pieces ever held at once, counted as the memory bound counts them.
    std::size_t mostHeld();

private:
    struct Task;
    struct File;

    void work();
    Piece make(Task& task, PieceDeflater* deflater, std::vector<char>& buffer);
    bool fits(const Task& task) const;

    Settings m_settings;
    std::vector<std::unique_ptr<File>> m_files;
    std::vector<Task> m_tasks;
    std::vector<std::thread> m_workers;

    std::mutex m_mutex;
    std::condition_variable m_canWork; ///< a piece may be taken, or stop
    std::condition_variable m_pieceMade;
    std::size_t m_next = 0;    ///< the next task a worker takes
    std::size_t m_holding = 0; ///< bytes of pieces taken by workers and not yet by the writer
    std::size_t m_mostHeld = 0;
    bool m_stop = false;
};

/// Where a deflated source finds its file: filled in once the order of all entries is known.
struct PipelineSeat {
    DeflatePipeline* pipeline = nullptr;
    std::size_t file = 0;
};

/// A libzip source that hands libzip one file's pieces, already deflated: its stat reports the method, and
/// once read the size and CRC, so libzip copies the bytes as they are. A piece that came back short (the
/// file shrank) ends the stream; the pieces after it are not used. `seat` must be filled in before libzip
/// reads the source and must outlive it. Null (with its state freed) when libzip cannot make it.
zip_source_t* makeDeflatedSource(zip_t* archive, const zipscan::Entry& entry, ReadFailure& failure,
                                 FileSourceHooks hooks, const PipelineSeat& seat);

} // namespace zipengine
