// Writes the seeds of signed_library_record_fuzz into the folder named by its argument:
// records as the cache writes them (shared or not, with and without the URL's digest)
// and size texts.
#include "net/http/security/SignedLibraryCache.h"

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    using vello::SignedLibraryCache;
    SignedLibraryCache::Record record;
    record.lastUse = 1735560000000.0;
    record.useCount = 3;
    record.libraryDigest = std::string(64, 'A');
    std::ofstream(folder + "/unshared.heu", std::ios::binary) << SignedLibraryCache::formatRecord(record);
    record.shared = true;
    record.urlDigest = std::string(64, 'F');
    std::ofstream(folder + "/shared.heu", std::ios::binary) << SignedLibraryCache::formatRecord(record);
    std::ofstream(folder + "/size.txt", std::ios::binary) << "12288";
    std::ofstream(folder + "/master", std::ios::binary) << "seeds written";
    return 0;
}
