#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <vector>

namespace swfgen {
namespace {

uint32_t u32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& compressed, int* status)
{
    z_stream stream{};
    inflateInit(&stream);
    std::vector<uint8_t> out(1 << 20);
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    *status = inflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

Movie sampleMovie()
{
    Movie movie;
    movie.version = 11;
    movie.frameSize = {0, 6400, 0, 9600};
    movie.frameRate = 24 << 8;
    movie.timeline.add(tags::fileAttributes(tags::kActionScript3));
    movie.timeline.add(tags::setBackgroundColor({255, 255, 255, 255}));
    movie.timeline.showFrame();
    movie.timeline.add(tags::frameLabel("inicio"));
    movie.timeline.showFrame();
    return movie;
}

TEST(Movie, PlainHeaderCountsFramesAndEndsWithEnd)
{
    const auto bytes = sampleMovie().build();
    ASSERT_GE(bytes.size(), 21u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "FWS");
    EXPECT_EQ(bytes[3], 11);
    EXPECT_EQ(u32At(bytes, 4), bytes.size());
    const std::vector<uint8_t> stage = {0x78, 0x00, 0x03, 0x20, 0x00, 0x00, 0x12, 0xC0, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 17), stage);
    EXPECT_EQ(bytes[17], 0x00) << "rate fraction";
    EXPECT_EQ(bytes[18], 24) << "rate";
    EXPECT_EQ(bytes[19] | bytes[20] << 8, 2) << "frame count";
    EXPECT_EQ(bytes[bytes.size() - 2], 0);
    EXPECT_EQ(bytes[bytes.size() - 1], 0);
}

TEST(Movie, CompressedBodyInflatesToThePlainBody)
{
    Movie movie = sampleMovie();
    const auto plain = movie.build();
    movie.compression = Compression::Zlib;
    const auto packed = movie.build();
    EXPECT_EQ(std::string(packed.begin(), packed.begin() + 3), "CWS");
    EXPECT_EQ(u32At(packed, 4), plain.size()) << "the length of the movie with a plain body";
    int status = 0;
    const auto body = inflateAll(std::vector<uint8_t>(packed.begin() + 8, packed.end()), &status);
    EXPECT_EQ(status, Z_STREAM_END);
    EXPECT_EQ(body, std::vector<uint8_t>(plain.begin() + 8, plain.end()));
}

TEST(Movie, BuildingTwiceGivesTheSameBytes)
{
    Movie movie = sampleMovie();
    movie.compression = Compression::Zlib;
    EXPECT_EQ(movie.build(), movie.build());
}

TEST(Movie, Malformations)
{
    const auto good = sampleMovie().build();
    auto with = [](auto set) {
        Malformation m;
        set(m);
        return m;
    };
    struct Case {
        const char* name;
        Malformation malformation;
        std::function<void(const std::vector<uint8_t>&)> check;
    };
    const std::vector<Case> cases = {
        {"bad signature", with([](Malformation& m) { m.signature = "FXS"; }),
         [](const auto& b) { EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "FXS"); }},
        {"version 0", with([](Malformation& m) { m.version = 0; }), [](const auto& b) { EXPECT_EQ(b[3], 0); }},
        {"declared length 7", with([](Malformation& m) { m.declaredLength = 7; }), [](const auto& b) { EXPECT_EQ(u32At(b, 4), 7u); }},
        {"truncated inside the frame rectangle", with([](Malformation& m) { m.truncateTo = 12; }),
         [](const auto& b) { EXPECT_EQ(b.size(), 12u); }},
        {"bytes beyond the declared length", with([](Malformation& m) { m.trailingBytes = {1, 2, 3}; }),
         [&](const auto& b) {
             EXPECT_EQ(b.size(), good.size() + 3);
             EXPECT_EQ(u32At(b, 4), good.size());
         }},
    };
    for (const auto& c : cases) {
        Movie movie = sampleMovie();
        movie.malformation = c.malformation;
        SCOPED_TRACE(c.name);
        c.check(movie.build());
    }
}

TEST(Movie, CorruptZlibBodyFailsToInflate)
{
    for (size_t at : {size_t{0}, size_t{5}}) {
        Movie movie = sampleMovie();
        movie.compression = Compression::Zlib;
        movie.malformation.corruptZlibAt = at;
        const auto bytes = movie.build();
        int status = 0;
        inflateAll(std::vector<uint8_t>(bytes.begin() + 8, bytes.end()), &status);
        EXPECT_NE(status, Z_STREAM_END) << "corrupted at " << at;
    }
}

TEST(Movie, FrameCountOverrideAndSpriteFrames)
{
    Movie movie = sampleMovie();
    movie.frameCountOverride = 303;
    const auto bytes = movie.build();
    EXPECT_EQ(bytes[19] | bytes[20] << 8, 303);

    Timeline sprite;
    sprite.showFrame();
    sprite.showFrame();
    EXPECT_EQ(sprite.frameCount(), 2);
}

TEST(CharacterIds, HandsOutFreeIdsAndKeepsExplicitOnes)
{
    CharacterIds ids;
    EXPECT_EQ(ids.define("a", 2), 2);
    EXPECT_EQ(ids.define("b"), 1);
    EXPECT_EQ(ids.define("c"), 3) << "2 is taken";
    EXPECT_EQ(ids.lookup("a"), 2);
    EXPECT_THROW(ids.define("a"), std::runtime_error);
    EXPECT_THROW(ids.define("d", 3), std::runtime_error);
    EXPECT_THROW(ids.lookup("nobody"), std::runtime_error);
}

} // namespace
} // namespace swfgen
