// The placement tags: the tree they build, and the removals, tab indices and video
// frames beside them.

#include "player/movie/tests/TimelineFixture.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/display/Surface.h"
#include "player/display/DisplaySeams.h"
#include "player/display/SObject.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vello {
namespace {

using test::Bytes;

constexpr uint16_t kBox = 1;
constexpr uint16_t kPic = 2;
constexpr uint16_t kClip = 3;

// The place movie's definitions (a shape, a bitmap, a sprite) and a frame of `placements`.
Bytes withDefinitions(const std::vector<swfgen::Tag>& placements)
{
    swfgen::Movie movie = swfgen::movieFromDescription("movie version=10 width=100 height=100 rate=12\n"
                                                       "shape box id=1\n  fill solid #00ff00\n  rect 0 0 10 10\nend\n"
                                                       "bitmap pic id=2 width=4 height=4 pattern=solid color=#ff0000 format=32\n"
                                                       "sprite clip id=3 frames=1\n  frame\nend\n",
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

// Records the clip actions handed to a new clip's timeline.
struct ClipActionsSeen : PlacementSeams {
    explicit ClipActionsSeen(DisplayHost& player)
        : player(player)
    {
        player.placementSeams().install(this);
    }
    ~ClipActionsSeen() override { player.placementSeams().install(nullptr); }
    void parseClipActions(DisplayTimeline*, const PlaceRecord& record) override { records.push_back(record); }
    std::vector<PlaceRecord> records;
    DisplayHost& player;
};

class PlacementTagsTest : public test::TimelineFixture {
protected:
    // Runs the movie's first frame.
    ScriptPlayer* run(const Bytes& bytes, bool actionScript3 = false)
    {
        ScriptPlayer* movie = load(bytes);
        movie->actionScript3 = actionScript3;
        EXPECT_EQ(movie->buildFrame(0), 0);
        return movie;
    }
    // The children of the movie's root, in chain order.
    std::vector<SObject*> children(ScriptPlayer* movie)
    {
        std::vector<SObject*> out;
        for (SObject* child = rootOf(movie)->firstChild.value(); child; child = child->nextSibling.value())
            out.push_back(child);
        return out;
    }
};

TEST_F(PlacementTagsTest, TheDescribedPlacementsBuildTheirTreeInEachVersion)
{
    // The version in force follows the movie, so that the PlaceObject3 gates show.
    struct Row {
        const char* movie;
        int version;
        const char* golden;
    };
    for (const Row& row : {Row{TARMO_PLACE_MOVIE, 10, "place-10-tree.txt"}, Row{TARMO_PLACE_11_MOVIE, 11, "place-11-tree.txt"}}) {
        player().version().setRootSwfVersion(row.version);
        ScriptPlayer* movie = run(test::readFile(row.movie));
        m_numbers.clear();
        expectGolden(std::string(TARMO_TIMELINE_GOLDEN_DIR "/") + row.golden, tree(movie));
        // The PlaceObject3 at depth 5 asked for cacheAsBitmap and visible 0.
        SObject* cached = nullptr;
        for (SObject* child : children(movie))
            cached = child->depth == 5 ? child : cached;
        ASSERT_NE(cached, nullptr) << row.version;
        ASSERT_NE(cached->attr().cacheSurface, nullptr) << row.version;
        EXPECT_EQ(cached->attr().cacheSurface->settings.flags, coreplayer::Surface::kCacheAsBitmap) << row.version;
        EXPECT_EQ(bool(cached->flags & kNodeVisible), row.version < 11) << row.version;
        EXPECT_EQ(cached->attr().blendMode, 3) << row.version;
    }
}

TEST_F(PlacementTagsTest, SetTabIndexFindsTheNodeAtItsDepth)
{
    ScriptPlayer* movie = run(test::readFile(TARMO_PLACE_MOVIE));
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
    player().version().setRootSwfVersion(11);
    ScriptPlayer* movie = run(withDefinitions({swfgen::tags::placeObject3(placement)}));
    const auto placed = children(movie);
    ASSERT_EQ(placed.size(), 1u);
    const coreplayer::Surface* surface = placed[0]->attr().cacheSurface;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->filters.count, 8);
    int32_t id = 0;
    for (const SurfaceFilter* filter = surface->filters.head; filter; filter = filter->m_next)
        EXPECT_EQ(filter->getType(), id++);
    EXPECT_EQ(placed[0]->attr().blendMode, 5);
    // The background 11 22 33 with its alpha made opaque, beside the filters.
    EXPECT_EQ(surface->settings.flags, coreplayer::Surface::kOpaqueBackground | coreplayer::Surface::kFiltersPresent);
    EXPECT_EQ(surface->settings.backgroundRed, 0x11);
    EXPECT_EQ(surface->settings.backgroundGreen, 0x22);
    EXPECT_EQ(surface->settings.backgroundBlue, 0x33);
    EXPECT_EQ(surface->settings.spare, 0xff);
}

TEST_F(PlacementTagsTest, PlaceObject3FiltersStayOnTheNodeAndEqualOnesCountAsUnchanged)
{
    swfgen::FilterRecord blur;
    blur.blurX = 6.0;
    blur.passes = 2;
    swfgen::FilterRecord glow;
    glow.id = 2;
    glow.color = {0, 128, 255, 200};
    swfgen::tags::Placement placement = placing(1, kBox);
    placement.filterList = swfgen::encodeFilterList({blur, glow});
    swfgen::tags::Placement again = placing(1, std::nullopt);
    again.move = true;
    again.filterList = placement.filterList;
    swfgen::tags::Placement changed = again;
    glow.strength = 2.0;
    changed.filterList = swfgen::encodeFilterList({blur, glow});
    swfgen::Movie movie = swfgen::movieFromDescription(
        "movie version=10 width=100 height=100 rate=12\nshape box id=1\n  fill solid #00ff00\n  rect 0 0 10 10\nend\n", {});
    for (const swfgen::tags::Placement& p : {placement, again, changed}) {
        movie.timeline.add(swfgen::tags::placeObject3(p));
        movie.timeline.showFrame();
    }
    player().version().setRootSwfVersion(10);
    ScriptPlayer* played = run(movie.build());
    ASSERT_EQ(children(played).size(), 1u);
    coreplayer::Surface* surface = children(played)[0]->attr().cacheSurface;
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->filters.count, 2);
    EXPECT_EQ(surface->filters.head->getType(), int32_t(FilterType::Blur));
    EXPECT_EQ(static_cast<const BlurFilter*>(surface->filters.head)->m_blurX, 6.0);
    EXPECT_EQ(static_cast<const GlowFilter*>(surface->filters.tail)->m_color, 0xc80080ffu);
    EXPECT_TRUE(surface->stateFlags & coreplayer::Surface::kStateFiltersChanged);

    surface->stateFlags = 0;
    EXPECT_EQ(played->buildFrame(1), 0);
    EXPECT_FALSE(surface->stateFlags & coreplayer::Surface::kStateFiltersChanged) << "equal filters: unchanged";
    EXPECT_EQ(surface->filters.count, 2);
    EXPECT_EQ(played->buildFrame(2), 0);
    EXPECT_TRUE(surface->stateFlags & coreplayer::Surface::kStateFiltersChanged) << "a stronger glow";
    EXPECT_EQ(static_cast<const GlowFilter*>(surface->filters.tail)->m_strength, 512);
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
    EXPECT_TRUE(children(movie).empty());
}

TEST_F(PlacementTagsTest, ClipActionsAreRecordedExceptForScriptThreeContent)
{
    for (const bool actionScript3 : {false, true}) {
        ClipActionsSeen seen(player());
        swfgen::tags::Placement placement = placing(1, kClip);
        placement.clipActions = std::vector<uint8_t>{0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        ScriptPlayer* movie = run(withDefinitions({swfgen::tags::placeObject2(placement)}), actionScript3);
        ASSERT_EQ(children(movie).size(), 1u) << actionScript3;
        if (actionScript3) {
            EXPECT_TRUE(seen.records.empty());
            continue;
        }
        ASSERT_EQ(seen.records.size(), 1u);
        const PlaceRecord& record = seen.records[0];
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
    const auto placed = children(movie);
    ASSERT_EQ(placed.size(), 2u);
    for (const SObject* node : placed) {
        const SCharacter* wrapper = node->character;
        ASSERT_NE(wrapper, nullptr);
        EXPECT_EQ(wrapper->id, 0xfff4);
        EXPECT_EQ(wrapper->type, CharacterType::ScriptBitmap);
        EXPECT_TRUE(wrapper->flags & 0x01);
        EXPECT_EQ(wrapper->data, reinterpret_cast<const uint8_t*>(movie->findCharacter(kPic)));
    }
    // The wrappers stay out of the dictionary; the nodes own them.
    EXPECT_EQ(movie->findCharacter(0xfff4), nullptr);
    for (const SObject* node : placed)
        EXPECT_TRUE(node->flags & kNodeOwnsCharacter);

    // A refused image placement (its depth is taken) frees its wrapper (the sanitizer
    // build sees a leak).
    EXPECT_EQ(children(run(withDefinitions({swfgen::tags::placeObject3(bitmap), swfgen::tags::placeObject3(bitmap)}))).size(),
              1u);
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
    ScriptPlayer* movie = run(withDefinitions({swfgen::tags::placeObject3(known), swfgen::tags::placeObject3(unknown)}), true);
    EXPECT_EQ(asked, (std::vector<std::string>{"tarmo.Box", "tarmo.Nothing"}));
    const auto placed = children(movie);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->character->id, kBox);
    EXPECT_EQ(placed[0]->depth, 1);
}

TEST_F(PlacementTagsTest, AClassNameAndACharacterIdTogetherPlaceByNameAndKeepTheFieldsAfterThem)
{
    // The tag holds the class name, then the character id; the fields after both must
    // still be read where they stand, in every movie.
    player().classLookup = [](ScriptPlayer* movie, const char* className) -> SCharacter* {
        return std::string(className) == "tarmo.Box" ? movie->findCharacter(kBox) : nullptr;
    };
    swfgen::tags::Placement both = placing(1, kClip);
    both.className = "tarmo.Box";
    both.ratio = 7;
    both.clipDepth = 9;
    both.blendMode = 3;
    struct Row {
        bool actionScript3;
        uint16_t character;
    };
    for (const Row row : {Row{true, kBox}, Row{false, kClip}}) {
        const auto placed = children(run(withDefinitions({swfgen::tags::placeObject3(both)}), row.actionScript3));
        ASSERT_EQ(placed.size(), 1u) << row.actionScript3;
        EXPECT_EQ(placed[0]->character->id, row.character) << row.actionScript3;
        EXPECT_EQ(placed[0]->attr().ratio, 7) << row.actionScript3;
        EXPECT_EQ(placed[0]->attr().clipDepth, 9) << row.actionScript3;
        EXPECT_EQ(placed[0]->attr().blendMode, 3) << row.actionScript3;
    }
}

} // namespace
} // namespace vello
