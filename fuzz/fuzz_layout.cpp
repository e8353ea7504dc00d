// SPDX-License-Identifier: MIT
// The layout check on any bytes: it reads only inside the file and finds at most one directory.
#include "unzip/archivereader.h"
#include "unzip/ziplayout.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    {
        unzip::ArchiveReader reader(fd);
        const unzip::Layout layout = unzip::readLayout(reader);
        if (layout.start > size)
            std::abort();
        for (const unzip::CentralEntry& e : layout.entries)
            if (layout.sound() && (e.headerOffset > size || e.dataOffset > size))
                std::abort();
    }
    ::close(fd);
    return 0;
}
