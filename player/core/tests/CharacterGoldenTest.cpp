// The text dumps of every character, and of every shape's styles and edges, of two
// movies against their golden files. TARMO_UPDATE_GOLDEN=1 writes the files instead, to
// be reviewed by eye.

#include "player/core/AppUrlStream.h"
#include "player/core/CharacterDump.h"
#include "player/core/ScriptPlayer.h"

#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vello {
namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CharacterGoldenTest : public test::ProcessHeapTest {};

TEST_F(CharacterGoldenTest, DictionaryDumpsMatchTheirGoldenFiles)
{
    const struct {
        const char* name;
        const char* movie;
    } cases[] = {
        {"every-tag", TARMO_EVERY_TAG_MOVIE},
        {"shapes", TARMO_SHAPES_MOVIE},
    };
    const bool update = std::getenv("TARMO_UPDATE_GOLDEN") != nullptr;
    for (const auto& c : cases) {
        const std::vector<uint8_t> bytes = readFile(c.movie);
        ASSERT_FALSE(bytes.empty()) << c.movie;
        IntakeHost host;
        ScriptPlayer movie;
        movie.host = &host;
        movie.rootMovie = true;
        AppUrlStream(bytes).deliver(movie, 1 << 20);
        while (movie.doTag() == 0) {
        }
        EXPECT_FALSE(host.invalidData) << c.name;
        const std::string text = dumpDictionary(movie);
        const std::string golden = std::string(TARMO_CHARACTER_GOLDEN_DIR) + "/" + c.name + ".txt";
        if (update) {
            std::ofstream(golden, std::ios::binary) << text;
            continue;
        }
        const std::vector<uint8_t> expected = readFile(golden);
        EXPECT_EQ(text, std::string(expected.begin(), expected.end())) << c.name;
    }
}

} // namespace
} // namespace vello
