// The placement tags: what each hands to the display list, field by field, and the
// removals, tab indices and video frames beside them.

#include "player/core/tests/TimelineFixture.h"

#include "player/display/SObject.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vello {
namespace {

using test::Bytes;
using Kind = PlacementCall::Kind;

constexpr uint16_t kBox = 1;
constexpr uint16_t kPic = 2;

// The place movie's definitions (a shape, a bitmap) and a frame of `placements`.
Bytes withDefinitions(const std::vector<swfgen::Tag>& placements)
{
    swfgen::Movie movie = swfgen::movieFromDescription("movie version=10 width=100 height=100 rate=12\n"
                                                       "shape box id=1\n  fill solid #00ff00\n  rect 0 0 10 10\nend\n"
                                                       "bitmap pic id=2 width=4 height=4 pattern=solid color=#ff0000 format=32\n",
                                                       {});
    for (const swfgen::Tag& tag : placements)
        movie.timeline.add(tag);
    movie.timeline.showFrame();
    return movie.build();
}

swfgen::tags::Placement placing(uint16_t depth, std::optional<uint16_t> character)
{
    swfgen::tags::Placement placement;
    placement.depth = depth;
    placement.characterId = character;
    return placement;
}

class PlacementTagsTest : public test::TimelineFixture {
protected:
    // Runs the movie's first frame; the root placement is left out of the calls.
    ScriptPlayer* run(const Bytes& bytes, bool actionScript3 = false)
    {
        ScriptPlayer* movie = load(bytes);
        movie->actionScript3 = actionScript3;
        EXPECT_EQ(movie->buildFrame(0), 0);
        placements().calls.erase(placements().calls.begin());
        return movie;
    }
};

TEST_F(PlacementTagsTest, TheDescribedPlacementsReachTheDisplayListFieldByField)
{
    ScriptPlayer* movie = run(test::readFile(TARMO_PLACE_MOVIE));
    const auto& calls = placements().calls;
    ASSERT_EQ(calls.size(), 10u);

    struct Row {
        const char* name;
        Kind kind;
        int32_t depth;
        uint32_t flags;
        std::optional<uint16_t> character;
        bool fromPlaceObject2;
    };
    const Row rows[] = {
        {"PlaceObject", Kind::Place, 1, 0x06, kBox, false},
        {"PlaceObject with a CXFORM", Kind::Place, 2, 0x0E, kBox, false},
        {"PlaceObject2", Kind::Place, 3, 0x06, kBox, true},
        {"PlaceObject2: name, ratio, clip depth", Kind::Place, 4, 0x76, kBox, true},
        {"PlaceObject3: blend, visible, cache", Kind::Place, 5, 0x2606, kBox, true},
        {"PlaceObject3: image", Kind::Place, 6, 0x1006, 0xfff4, true},
        {"PlaceObject3: class", Kind::Place, 7, 0x0806, kBox, true},
        {"a move", Kind::Move, 4, 0x05, std::nullopt, true},
        {"RemoveObject", Kind::Remove, 1, 0, std::nullopt, false},
        {"RemoveObject2", Kind::Remove, 4, 0, std::nullopt, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const PlacementCall& call = calls[i];
        EXPECT_EQ(call.kind, row.kind) << row.name;
        EXPECT_EQ(call.depth, row.depth) << row.name;
        EXPECT_EQ(call.parent, movie->rootObject) << row.name;
        if (row.kind == Kind::Remove)
            continue;
        const PlaceRecord& record = call.record;
        EXPECT_EQ(record.flags, row.flags) << row.name;
        EXPECT_EQ(record.character ? std::optional<uint16_t>(record.character->id) : std::nullopt, row.character)
            << row.name;
        EXPECT_EQ(record.timeline, row.fromPlaceObject2 ? movie : nullptr) << row.name;
        EXPECT_EQ(record.swfVersion, row.fromPlaceObject2 ? 10 : 0) << row.name;
        EXPECT_FALSE(call.hadFilters) << row.name;
        EXPECT_EQ(record.clipActions, nullptr) << row.name;
        EXPECT_EQ(record.background, 0u) << row.name;
    }

    // The fields beside the flags.
    EXPECT_EQ(calls[0].record.transform.matrix.tx, 200);
    EXPECT_EQ(calls[0].record.transform.matrix.ty, 200);
    const ColorTransform& identity = calls[0].record.transform.colorTransform;
    EXPECT_EQ(identity.redMultiplier, 256);
    EXPECT_EQ(identity.redOffset, 0);
    const ColorTransform& offsets = calls[1].record.transform.colorTransform;
    EXPECT_EQ(offsets.redOffset, 1);
    EXPECT_EQ(offsets.greenOffset, -1);
    EXPECT_EQ(offsets.blueOffset, 0);
    EXPECT_EQ(offsets.redMultiplier, 256);
    for (size_t i = 0; i < 7; ++i) {
        const PlaceRecord& record = calls[i].record;
        const bool named = i == 3;
        EXPECT_EQ(record.name, named ? name("named") : ScriptAtom()) << rows[i].name;
        EXPECT_EQ(record.ratio, named ? 7 : 0) << rows[i].name;
        EXPECT_EQ(record.clipDepth, named ? 9 : 0) << rows[i].name;
        EXPECT_EQ(record.blendMode, i == 4 ? 3 : 1) << rows[i].name;
        EXPECT_EQ(record.visible, i == 4 ? 0 : 1) << rows[i].name;
        EXPECT_EQ(record.cacheAsBitmap, i == 4 ? 1 : 0) << rows[i].name;
    }
    EXPECT_EQ(calls[7].record.transform.matrix.tx, 100);
    EXPECT_EQ(calls[5].record.character->type, CharacterType::Reserved12);

    // SetTabIndex found the node at depth 3; depth 40 holds nothing.
    auto* root = static_cast<SObject*>(movie->rootObject);
    int32_t tabbed = 0;
    for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
        EXPECT_EQ(child->attr().tabIndex, child->depth == 3 ? 2 : -1) << child->depth;
        tabbed += child->attr().tabIndex >= 0 ? 1 : 0;
    }
    EXPECT_EQ(tabbed, 1);
}

TEST_F(PlacementTagsTest, VideoFrameNumbersWrapAroundTheFrameCount)
{
    ScriptPlayer* movie = run(test::readFile(TARMO_PLACE_MOVIE));
    const SCharacter* video = movie->findCharacter(3);
    ASSERT_NE(video, nullptr);
    ASSERT_EQ(video->area.video.numFrames, 3);
    // Frame 4 of 3 lands in slot 1: the address of its two bytes and their count.
    const auto* data = reinterpret_cast<const uint8_t*>(video->area.video.frameData[1]);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(video->area.video.frameSizes[1], 2u);
    EXPECT_EQ(data[0], 0x00);
    EXPECT_EQ(data[1], 0x01);
    EXPECT_EQ(video->area.video.frameData[0], 0u);
    EXPECT_EQ(video->area.video.frameData[2], 0u);
}

TEST_F(PlacementTagsTest, PlaceObject3ReadsTheFieldsAfterAFilterList)
{
    // One record of each filter id, well formed, then a blend mode and a background.
    const std::vector<uint8_t> filters = {
        8,
        0, 1, 2, 3, 4, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0x20, // drop shadow
        1, 0, 0, 4, 0, 0, 0, 4, 0, 0x20,                                           // blur
        2, 1, 2, 3, 4, 0, 0, 4, 0, 0, 0, 4, 0, 0, 1, 0x20,                         // glow
        3, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x20, // bevel
        4, 2, 1, 2, 3, 4, 5, 6, 7, 8, 0, 255, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x20, // gradient glow
        5, 2, 1, 0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 128, 63, 0, 0, 128, 63, 1, 2, 3, 4, 0x02, // convolution 2x1
        6, 0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 128, 63, 0, 0, 0, 0, // colour matrix
        7, 1, 1, 2, 3, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x20, // gradient bevel
    };
    swfgen::tags::Placement placement = placing(1, kBox);
    placement.filterList = filters;
    placement.blendMode = 5;
    placement.opaqueBackground = swfgen::Rgba{0x11, 0x22, 0x33, 0x44};
    run(withDefinitions({swfgen::tags::placeObject3(placement)}));
    const auto places = callsOf(Kind::Place);
    ASSERT_EQ(places.size(), 1u);
    ASSERT_TRUE(places[0].hadFilters);
    EXPECT_EQ(places[0].filters.count, 8);
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(places[0].filters.ids[i], i);
    EXPECT_EQ(places[0].record.blendMode, 5);
    EXPECT_EQ(places[0].record.background, 0x44112233u);
    EXPECT_EQ(places[0].record.flags & 0xff00u, 0x4300u);
}

TEST_F(PlacementTagsTest, AShortOpaqueBackgroundPlacesNothing)
{
    swfgen::tags::Placement placement = placing(1, kBox);
    swfgen::Tag tag = swfgen::tags::placeObject3(placement);
    tag.body[1] |= 0x40;
    tag.body.push_back(0x11);
    tag.body.push_back(0x22);
    ScriptPlayer* movie = load(withDefinitions({tag}));
    EXPECT_EQ(movie->buildFrame(0), ScriptPlayer::kRefused);
    EXPECT_EQ(callsOf(Kind::Place).size(), 1u); // the root only
}

TEST_F(PlacementTagsTest, ClipActionsAreRecordedExceptForScriptThreeContent)
{
    for (const bool actionScript3 : {false, true}) {
        placements().reset();
        swfgen::tags::Placement placement = placing(1, kBox);
        placement.clipActions = std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        ScriptPlayer* movie = run(withDefinitions({swfgen::tags::placeObject2(placement)}), actionScript3);
        const auto places = callsOf(Kind::Place);
        ASSERT_EQ(places.size(), 1u) << actionScript3;
        const PlaceRecord& record = places[0].record;
        if (actionScript3) {
            EXPECT_EQ(record.clipActions, nullptr);
            EXPECT_EQ(record.clipActionsLength, 0);
            continue;
        }
        ASSERT_NE(record.clipActions, nullptr);
        EXPECT_EQ(record.clipActionsLength, 10);
        EXPECT_EQ(record.clipActions[2], 1);
        EXPECT_EQ(record.clipActionsPosition, int32_t(record.clipActions - movie->buffer()->data));
    }
}

TEST_F(PlacementTagsTest, ImagePlacementsWrapOnlyBitmapsInAPrivateRecord)
{
    swfgen::tags::Placement bitmap = placing(1, kPic);
    bitmap.hasImage = true;
    swfgen::tags::Placement again = placing(2, kPic);
    again.hasImage = true;
    swfgen::tags::Placement shape = placing(3, kBox);
    shape.hasImage = true;
    ScriptPlayer* movie = run(withDefinitions({swfgen::tags::placeObject3(bitmap), swfgen::tags::placeObject3(again),
                                               swfgen::tags::placeObject3(shape)}));
    const auto places = callsOf(Kind::Place);
    ASSERT_EQ(places.size(), 2u);
    for (const PlacementCall& call : places) {
        const SCharacter* wrapper = call.record.character;
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->id, 0xfff4);
        EXPECT_EQ(wrapper->type, CharacterType::Reserved12);
        EXPECT_TRUE(wrapper->flags & 0x01);
        EXPECT_EQ(wrapper->data, reinterpret_cast<const uint8_t*>(movie->findCharacter(kPic)));
    }
    // The wrappers stay out of the dictionary; the nodes own them.
    EXPECT_EQ(movie->findCharacter(0xfff4), nullptr);
    auto* root = static_cast<SObject*>(movie->rootObject);
    for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value())
        EXPECT_TRUE(child->flags & kNodeOwnsCharacter);

    // A refused image placement frees its wrapper (the sanitizer build sees a leak).
    placements().reset();
    placements().onPlace = [this](CorePlayer*, SObject*, const PlaceRecord& record) -> SObject* {
        if (record.character && record.character->id == ScriptThread::kRootCharacterId)
            return new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        return nullptr;
    };
    run(withDefinitions({swfgen::tags::placeObject3(bitmap)}));
}

TEST_F(PlacementTagsTest, ClassNamesResolveThroughTheDefinitionLookup)
{
    std::vector<std::string> asked;
    player().classLookup = [&](ScriptPlayer* movie, const char* className) -> SCharacter* {
        asked.push_back(className);
        return std::string(className) == "tarmo.Box" ? movie->findCharacter(kBox) : nullptr;
    };
    swfgen::tags::Placement known = placing(1, std::nullopt);
    known.className = "tarmo.Box";
    swfgen::tags::Placement unknown = placing(2, std::nullopt);
    unknown.className = "tarmo.Nothing";
    run(withDefinitions({swfgen::tags::placeObject3(known), swfgen::tags::placeObject3(unknown)}), true);
    EXPECT_EQ(asked, (std::vector<std::string>{"tarmo.Box", "tarmo.Nothing"}));
    const auto places = callsOf(Kind::Place);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].record.character->id, kBox);
    EXPECT_EQ(places[0].depth, 1);
}

} // namespace
} // namespace vello
