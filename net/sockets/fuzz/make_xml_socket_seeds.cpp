// Writes the seed corpus of xml_socket_framing_fuzz into the folder given: messages as
// our XML sockets frame them (the text, then one zero byte), in the fuzz input's layout
// (mode byte, chunk lengths, bytes), among them UTF-16 texts after their byte-order
// marks, a UTF-8 mark, Latin text for the code page and a message left unfinished.
#include <cstdio>
#include <string>
#include <vector>

namespace {

void write(const std::string& folder, const std::string& name, const std::string& bytes)
{
    const std::string path = folder + "/" + name;
    if (FILE* const file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

// The mode byte, two chunk lengths, then the messages each with its terminator.
std::string framed(char mode, const std::vector<std::string>& messages, const std::string& tail = "")
{
    std::string bytes{mode, '\x01', '\x03', '\x05'};
    for (const std::string& message : messages)
        bytes += message + std::string(1, '\0');
    return bytes + tail;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    const std::string folder = argv[1];
    write(folder, "ascii", framed('\x01', {"<hello/>", "a", "bc"}, "d"));
    write(folder, "old", framed('\x00', {"<old version=\"5\"/>"}));
    write(folder, "latin", framed('\x03', {"caf\xe9", "\x8e\x9a"}));
    write(folder, "bom", framed('\x01', {"\xEF\xBB\xBFx", ""}));
    write(folder, "utf16", framed('\x01', {std::string("\xFE\xFF\x30\x42", 4), std::string("\xFF\xFE\x42\x30", 4)}));
    return 0;
}
