// The text dumps of every character, and of every shape's styles and edges, of two
// movies against their golden files. TARMO_UPDATE_GOLDEN=1 writes the files instead, to
// be reviewed by eye.

#include "testsupport/AppUrlStream.h"
#include "player/movie/CharacterDump.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"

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
        {"definitions", TARMO_DEFINITIONS_MOVIE},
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

// Every shape of the every-tag movie cut at every length: the readers stop at the cut,
// flag it, and read nothing beyond it (the copy is exactly as long as the cut).
TEST_F(CharacterGoldenTest, ShapesCutAnywhereStopAtTheCut)
{
    const std::vector<uint8_t> bytes = readFile(TARMO_EVERY_TAG_MOVIE);
    IntakeHost host;
    ScriptPlayer movie;
    movie.host = &host;
    AppUrlStream(bytes).deliver(movie, 1 << 20);
    while (movie.doTag() == 0) {
    }
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    int32_t shapes = 0;
    for (const SCharacter* head : movie.characters) {
        for (const SCharacter* c = head; c; c = c->next) {
            const bool morph = c->type == CharacterType::MorphShape;
            if (c->type != CharacterType::Shape && !morph)
                continue;
            ++shapes;
            for (int32_t cut = 0; cut < c->length; ++cut) {
                const std::vector<uint8_t> part(c->data, c->data + cut);
                ShapeTarget target;
                ShapeParser parser(&movie, &target, part.data(), 0, cut, part.size(), identity);
                parser.setTagCode(c->tagCode);
                const int32_t endEdges = morph ? static_cast<int32_t>(parser.getUInt32Guarded()) + 4 : 0;
                const bool styled = morph ? parser.getMorphStyles(endEdges) : parser.getStyles();
                ShapeEdge edge;
                int32_t result = 0;
                for (int32_t i = 0; styled && i <= cut * 2; ++i) {
                    result = parser.getEdge(&edge);
                    if (result == ShapeParser::kEndOfShape || parser.readPastEnd())
                        break;
                }
                EXPECT_TRUE(parser.readPastEnd() || result == ShapeParser::kEndOfShape) << c->id << " cut " << cut;
            }
        }
    }
    EXPECT_GE(shapes, 8);
}

} // namespace
} // namespace vello
