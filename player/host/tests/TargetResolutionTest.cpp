// Target paths resolved over a hand-built tree: the display list's top, level 0 holding
// a/b, c and a clip named "_root", level 2 holding d, each clip on a timeline of its own;
// a's member m holds the clip c. Then the timeline finder.
#include "player/display/tests/DisplayTestFixture.h"

#include "player/display/ActionContext.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <map>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace vello::test {
namespace {

class TargetResolutionTest : public DisplayTest {
protected:
    TargetResolutionTest()
    {
        top = typed(CharacterType::Reserved98);
        level0 = level(0);
        level2 = level(2);
        nodes["a"] = clip(level0, "a");
        nodes["b"] = clip(nodes["a"], "b");
        nodes["c"] = clip(level0, "c");
        nodes["_root"] = clip(level0, "_root");
        nodes["d"] = clip(level2, "d");
        nodes["long"] = clip(level0, std::string(127, 'x').c_str());
        nodes["y"] = clip(nodes["long"], "y");
        nodes["level0"] = level0;
        nodes["level2"] = level2;
        ScriptAtom c;
        c.setWord(uintptr_t(player().clipObjectOf(nodes["c"])) | ScriptAtom::kObject);
        player().clipObjectOf(nodes["a"])->setMember(name("m"), c);
    }
    ~TargetResolutionTest() override
    {
        for (ScriptThread& timeline : timelines)
            static_cast<SObject*>(timeline.rootObject)->timeline = nullptr;
        player().m_rootMovie = nullptr;
        player().loading().m_movieList = nullptr;
    }

    SObject* level(int32_t number)
    {
        SObject* root = typed(CharacterType::Reserved98);
        root->depth = number;
        adopt(top, root);
        auto* movie = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player());
        movie->depth = number;
        movie->swfVersion = 8;
        movie->rootObject = root;
        root->timeline = movie;
        movies.push_back(movie);
        movie->nextMovie = player().loading().m_movieList;
        player().loading().m_movieList = movie;
        if (number == 0)
            player().m_rootMovie = movie;
        return root;
    }
    SObject* clip(SObject* parent, const char* label)
    {
        SObject* node = typed(CharacterType::Sprite);
        player().scriptNames().makeName(node->name, label);
        adopt(parent, node);
        ScriptThread& timeline = timelines.emplace_back();
        timeline.rootObject = node;
        node->timeline = &timeline;
        return node;
    }
    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }
    // The label of the node `path` names from `base`, "null" for none.
    std::string resolve(const char* base, const std::string& path, uint16_t flags = 0)
    {
        ScriptObject* found = player().scriptPaths().resolveTargetPath(player().clipObjectOf(nodes[base]), path.c_str(),
                                                                       flags, nullptr);
        SObject* node = found ? found->getDisplayObject() : nullptr;
        for (const auto& [label, known] : nodes) {
            if (known == node)
                return label;
        }
        return node ? "?" : "null";
    }
    // Runs `body` with the rules of SWF `version` code (4: the old path syntax).
    template <class Body>
    void asCode(int version, Body body)
    {
        auto* context = new (gc()) ActionContext(player());
        context->swfVersion = uint8_t(version);
        context->m_pathSyntax = version <= 4;
        player().pushActionContext(context);
        movies[0]->swfVersion = version;
        player().security().m_activeScriptPlayer = movies[0];
        body();
        player().security().m_activeScriptPlayer = nullptr;
        movies[0]->swfVersion = 8;
        player().popActionContext();
    }

    SObject* top;
    SObject* level0;
    SObject* level2;
    std::map<std::string, SObject*> nodes;
    std::vector<ScriptPlayer*> movies;
    std::deque<ScriptThread> timelines;
};

TEST_F(TargetResolutionTest, PathsNameClipsLevelsAndMembers)
{
    struct Case {
        const char* what;
        const char* base;
        std::string path;
        int version;
        uint16_t flags;
        const char* expected;
    } cases[] = {
        {"a level", "b", "_level0", 8, 0, "level0"},
        {"the level prefix's other spelling", "b", "_vello0", 8, 0, "level0"},
        {"another level and a clip in it", "a", "_level2.d", 8, 0, "d"},
        {"a level in capitals under SWF 7 rules", "b", "_LEVEL0", 7, 0, "null"},
        {"a level in capitals under SWF 6 rules", "b", "_LEVEL0", 6, 0, "level0"},
        {"a missing level", "b", "_level5", 8, 0, "null"},
        {"a level reserved for the player's interface", "b", "_level2130706429", 8, 0, "null"},
        {"the root alone", "b", "/", 8, 0, "level0"},
        {"slash syntax", "b", "/a/b", 8, 0, "b"},
        {"the parent in slash syntax", "b", "../../c", 8, 0, "c"},
        {"_root", "b", "_root.c", 8, 0, "c"},
        {"_root in SWF 4 code is a name", "a", "_root", 4, 0, "null"},
        {"_root in SWF 4 code names a child", "level0", "_root", 4, 0, "_root"},
        {"dots in SWF 4 code are characters", "level0", "a.b", 4, 0, "null"},
        {"dot syntax", "level0", "a.b", 8, 0, "b"},
        {"through a member that holds a clip", "level0", "a.m", 8, 0, "c"},
        {"a member refused by the clips-only flag", "level0", "a.m", 8, 2, "null"},
        {"a colon separates", "level0", "a:b", 8, 0, "b"},
        {"a colon is a character with flag 0", "level0", "a:b", 8, 1, "null"},
        {"a leading colon is skipped", "level0", ":a", 8, 0, "a"},
        {"a 128-byte segment ends after 127", "level0", std::string(127, 'x') + "y", 8, 0, "y"},
        {"_parent", "b", "_parent._parent", 8, 0, "level0"},
        {"_parent above the root", "level0", "_parent", 8, 0, "null"},
        {"a name of nothing", "level0", "nothing", 8, 0, "null"},
        {"an empty path", "level0", "", 8, 0, "null"},
    };
    for (const Case& c : cases) {
        std::string found;
        asCode(c.version, [&] { found = resolve(c.base, c.path, c.flags); });
        EXPECT_EQ(found, c.expected) << c.what << ": " << c.path.substr(0, 40);
    }
}

TEST_F(TargetResolutionTest, LevelsAndRootsFollowTheSecurityRules)
{
    SecurityContext* context = newTestContext(player(), "http://movie.example/m.swf", 8);
    context->setLevelBar(true);
    player().security().m_executingContext = context;
    EXPECT_EQ(resolve("b", "_level0"), "null") << "code with the level bar reaches no level";
    player().security().m_executingContext = nullptr;

    // A clip that locks its root ends the walk, unless the player passes locks over.
    nodes["a"]->flags |= kNodeLockRoot;
    nodes["a"]->character->movie = movies[0];
    movies[0]->swfVersion = 7;
    EXPECT_EQ(resolve("b", "_root"), "a");
    EXPECT_EQ(resolve("b", "/"), "a");
    player().scriptRun().m_lockRoot = true;
    EXPECT_EQ(resolve("b", "_root"), "level0");
    player().scriptRun().m_lockRoot = false;
    movies[0]->swfVersion = 6;
    level0->character->movie = movies[0];
    nodes["b"]->character->movie = movies[0];
    EXPECT_EQ(resolve("b", "_root"), "level0") << "below SWF 7 no lock holds";
    for (SObject* node : {level0, nodes["a"], nodes["b"]})
        node->character->movie = nullptr;
}

TEST_F(TargetResolutionTest, TheTimelineFinderStartsAtTheRequestersRoot)
{
    ScriptThread* found = player().scriptPaths().findTargetThread(nullptr, "a/b", nullptr);
    EXPECT_EQ(found, nodes["b"]->timeline.value()) << "the root movie's clip without a requester";
    EXPECT_EQ(player().scriptPaths().findTargetThread(nodes["a"], "b", nullptr), nodes["b"]->timeline.value());
    EXPECT_EQ(player().scriptPaths().findTargetThread(nodes["a"], "", nullptr), nullptr);
    ScriptThread* swf4 = nullptr;
    asCode(4, [&] { swf4 = player().scriptPaths().findTargetThread(nodes["level0"], "a:b", nullptr); });
    EXPECT_EQ(swf4, nullptr) << "SWF 4 code reads the colon as a character";
    EXPECT_EQ(player().scriptPaths().findAccessibleTargetThread(player().clipObjectOf(nodes["a"]), "b", 0, nullptr),
              nodes["b"]->timeline.value());
}

} // namespace
} // namespace vello::test
