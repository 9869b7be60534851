#include "platform/SystemRandom.h"

#include <cerrno>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace platform {

bool fillFromSystemRandom(std::span<uint8_t> bytes)
{
    size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<size_t>(got);
    }
    return true;
}

SeedSources readSeedSources()
{
    SeedSources sources;
    timeval wall {};
    if (gettimeofday(&wall, nullptr) == 0) {
        sources.wallSeconds = wall.tv_sec;
        sources.wallMicroseconds = wall.tv_usec;
    }
    timespec monotonic {};
    if (clock_gettime(CLOCK_MONOTONIC, &monotonic) == 0) {
        sources.monotonicNanoseconds = static_cast<uint64_t>(monotonic.tv_sec) * 1000000000u
                                       + static_cast<uint64_t>(monotonic.tv_nsec);
    }
    sources.processId = static_cast<uint64_t>(getpid());
    struct statvfs fileSystem {};
    if (statvfs("/", &fileSystem) == 0) {
        sources.freeBlocks = fileSystem.f_bfree;
        sources.availableBlocks = fileSystem.f_bavail;
        sources.freeFileNodes = fileSystem.f_ffree;
    }
    return sources;
}

}
