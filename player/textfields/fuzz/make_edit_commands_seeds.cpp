// Writes the seed corpus of edit_commands_fuzz: fields of several versions and kinds with
// two paragraphs of words, each with a run of steps a user makes: typing a word, moving
// by character, word, line and page with and without Shift, deleting both ways, copying,
// cutting and pasting, presses with one to three clicks and a drag, and a focus change.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The fuzzer's step kinds (EditCommandsFuzz.cpp).
enum Step : uint8_t { kSpecialKey = 0, kCharacter = 1, kCommand = 2, kMouse = 3, kSelect = 4, kFocus = 5 };

struct Seed {
    const char* name;
    uint8_t mode;
    std::vector<std::vector<uint8_t>> steps;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_edit_commands_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // "one two\nthree four": letters as themselves, 3 a space, 0 a line feed.
    const std::string text("one\3two\0three\3four", 18);
    const Seed seeds[] = {
        {"typing", 0x0d, {{kCharacter, 'x', 0, 0}, {kSpecialKey, 13, 0, 0}, {kCharacter, 'y', 0, 0},
                          {kSpecialKey, 32, 2, 0}, {kSpecialKey, 8, 0, 0}, {kSpecialKey, 5, 0, 0},
                          {kCharacter, 'z', 0, 0}}},
        {"moves", 0x0d, {{kSpecialKey, 2, 2, 0}, {kSpecialKey, 2, 6, 0}, {kSpecialKey, 15, 0, 0},
                         {kSpecialKey, 14, 4, 0}, {kSpecialKey, 17, 0, 0}, {kSpecialKey, 16, 4, 0},
                         {kSpecialKey, 1, 8, 0}, {kSpecialKey, 4, 4, 0}, {kSpecialKey, 15, 2, 0}}},
        {"clipboard", 0x0b, {{kSelect, 0, 5, 0}, {kSpecialKey, 10, 0, 0}, {kSpecialKey, 9, 0, 0},
                             {kSpecialKey, 4, 0, 0}, {kSpecialKey, 11, 0, 0}, {kSpecialKey, 12, 0, 0},
                             {kSpecialKey, 7, 0, 0}, {kSpecialKey, 11, 0, 0}}},
        {"deleting", 0x0a, {{kSelect, 9, 9, 0}, {kSpecialKey, 8, 2, 0}, {kSpecialKey, 6, 2, 0},
                            {kSpecialKey, 6, 0, 0}, {kCommand, 11, 0, 0}, {kCommand, 12, 0, 0}}},
        {"pointer", 0x0e, {{kMouse, 0, 3, 0}, {kMouse, 1, 6, 2}, {kMouse, 2, 6, 2}, {kMouse, 4, 3, 0},
                           {kMouse, 6, 2, 1}, {kMouse, 8, 5, 0}, {kMouse, 1, 1, 40}, {kFocus, 1, 0, 0},
                           {kFocus, 2, 0, 0}}},
        {"password", 0x2d, {{kSelect, 0, 8, 0}, {kSpecialKey, 10, 0, 0}, {kSpecialKey, 9, 0, 0}}},
        {"read-only", 0x4c, {{kCharacter, 'x', 0, 0}, {kSpecialKey, 8, 0, 0}, {kSpecialKey, 2, 0, 0}}},
    };
    for (const Seed& seed : seeds) {
        std::vector<uint8_t> bytes = {seed.mode, uint8_t(text.size())};
        bytes.insert(bytes.end(), text.begin(), text.end());
        for (const std::vector<uint8_t>& step : seed.steps)
            bytes.insert(bytes.end(), step.begin(), step.end());
        std::ofstream(dir + "/" + seed.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    return 0;
}
