// file_path_fuzz's seed corpus: file URLs the manager writes for a few paths, the paths
// themselves and text files in each encoding the decoder tells apart, one file each.
#include "storage/files/FileManager.h"

#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const std::string dir = argv[1];
    vello::CTFileManager files;
    int n = 0;
    for (const char* path : {"/a/dir/", "/with space/x", "/what?/100%", "/caf\xC3\xA9/n"}) {
        std::string url;
        if (!files.pathToFileURL(path, url))
            return 1;
        std::ofstream(dir + "/url" + std::to_string(n), std::ios::binary) << '\0' << url;
        std::ofstream(dir + "/path" + std::to_string(n++), std::ios::binary) << '\1' << (path + 1);
    }
    std::ofstream(dir + "/hfs", std::ios::binary) << '\1' << "Disk:Users:me";
    const std::string texts[] = {"\xEF\xBB\xBF" "caf\xC3\xA9", std::string("\xFF\xFEh\0i\0", 6),
                                 std::string("\xFE\xFF\0h\0i", 6), "caf\x8E"};
    n = 0;
    for (const std::string& text : texts)
        std::ofstream(dir + "/text" + std::to_string(n++), std::ios::binary) << '\2' << text;
    return 0;
}
