// A clip bound to a node whose timeline reads tags we lay out by hand: the scene lookups
// over a table of scenes (index and start frame), and the FrameLabel scan of a timeline
// without scene data (each label with the 1-based frame it lies in, the reader left where
// it stood, also when a malformed tag ends the scan and marks the movie).
#include "api/display/MovieClipObject.h"
#include "testsupport/PlayerApiTest.h"

#include "player/movie/ScriptPlayer.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class MovieClipObjectTest : public PlayerApiTest {
protected:
    MovieClipObjectTest()
    {
        node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        clip = dynamic_cast<MovieClipObject*>(construct(pg::cid::MovieClip));
        if (clip) {
            node->setTimeline(movie);
            clip->bindNode(node);
        }
    }
    ~MovieClipObjectTest() override
    {
        // The scene table below is the test's, not the collector's.
        movie->sceneData = {};
        node->setTimeline(nullptr);
    }
    void tags(std::vector<uint8_t> bytes)
    {
        data = std::move(bytes);
        movie->attach(data.data(), 0, int32_t(data.size()), data.size());
        movie->startPos = 0;
        movie->scriptLen = int32_t(data.size());
    }
    void scenes(std::vector<uint32_t> offsets)
    {
        table.clear();
        for (uint32_t offset : offsets)
            table.push_back({offset, nullptr, 10});
        movie->sceneData.scenes = table.data();
        movie->sceneData.sceneCount = uint32_t(table.size());
    }
    std::string labels()
    {
        ArrayObject* list = clip->buildFrameLabels(movie);
        std::string line;
        for (uint32_t i = 0; i < list->getLength(); ++i) {
            const Atom label = list->getUintProperty(i);
            Utf8StringHolder name(core.atomToString(toplevel->getPublicProperty(label, str("name"))));
            line += (i ? " " : "") + std::string(name.c_str()) + "@"
                    + std::to_string(AvmCore::toInt32(toplevel->getPublicProperty(label, str("frame"))));
        }
        return line;
    }

    vello::SObject* node = nullptr;
    MovieClipObject* clip = nullptr;
    std::vector<uint8_t> data;
    std::vector<vello::SceneEntry> table;
};

constexpr uint8_t kShowFrame[] = {0x40, 0x00};
// FrameLabel with the text "a" or "b" and its NUL; one without its NUL, cut by the tag.
constexpr uint8_t kLabelA[] = {0xc2, 0x0a, 'a', 0};
constexpr uint8_t kLabelB[] = {0xc2, 0x0a, 'b', 0};
constexpr uint8_t kLabelUnended[] = {0xc2, 0x0a, 'c', 'd'};
// A long header whose length has its top bit set.
constexpr uint8_t kMalformed[] = {0xff, 0x0f, 0x00, 0x00, 0x00, 0x80};

template <size_t... N>
std::vector<uint8_t> join(const uint8_t (&... parts)[N])
{
    std::vector<uint8_t> bytes;
    (bytes.insert(bytes.end(), parts, parts + N), ...);
    return bytes;
}

TEST_F(MovieClipObjectTest, TheSceneIndexIsTheLastSceneStartedAtOrBeforeTheCurrentFrame)
{
    ASSERT_NE(clip, nullptr);
    struct Case {
        std::vector<uint32_t> offsets;
        int32_t frame;
        int32_t index;
        int32_t start;
    };
    const Case cases[] = {
        {{0, 10, 20}, 9, 0, 0}, {{0, 10, 20}, 10, 1, 10}, {{0, 10, 20}, 25, 2, 20},
        {{5, 10}, 2, 0, 5},     {{0}, 40, 0, 0},          {{}, 7, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.offsets.empty())
            movie->sceneData = {};
        else
            scenes(c.offsets);
        movie->curFrame = c.frame;
        EXPECT_EQ(clip->currentSceneIndex(), c.index) << c.frame;
        EXPECT_EQ(clip->currentSceneStartFrame(), c.start) << c.frame;
    }
}

TEST_F(MovieClipObjectTest, TheLabelScanNumbersEachLabelByItsFrameAndLeavesTheReaderWhereItWas)
{
    ASSERT_NE(clip, nullptr);
    tags(join(kLabelA, kShowFrame, kShowFrame, kLabelB, kShowFrame, kLabelUnended));
    movie->setPos(6);
    EXPECT_EQ(labels(), "a@1 b@3 cd@4");
    EXPECT_EQ(movie->pos(), 6);
    EXPECT_FALSE(player.invalidData());

    tags(join(kShowFrame, kShowFrame));
    EXPECT_EQ(labels(), "");

    tags(join(kLabelA, kShowFrame, kMalformed, kLabelB));
    movie->setPos(2);
    EXPECT_EQ(labels(), "a@1");
    EXPECT_EQ(movie->pos(), 2);
    EXPECT_TRUE(player.invalidData()) << "a malformed tag marks the movie";
}

// A sprite's scan ends with its body: the tags of the movie after it are not its own.
TEST_F(MovieClipObjectTest, ASpritesLabelScanStaysInItsBody)
{
    ASSERT_NE(clip, nullptr);
    constexpr uint8_t kEnd[] = {0x00, 0x00};
    // The body: label a, a frame, label b, End; then the movie's label a and a frame.
    tags(join(kShowFrame, kLabelA, kShowFrame, kLabelB, kEnd, kLabelA, kShowFrame));
    auto* sprite = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptThread();
    sprite->player = movie;
    const int32_t start = 2;
    const int32_t body = 4 + 2 + 4 + 2;
    sprite->attachShared(movie->buffer(), start, start + body);
    sprite->startPos = start;
    sprite->scriptLen = body;
    sprite->setPos(start + 4);
    ArrayObject* list = clip->buildFrameLabels(sprite);
    EXPECT_EQ(list->getLength(), 2u);
    EXPECT_EQ(sprite->pos(), start + 4);
    EXPECT_EQ(sprite->findLabel("a", 0, true), 0);
    EXPECT_EQ(sprite->frameLabelAt(1), std::string("b"));
    // Cut before its End, the body still ends the scan.
    sprite->scriptLen = body - 2;
    EXPECT_EQ(clip->buildFrameLabels(sprite)->getLength(), 2u);
    EXPECT_EQ(sprite->frameLabelAt(2), nullptr);
}

// Only frames in [0, 2^28) with a function keep a script; a later pair for a frame wins.
TEST_F(MovieClipObjectTest, FrameScriptsAreKeptForFramesInRangeWithAnObject)
{
    ASSERT_NE(clip, nullptr);
    movie->curFrame = 0;
    RecordingFunction* f = function("f");
    RecordingFunction* g = function("g");
    Atom pairs[] = {makeIntAtom(-1), f->atom(), makeIntAtom(MovieClipObject::kFrameScriptFrameLimit), f->atom(),
                    makeIntAtom(3), nullObjectAtom, makeIntAtom(4), makeIntAtom(7), makeIntAtom(0), f->atom(),
                    makeIntAtom(0), g->atom()};
    ASSERT_EQ(asMovie([&] { clip->addFrameScript(pairs, 12); }), nullptr);
    for (int32_t frame : {-1, MovieClipObject::kFrameScriptFrameLimit, 3, 4, 1})
        EXPECT_FALSE(clip->hasFrameScript(frame)) << frame;
    EXPECT_TRUE(clip->hasFrameScriptForCurrentFrame());
    ASSERT_EQ(asMovie([&] { ovrik::TryFrame attempt;
        clip->runFrameScript(0, attempt);
    }), nullptr);
    EXPECT_EQ(calls, std::vector<std::string>{"g"});
    EXPECT_EQ(errorIdOf(asMovie([&] { clip->addFrameScript(pairs, 3); })), 2001);
    // A frame asked about already takes its new script.
    Atom again[] = {makeIntAtom(0), f->atom()};
    ASSERT_EQ(asMovie([&] { clip->addFrameScript(again, 2); }), nullptr);
    ASSERT_EQ(asMovie([&] { ovrik::TryFrame attempt;
        clip->runFrameScript(0, attempt);
    }), nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"g", "f"}));
}

// A node claims a frame script for a frame only while the object it holds has one there:
// through scripts found, replaced by a non-function and registered again, and the node's
// object replaced, bound back and dropped.
TEST_F(MovieClipObjectTest, NodeClaimsAFrameScriptOnlyWhileItsObjectHasOne)
{
    ASSERT_NE(clip, nullptr);
    movie->curFrame = 0;
    auto* other = dynamic_cast<MovieClipObject*>(construct(pg::cid::MovieClip));
    ASSERT_NE(other, nullptr);
    RecordingFunction* f = function("f");
    auto registerAtFrame0 = [&](MovieClipObject* target, Atom script) {
        Atom pair[] = {makeIntAtom(0), script};
        EXPECT_EQ(asMovie([&] { target->addFrameScript(pair, 2); }), nullptr);
    };
    struct Case {
        const char* step;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a script found", [&] { registerAtFrame0(clip, f->atom()); core.executeQueued(); }},
        {"replaced by null", [&] { registerAtFrame0(clip, nullObjectAtom); }},
        {"registered again", [&] { registerAtFrame0(clip, f->atom()); }},
        {"another clip bound to the node", [&] { other->bindNode(node); }},
        {"bound back", [&] { clip->bindNode(node); EXPECT_TRUE(clip->hasFrameScriptForCurrentFrame()); }},
        {"the node's object dropped", [&] { node->setScriptObject(nullptr); }},
    };
    for (const Case& c : cases) {
        c.run();
        const int32_t claimed = node->frameWithScript;
        if (claimed < 0)
            continue;
        auto* holder = dynamic_cast<MovieClipObject*>(DisplayObject::ofNode(node));
        ASSERT_NE(holder, nullptr) << c.step;
        EXPECT_TRUE(holder->hasFrameScript(claimed)) << c.step;
    }
}

// The queued step runs each queued clip's script once, parents before children and
// siblings in list order, whatever order and repeats the clips were queued in; each runs
// in its movie's context, also after the one before it threw.
TEST_F(MovieClipObjectTest, QueuedFrameScriptsRunOnceInDisplayOrderInTheirMoviesContext)
{
    ASSERT_NE(clip, nullptr);
    movie->curFrame = 0;
    // t holds a and b (in that order); a holds a1.
    std::map<std::string, vello::SObject*> nodes;
    auto make = [&](const std::string& name, vello::SObject* parent) {
        auto* made = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        made->setCharacter(nullptr);
        made->setTimeline(movie);
        if (parent) {
            made->parent = parent;
            vello::SObject* last = parent->firstChild.value();
            while (last && last->nextSibling.value())
                last = last->nextSibling.value();
            if (last)
                last->nextSibling = made;
            else
                parent->firstChild = made;
        }
        auto* object = dynamic_cast<MovieClipObject*>(construct(pg::cid::MovieClip));
        object->bindNode(made);
        RecordingFunction* script = function(name.c_str());
        recordings.recordings[script].action = [this, name](Atom) {
            PlayerCodeContext* calling = core.callingCodeContext();
            if (!calling || calling->player() != movie)
                calls.push_back("outside its movie");
            if (name == "t")
                core.throwAtom(makeIntAtom(1));
        };
        Atom pair[] = {makeIntAtom(0), script->atom()};
        EXPECT_EQ(asMovie([&] { object->addFrameScript(pair, 2); }), nullptr);
        nodes[name] = made;
    };
    make("t", nullptr);
    make("a", nodes["t"]);
    make("a1", nodes["a"]);
    make("b", nodes["t"]);
    core.executeQueued();
    struct Case {
        std::vector<std::string> queued;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {{"t", "a", "b"}, {"t", "a", "b"}},
        {{"t", "a", "a1"}, {"t", "a", "a1"}},
        {{"b", "a", "t"}, {"t", "a", "b"}},
        {{"a1", "b", "t", "a", "a1"}, {"t", "a", "a1", "b"}},
        {{"a", "a1", "b"}, {"a", "a1", "b"}},
    };
    for (const Case& c : cases) {
        calls.clear();
        for (const std::string& name : c.queued)
            core.queueFrameWork(nodes[name]);
        core.executeQueued();
        std::string queued;
        for (const std::string& name : c.queued)
            queued += name + " ";
        EXPECT_EQ(calls, c.ran) << queued;
        // The thrown script stopped its clip; the next case plays it again.
        movie->curFrame = 0;
    }
    for (auto& [name, made] : nodes)
        made->setTimeline(nullptr);
}

// A movie's timeline has loaded what its intake counted, never more than its frames and
// nothing before its first; a sprite's timeline lies in its movie's loaded part whole.
TEST_F(MovieClipObjectTest, FramesLoadedIsTheIntakesCountWithinTheTimelinesFrames)
{
    ASSERT_NE(clip, nullptr);
    movie->numFrames = 5;
    struct Case {
        int32_t loaded;
        int32_t seen;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {2, 2}, {5, 5}, {vello::ScriptPlayer::kAllFramesLoaded, 5}};
    for (const Case& c : cases) {
        movie->framesLoaded = c.loaded;
        EXPECT_EQ(clip->get_framesLoaded(), c.seen) << c.loaded;
    }
    auto* sprite = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::ScriptThread();
    sprite->player = movie;
    sprite->numFrames = 3;
    movie->framesLoaded = 1;
    node->setTimeline(sprite);
    EXPECT_EQ(clip->get_framesLoaded(), 3);
    EXPECT_EQ(clip->get_totalFrames(), 3);
    node->setTimeline(nullptr);
    EXPECT_EQ(clip->get_framesLoaded(), 0) << "no timeline";
    node->setTimeline(movie);
}

// Without scene data an unknown label raises 2109 (the label named twice) only where the
// running code's compatibility flags carry the strict-label switch (where the clip then
// goes, frame 1, is the clips movie's to show).
TEST_F(MovieClipObjectTest, AnUnknownLabelWithoutScenesIsAnErrorOnlyUnderStrictLabels)
{
    ASSERT_NE(clip, nullptr);
    tags(join(kLabelA, kShowFrame, kShowFrame, kLabelB, kShowFrame));
    movie->curFrame = 2;
    auto* lenient = new (gc()) CodeContext(libraryEnv, CompatibilityFlags::create(gc(), 0));
    auto* strict = new (gc()) CodeContext(libraryEnv, CompatibilityFlags::create(gc(), CompatibilityFlags::kCurrentLevel));
    ExceptionRecord* thrown = core.callInFrame(strict, [&] { clip->gotoAndStop(stringAtom(str("zz")), nullptr); });
    EXPECT_EQ(errorIdOf(thrown), 2109);
    EXPECT_EQ(movie->curFrame, 2) << "nothing changed";
    EXPECT_EQ(core.callInFrame(lenient, [&] { clip->gotoAndStop(stringAtom(str("zz")), nullptr); }), nullptr);
}

// enabled starts true and a set to its own value changes nothing; trackAsMenu starts
// false and is stored on every set.
TEST_F(MovieClipObjectTest, EnabledChangesOnlyOnADifferentValue)
{
    ASSERT_NE(clip, nullptr);
    core.standInCalls().clear();
    EXPECT_TRUE(clip->get_enabled());
    clip->set_enabled(true);
    EXPECT_TRUE(core.standInCalls().empty());
    clip->set_enabled(false);
    EXPECT_FALSE(clip->get_enabled());
    EXPECT_EQ(core.standInCalls().size(), 1u);
    EXPECT_FALSE(clip->get_trackAsMenu());
    clip->set_trackAsMenu(false);
    clip->set_trackAsMenu(true);
    EXPECT_TRUE(clip->get_trackAsMenu());
    EXPECT_EQ(core.standInCalls().size(), 3u);
}

// Script may make its own Scene and FrameLabel: the getters give back what was passed, and
// a Scene's labels are its Array itself.
TEST_F(MovieClipObjectTest, SceneAndFrameLabelKeepWhatTheyAreMadeWith)
{
    ScriptObject* label = nullptr;
    ASSERT_EQ(asMovie([&] {
                  label = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::FrameLabel), "si", "start", 4);
              }),
              nullptr);
    ASSERT_NE(label, nullptr);
    auto text = [&](Atom object, const char* name) {
        Utf8StringHolder holder(core.atomToString(toplevel->getPublicProperty(object, str(name))));
        return std::string(holder.c_str() ? holder.c_str() : "");
    };
    EXPECT_EQ(text(label->atom(), "name"), "start");
    EXPECT_EQ(toplevel->getPublicProperty(label->atom(), str("frame")), makeIntAtom(4));
    ArrayObject* labels = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    ScriptObject* scene = nullptr;
    ASSERT_EQ(asMovie([&] {
                  scene = toplevel->constructObject(toplevel->getPlayerClass(pg::cid::Scene), "sai", "intro",
                                                    labels->atom(), 3);
              }),
              nullptr);
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(text(scene->atom(), "name"), "intro");
    EXPECT_EQ(toplevel->getPublicProperty(scene->atom(), str("numFrames")), makeIntAtom(3));
    EXPECT_EQ(toplevel->getPublicProperty(scene->atom(), str("labels")), labels->atom());
    const Atom value = label->atom();
    labels->push(&value, 1);
    const Atom kept = toplevel->getPublicProperty(scene->atom(), str("labels"));
    EXPECT_EQ(atomPtr<ArrayObject>(kept)->getLength(), 1u);
}

} // namespace
} // namespace ovrik::test
