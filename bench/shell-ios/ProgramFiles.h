// What the start benchmarks do to the files of the programs they time, before timing
// them. A file the linker has just written stays in the page cache as it was written, a
// piece at a time and out of order, and a large program started from such a file maps
// its code more slowly than from the same file read back: tarmo about 0.2 ms slower on
// all processors and up to 0.9 ms on one core here, a hello world not measurably. That
// is the state of a build tree right after a build, not of an installed program nor of
// any start after a restart. So each benchmark drops both programs' files from the cache
// and starts each once untimed, which reads it back, and both are timed as they start
// after a restart.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace tarmo::bench {

// Drops the file's pages from the page cache (its written-back pages: it is written back
// first); the next reader reads it from the disk.
inline void dropFromPageCache(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    fdatasync(fd);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

} // namespace tarmo::bench
