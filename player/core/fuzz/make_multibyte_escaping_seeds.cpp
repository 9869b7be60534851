// Writes the seeds of multibyte_escaping_fuzz into the directory it is given: texts our
// escaping writes (after a mode byte), and plain texts with broken escapes.
#include "player/core/MultiByteEscaping.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    const char* const samples[] = {"a b", "\xC3\xA9t\xC3\xA9", "100% = \xE2\x82\xAC", "-_.*+~", "Name=Value&x=1"};
    int index = 0;
    auto write = [&](const std::string& name, const std::string& body) {
        const std::string path = dir + "/" + name;
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(body.data(), 1, body.size(), file);
            std::fclose(file);
        }
    };
    for (const char* sample : samples) {
        write("escaped" + std::to_string(index), std::string(1, '\x0A') + vello::escapeMultiByte(sample, {}));
        write("escaped-code-page" + std::to_string(index),
              std::string(1, '\x8A') + vello::escapeMultiByte(sample, {10, true}));
        write("plain" + std::to_string(index), std::string(1, '\x05') + sample);
        ++index;
    }
    write("broken", std::string(1, '\x0A') + "100%zz%41%4x%");
    return 0;
}
