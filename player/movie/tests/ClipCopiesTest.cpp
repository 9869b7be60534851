// The older engine's copies and replacements of clips, on a movie swfgen writes: what a
// duplicate takes from its source and when, what a removal by replaceClip matches, the
// empty clip a replacement leaves, and the player's gate on duplicateMovieClip.
#include "player/movie/tests/TimelineFixture.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/display/GraphicsData.h"
#include "player/display/Surface.h"
#include "player/movie/ScriptThread.h"

#include <gtest/gtest.h>

#include <string>

namespace vello {
namespace {

constexpr uint16_t kClipId = 2;
constexpr uint16_t kReplacementId = 0xfffc;
constexpr uint8_t kMultiply = 3;
constexpr uint8_t kNormal = 1;

class ClipCopiesTest : public test::TimelineFixture {
protected:
    // The movie's first frame built, its source clip given a blend mode, a scale-9 grid,
    // a drawing and a cached surface with a filter.
    ScriptPlayer* run(const char* path)
    {
        ScriptPlayer* movie = load(test::readFile(path));
        player().version().setRootSwfVersion(movie->swfVersion);
        EXPECT_EQ(movie->buildFrame(0), 0);
        SObject* const source = childAt(rootOf(movie), 1);
        EXPECT_NE(source, nullptr);
        source->setBlendMode(kMultiply);
        source->setScale9Grid(kGrid);
        auto* const drawing = new GraphicsData(source);
        drawing->beginFill(0x336699, 100, false);
        drawing->moveTo(0, 0, false);
        drawing->lineTo(400, 0, true);
        drawing->lineTo(400, 400, true);
        drawing->endFill();
        source->setGraphicsData(drawing);
        coreplayer::Surface* const surface = DisplayList::ensureCacheSurface(&player(), source);
        surface->settings.flags = coreplayer::Surface::kCacheAsBitmap | coreplayer::Surface::kFiltersPresent;
        surface->filters.append(new BlurFilter());
        return movie;
    }
    static SObject* childAt(SObject* parent, int32_t depth)
    {
        for (SObject* child = parent ? parent->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
            if (child->depth == depth)
                return child;
        }
        return nullptr;
    }
    static ScriptThread* timelineOf(SObject* node) { return node ? static_cast<ScriptThread*>(node->timeline.value()) : nullptr; }
    static bool hasTheFilter(const SObject* node)
    {
        const coreplayer::Surface* const surface = node->attr().cacheSurface;
        return surface && surface->filters.count == 1 && surface->filters.head->getType() == int32_t(FilterType::Blur);
    }

    static constexpr render::SRECT kGrid{20, 180, 40, 160};
};

TEST_F(ClipCopiesTest, ADuplicateTakesItsSourcesPlacementAndWhileTheSourceLivesItsDrawingState)
{
    struct Case {
        const char* name;
        const char* movie;
        int32_t depth;
        bool named;
        // What the duplicate takes after the placement: the drawing and the scale-9 grid,
        // the blend mode and the cached surface (SWF 9 and later).
        bool takesDrawing;
        bool takesSurface;
    };
    const Case cases[] = {
        {"onto the occupant's depth", TARMO_CLIP_COPIES_MOVIE, 5, true, true, true},
        {"without a name", TARMO_CLIP_COPIES_MOVIE, 7, false, true, true},
        // The removal at the new depth takes the source itself, in the placement.
        {"onto the source's own depth", TARMO_CLIP_COPIES_MOVIE, 1, true, false, false},
        {"in a SWF 8 movie", TARMO_CLIP_COPIES_8_MOVIE, 7, true, true, false},
    };
    for (const Case& c : cases) {
        ScriptPlayer* const movie = run(c.movie);
        SObject* const root = rootOf(movie);
        SObject* const source = childAt(root, 1);
        const render::MATRIX matrix = source->matrix;
        const ScriptAtom copyName = c.named ? name("copy") : ScriptAtom();
        SObject* const copy = player().duplicateMovieClip(timelineOf(source), copyName, c.depth, nullptr);
        ASSERT_NE(copy, nullptr) << c.name;
        EXPECT_EQ(childAt(root, c.depth), copy) << c.name << ": whatever was at the depth is gone";
        EXPECT_EQ(copy->character, movie->findCharacter(kClipId)) << c.name;
        EXPECT_EQ(copy->matrix.tx, matrix.tx) << c.name;
        EXPECT_EQ(copy->matrix.ty, matrix.ty) << c.name;
        EXPECT_TRUE(copy->flags & kNodeScriptPlaced) << c.name;
        EXPECT_EQ(bool(copy->flags & kNodeAutoNamed), !c.named) << c.name;
        if (c.named) {
            EXPECT_EQ(copy->name, copyName) << c.name;
        }
        EXPECT_NE(timelineOf(copy), nullptr) << c.name;
        EXPECT_EQ(render::rectIsEmpty(copy->attr().scale9Grid), !c.takesDrawing) << c.name;
        ASSERT_EQ(copy->graphics() != nullptr, c.takesDrawing) << c.name;
        if (c.takesDrawing) {
            EXPECT_EQ(copy->attr().scale9Grid.xmax, kGrid.xmax) << c.name;
            EXPECT_EQ(copy->graphics()->commandCount(), 5u) << c.name;
            EXPECT_EQ(copy->graphics()->owner(), copy) << c.name;
        }
        EXPECT_EQ(copy->attr().blendMode, c.takesSurface ? kMultiply : kNormal) << c.name;
        ASSERT_EQ(copy->attr().cacheSurface != nullptr, c.takesSurface) << c.name;
        if (c.takesSurface) {
            EXPECT_TRUE(hasTheFilter(copy)) << c.name;
            EXPECT_EQ(copy->attr().cacheSurface->settings.flags, coreplayer::Surface::kCacheAsBitmap | coreplayer::Surface::kFiltersPresent)
                << c.name;
        }
    }
}

TEST_F(ClipCopiesTest, ReplaceClipRemovesWhatMatchesOrLeavesAnEmptyClipWithTheOldOnesProperties)
{
    struct Case {
        const char* name;
        const char* movie;
        // The clip named: the source at depth 1, or "inner", a clip of another sprite at
        // depth 1 of the occupant.
        bool inner;
        bool replace;
        bool matchCharacter;
        bool removed;
    };
    const Case cases[] = {
        {"remove what is at the clip's depth", TARMO_CLIP_COPIES_MOVIE, true, false, false, true},
        {"remove only a node of the clip's character", TARMO_CLIP_COPIES_MOVIE, true, false, true, false},
        {"the clip's own node matches its character", TARMO_CLIP_COPIES_MOVIE, false, false, true, true},
        {"replace", TARMO_CLIP_COPIES_MOVIE, false, true, false, true},
        {"replace in a SWF 8 movie", TARMO_CLIP_COPIES_8_MOVIE, false, true, true, true},
    };
    for (const Case& c : cases) {
        ScriptPlayer* const movie = run(c.movie);
        SObject* const root = rootOf(movie);
        SObject* const source = childAt(root, 1);
        SObject* const clip = c.inner ? childAt(childAt(root, 5), 1) : source;
        ASSERT_NE(clip, nullptr) << c.name;
        const render::MATRIX matrix = source->matrix;
        const SRECT bounds = source->character->bounds;
        SObject* const answer = movie->replaceClip(timelineOf(clip), c.replace, c.matchCharacter);
        SObject* const now = childAt(root, 1);
        if (!c.replace) {
            EXPECT_EQ(answer, nullptr) << c.name;
            EXPECT_EQ(now == nullptr, c.removed) << c.name;
            continue;
        }
        ASSERT_NE(answer, nullptr) << c.name;
        EXPECT_EQ(now, answer) << c.name;
        ASSERT_NE(answer->character, nullptr) << c.name;
        EXPECT_EQ(answer->character->id, kReplacementId) << c.name;
        EXPECT_EQ(answer->character->type, CharacterType::Sprite) << c.name;
        EXPECT_EQ(answer->character->bounds.xmax, bounds.xmax) << c.name;
        EXPECT_TRUE(answer->flags & kNodeOwnsCharacter) << c.name;
        EXPECT_EQ(answer->name, name("source")) << c.name;
        EXPECT_EQ(answer->matrix.tx, matrix.tx) << c.name;
        EXPECT_EQ(answer->firstChild.value(), nullptr) << c.name << ": the replacement is empty";
        // From SWF 9 it is placed with the old clip's filters (which, before SWF 11, are the
        // placement's only surface setting).
        EXPECT_EQ(hasTheFilter(answer), movie->swfVersion >= 9) << c.name;
        // It plays on without tags of its own.
        timelineOf(answer)->advanceTimelines(1);
        EXPECT_EQ(answer->firstChild.value(), nullptr) << c.name;
    }
}

TEST_F(ClipCopiesTest, ADuplicateAndAReplacementArePlacedWithTheClipActionsOfTheOldClip)
{
    ScriptPlayer* const movie = run(TARMO_CLIP_COPIES_MOVIE);
    ScriptThread* const acting = timelineOf(childAt(rootOf(movie), 3));
    ASSERT_NE(acting, nullptr);
    const BehaviorList* const behaviors = acting->behaviorList();
    ASSERT_NE(behaviors, nullptr);
    ASSERT_NE(behaviors->clipActions, nullptr);
    EXPECT_EQ(behaviors->clipActionsLength, 19);

    SObject* const copy = player().duplicateMovieClip(acting, name("copy"), 7, nullptr);
    ASSERT_NE(copy, nullptr);
    const BehaviorList* const copied = timelineOf(copy)->behaviorList();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->clipActions, behaviors->clipActions);
    EXPECT_EQ(copied->clipActionsPosition, behaviors->clipActionsPosition);

    const uint8_t* const actions = behaviors->clipActions;
    SObject* const replacement = movie->replaceClip(acting, true, false);
    ASSERT_NE(replacement, nullptr);
    const BehaviorList* const kept = timelineOf(replacement)->behaviorList();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->clipActions, actions);

    // A clip placed without clip actions has none to give.
    SObject* const plain = player().duplicateMovieClip(timelineOf(childAt(rootOf(movie), 1)), name("plain"), 8, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(timelineOf(plain)->behaviorList(), nullptr);
}

TEST_F(ClipCopiesTest, ADuplicateOfAClipWhoseNodeOwnsItsRecordShowsACopyOfItsOwn)
{
    ScriptPlayer* const movie = run(TARMO_CLIP_COPIES_MOVIE);
    SObject* const replacement = movie->replaceClip(timelineOf(childAt(rootOf(movie), 1)), true, false);
    ASSERT_NE(replacement, nullptr);
    SObject* const copy = player().duplicateMovieClip(timelineOf(replacement), name("copy"), 9, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->character, replacement->character);
    EXPECT_EQ(copy->character->id, kReplacementId);
    EXPECT_TRUE(copy->flags & kNodeOwnsCharacter);
    // Each record goes with its node.
    EXPECT_TRUE(movie->replaceClip(timelineOf(replacement), false, false) == nullptr);
    EXPECT_EQ(childAt(rootOf(movie), 1), nullptr);
    EXPECT_EQ(childAt(rootOf(movie), 9), copy);
}

TEST_F(ClipCopiesTest, ThePlayerDuplicatesNoMainTimelineAndNoDepthAboveTheLastClipDepth)
{
    ScriptPlayer* const movie = run(TARMO_CLIP_COPIES_MOVIE);
    ScriptThread* const source = timelineOf(childAt(rootOf(movie), 1));
    EXPECT_EQ(player().duplicateMovieClip(movie, name("copy"), 3, nullptr), nullptr);
    EXPECT_EQ(player().duplicateMovieClip(source, name("copy"), ScriptPlayer::kMaxClipDepth + 1, nullptr), nullptr);
    EXPECT_EQ(childAt(rootOf(movie), ScriptPlayer::kMaxClipDepth + 1), nullptr);
    SObject* const deepest = player().duplicateMovieClip(source, name("copy"), ScriptPlayer::kMaxClipDepth, nullptr);
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->depth, ScriptPlayer::kMaxClipDepth);
}

} // namespace
} // namespace vello
