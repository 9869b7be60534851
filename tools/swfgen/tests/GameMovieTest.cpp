// The packed game's movie has what the game's compiled code relies on: frames, labels,
// instance names, classes and character ids, and the stub that names its module.
#include "testsupport/MovieFile.h"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using swftest::Bytes;
using swftest::readFile;
using swftest::readTags;
using swftest::TagView;
using swftest::u16;
using swftest::u32;

// Bit fields, for stepping over MATRIX and CXFORM records.
struct BitCursor {
    const Bytes& bytes;
    size_t bit;
    uint32_t take(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | ((bytes.at(bit / 8) >> (7 - bit % 8)) & 1u);
        return v;
    }
    size_t byteAfter() const { return (bit + 7) / 8; }
};

size_t skipMatrix(const Bytes& b, size_t at)
{
    BitCursor c{b, at * 8};
    if (c.take(1))
        c.take(2 * static_cast<int>(c.take(5)));
    if (c.take(1))
        c.take(2 * static_cast<int>(c.take(5)));
    c.take(2 * static_cast<int>(c.take(5)));
    return c.byteAfter();
}

size_t skipCxformWithAlpha(const Bytes& b, size_t at)
{
    BitCursor c{b, at * 8};
    const uint32_t add = c.take(1), mult = c.take(1);
    const int n = static_cast<int>(c.take(4));
    c.take(n * 4 * static_cast<int>(add + mult));
    return c.byteAfter();
}

struct Placement {
    uint16_t character = 0;
    std::string name;
};

Placement readPlaceObject2(const Bytes& b)
{
    Placement p;
    const uint8_t flags = b.at(0);
    size_t at = 3;
    if (flags & 0x02) {
        p.character = static_cast<uint16_t>(u16(b, at));
        at += 2;
    }
    if (flags & 0x04)
        at = skipMatrix(b, at);
    if (flags & 0x08)
        at = skipCxformWithAlpha(b, at);
    if (flags & 0x10)
        at += 2;
    if (flags & 0x20)
        while (b.at(at))
            p.name += static_cast<char>(b.at(at++));
    return p;
}

std::vector<std::pair<uint16_t, std::string>> readSymbols(const Bytes& b)
{
    std::vector<std::pair<uint16_t, std::string>> symbols;
    size_t at = 2;
    for (uint32_t i = 0; i < u16(b, 0); ++i) {
        const auto id = static_cast<uint16_t>(u16(b, at));
        at += 2;
        std::string name;
        while (b.at(at))
            name += static_cast<char>(b.at(at++));
        ++at;
        symbols.emplace_back(id, name);
    }
    return symbols;
}

class GameMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        swftest::PackedMovie movie;
        ASSERT_NO_FATAL_FAILURE(swftest::readPackedMovie(TARMO_GAME_LAYOUT_MOVIE, movie));
        m_movie = movie.bytes;
        m_version = movie.version;
        m_declaredLength = movie.declaredLength;
        m_rect = movie.rect;
        m_rate = movie.rate;
        m_frameCount = movie.frameCount;
        m_tags = movie.tags;
    }

    // The tags of each frame, 1-based, of the main timeline or of a sprite's tag list.
    static std::map<int, std::vector<const TagView*>> byFrame(const std::vector<TagView>& tags)
    {
        std::map<int, std::vector<const TagView*>> frames;
        int frame = 1;
        for (const auto& tag : tags) {
            if (tag.code == 1)
                ++frame;
            else
                frames[frame].push_back(&tag);
        }
        return frames;
    }

    // The code of the tag that defines a character id, 0 when none does.
    uint16_t definingCode(uint16_t id) const
    {
        static const std::set<uint16_t> definitions = {2, 6, 7, 10, 11, 14, 20, 21, 22, 32, 33, 34, 35, 36, 37,
                                                       39, 46, 48, 60, 75, 83, 84, 87, 90, 91};
        for (const auto& tag : m_tags)
            if (definitions.count(tag.code) && tag.body.size() >= 2 && u16(tag.body, 0) == id)
                return tag.code;
        return 0;
    }

    const TagView* sprite(uint16_t id) const
    {
        for (const auto& tag : m_tags)
            if (tag.code == 39 && u16(tag.body, 0) == id)
                return &tag;
        return nullptr;
    }

    Bytes m_movie;
    std::vector<TagView> m_tags;
    Bytes m_rect;
    uint32_t m_version = 0;
    uint32_t m_declaredLength = 0;
    uint32_t m_rate = 0;
    uint32_t m_frameCount = 0;
};

TEST_F(GameMovie, HeaderOfThePackedMovie)
{
    // Stored uncompressed: the program carries it, and its start does not inflate it.
    EXPECT_EQ(std::string(m_movie.begin(), m_movie.begin() + 3), "FWS");
    EXPECT_EQ(m_version, 11u);
    EXPECT_EQ(m_declaredLength, m_movie.size());
    EXPECT_EQ(m_rect, (Bytes{0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x12, 0xC0, 0x00})) << "320 by 480 pixels";
    EXPECT_EQ(m_rate, 24u << 8);
    EXPECT_EQ(m_frameCount, 303u);
    int showFrames = 0;
    for (const auto& tag : m_tags)
        showFrames += tag.code == 1;
    EXPECT_EQ(showFrames, 303);
    ASSERT_FALSE(m_tags.empty());
    EXPECT_EQ(m_tags.front().code, 69) << "FileAttributes comes first";
    EXPECT_EQ(m_tags.front().body, (Bytes{0x18, 0, 0, 0})) << "ActionScript 3 with metadata";
    EXPECT_EQ(m_tags.back().code, 0);
}

TEST_F(GameMovie, StubAndClassesOnTheirFrames)
{
    const Bytes stub = readFile(TARMO_GAME_LAYOUT_STUB);
    ASSERT_EQ(stub.size(), 24u);
    std::map<int, std::vector<std::pair<uint16_t, std::string>>> symbols;
    int abcTags = 0;
    for (const auto& [frame, tags] : byFrame(m_tags)) {
        for (const TagView* tag : tags) {
            if (tag->code == 82 || tag->code == 72) {
                ++abcTags;
                EXPECT_EQ(frame, 1);
                Bytes expected = {1, 0, 0, 0, 0};
                expected.insert(expected.end(), stub.begin(), stub.end());
                EXPECT_EQ(tag->body, expected) << "lazy, no name, the 24-byte stub: 29 bytes";
            }
            if (tag->code == 76)
                for (const auto& symbol : readSymbols(tag->body))
                    symbols[frame].push_back(symbol);
        }
    }
    EXPECT_EQ(abcTags, 1);
    using Symbols = std::vector<std::pair<uint16_t, std::string>>;
    EXPECT_EQ(symbols[1], (Symbols{{0, "brisola_marteva_vla.MainTimeline"}}));
    EXPECT_EQ(symbols[138], (Symbols{{56, "brisola_marteva_vla.S_23"}}));
    EXPECT_EQ(symbols[301], (Symbols{{101, "brisola_marteva_vla.sprite446_35"},
                                     {82, "brisola_marteva_vla.sprite155_30"},
                                     {81, "brisola_marteva_vla.sprite107_32"}}));
    EXPECT_EQ(symbols.size(), 3u);
}

TEST_F(GameMovie, LabelsAndNamedInstances)
{
    std::map<std::string, int> labels;
    std::map<std::string, std::pair<int, uint16_t>> names;
    for (const auto& [frame, tags] : byFrame(m_tags)) {
        for (const TagView* tag : tags) {
            if (tag->code == 43)
                labels[std::string(tag->body.begin(), tag->body.end() - 1)] = frame;
            if (tag->code == 26) {
                const Placement p = readPlaceObject2(tag->body);
                if (!p.name.empty())
                    names[p.name] = {frame, p.character};
            }
        }
    }
    EXPECT_EQ(labels, (std::map<std::string, int>{{"transicion", 270}, {"inicio", 301}, {"superado", 302},
                                                   {"nosuperado", 303}}));
    EXPECT_EQ(names["empezarjuego"].first, 300);
    EXPECT_EQ(names["cara"], (std::pair<int, uint16_t>{301, 82}));
    EXPECT_EQ(names["cepillo"], (std::pair<int, uint16_t>{301, 101}));
    for (const char* box : {"caja_tiempo", "caja_saneados", "caja_perdidos"})
        EXPECT_EQ(names[box].first, 301) << box;
    EXPECT_EQ(names["panelinformativo"].first, 302);
    EXPECT_EQ(names["reiniciador"].first, 303);

    // The buttons, text fields and clips are what the slots' types say.
    EXPECT_EQ(definingCode(names["empezarjuego"].second), 34) << "a SimpleButton";
    EXPECT_EQ(definingCode(names["panelinformativo"].second), 34) << "a SimpleButton";
    for (const char* box : {"caja_tiempo", "caja_saneados", "caja_perdidos"})
        EXPECT_EQ(definingCode(names[box].second), 37) << box << " is a TextField";
    EXPECT_EQ(definingCode(names["reiniciador"].second), 39) << "a MovieClip";
}

TEST_F(GameMovie, ClipsHaveTheirFramesAndChildren)
{
    struct Case {
        uint16_t id;
        uint32_t frames;
    };
    for (const Case c : {Case{56, 125}, Case{81, 59}, Case{82, 2}, Case{101, 13}}) {
        const TagView* tag = sprite(c.id);
        ASSERT_NE(tag, nullptr) << "sprite " << c.id;
        EXPECT_EQ(u16(tag->body, 2), c.frames) << "sprite " << c.id;
        int showFrames = 0;
        for (const auto& inner : readTags(tag->body, 4))
            showFrames += inner.code == 1;
        EXPECT_EQ(static_cast<uint32_t>(showFrames), c.frames) << "sprite " << c.id;
    }

    std::set<std::string> teeth;
    const auto fieldTags = readTags(sprite(82)->body, 4);
    const auto field = byFrame(fieldTags);
    for (const TagView* tag : field.at(1)) {
        if (tag->code == 26) {
            const Placement p = readPlaceObject2(tag->body);
            if (p.name.rfind("dent", 0) == 0) {
                EXPECT_EQ(p.character, 81) << p.name;
                teeth.insert(p.name);
            }
        }
    }
    EXPECT_EQ(teeth.size(), 20u);
    for (int n = 1; n <= 20; ++n)
        EXPECT_TRUE(teeth.count("dent" + std::to_string(n))) << "dent" << n;
    EXPECT_EQ(field.count(2), 0u) << "frame 2 of the play field places nothing";

    bool tip = false;
    const auto brushTags = readTags(sprite(101)->body, 4);
    const auto brush = byFrame(brushTags);
    for (const TagView* tag : brush.at(1))
        if (tag->code == 26 && readPlaceObject2(tag->body).name == "cepillopunto")
            tip = definingCode(readPlaceObject2(tag->body).character) == 39;
    EXPECT_TRUE(tip) << "the brush tip is a clip on the brush's frame 1";
}

TEST_F(GameMovie, ArtOfTheMovie)
{
    std::map<uint16_t, int> counts;
    for (const auto& tag : m_tags)
        ++counts[tag.code];
    EXPECT_EQ(counts[6] + counts[21] + counts[35] + counts[90], 9) << "nine JPEG images";
    EXPECT_EQ(counts[14], 2) << "two sounds";
    EXPECT_EQ(counts[10] + counts[48] + counts[75] + counts[91], 2) << "two embedded fonts";
    EXPECT_GE(counts[37], 3) << "text fields";
}

} // namespace
