// A clip's target path in both syntaxes over a hand-built tree of levels and named clips,
// the absolute variable path of a relative one, and the clearing of a subtree's
// variables and cached paths.
#include "player/display/tests/DisplayTestFixture.h"

#include "player/core/CString.h"
#include "player/core/VelloString.h"
#include "player/objects/ScriptObject.h"
#include <algorithm>

#include <gtest/gtest.h>

#include <string>

namespace vello::test {
namespace {

class TargetPathsTest : public DisplayTest {
protected:
    TargetPathsTest()
    {
        top = typed(CharacterType::Reserved98);
        level0 = level(0);
    }

    SObject* level(int32_t number)
    {
        SObject* root = typed(CharacterType::Reserved98);
        root->depth = number;
        adopt(top, root);
        return root;
    }
    SObject* clip(SObject* parent, const char* name)
    {
        SObject* node = typed(CharacterType::Sprite);
        player().scriptNames().makeName(node->name, name);
        adopt(parent, node);
        return node;
    }
    std::string path(SObject* node, char separator, bool uncached = false)
    {
        VelloString out;
        EXPECT_TRUE(player().getNodeTargetPath(out, node, separator, uncached));
        return out.c_str();
    }
    ScriptObject* objectOf(SObject* node) { return player().clipObjectOf(node); }
    std::string normalized(ScriptObject* context, const char* relative)
    {
        char* text = player().normalizeTargetPath(context, relative);
        std::string result = text ? text : "(null)";
        freeCString(text);
        return result;
    }

    SObject* top;
    SObject* level0;
};

TEST_F(TargetPathsTest, ClipsAndLevelRootsNameThemselvesInBothSyntaxes)
{
    SObject* menu = clip(level0, "menu");
    SObject* button = clip(menu, "button");
    SObject* level2 = level(2);
    SObject* item = clip(level2, "item");
    struct Case {
        SObject* node;
        const char* slash;
        const char* dot;
    } cases[] = {
        {button, "/menu/button", "_level0.menu.button"},
        {level0, "/", "_level0"},
        {level2, "_level2", "_level2"},
        {item, "_level2/item", "_level2.item"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(path(c.node, '/'), c.slash);
        EXPECT_EQ(path(c.node, '.'), c.dot);
    }
    EXPECT_STREQ(button->targetPathCache[0], "/menu/button") << "kept by the node";
    player().scriptNames().makeName(button->name, "renamed");
    EXPECT_EQ(path(button, '/'), "/menu/button") << "the cached text answers";
    EXPECT_EQ(path(button, '/', true), "/menu/renamed");

    VelloString out;
    EXPECT_TRUE(player().getTargetPath(out, objectOf(menu), '.', false));
    EXPECT_STREQ(out.c_str(), "_level0.menu");
    EXPECT_TRUE(player().getTargetPath(out, nullptr, '/', false));
    EXPECT_STREQ(out.c_str(), "/");
}

TEST_F(TargetPathsTest, ADeepPathKeepsTheInnermost256Names)
{
    SObject* at = level0;
    for (int i = 0; i < 300; ++i)
        at = clip(at, ("c" + std::to_string(i)).c_str());
    const std::string slash = path(at, '/');
    EXPECT_EQ(slash.rfind("/c44/c45/", 0), 0u) << slash.substr(0, 40);
    EXPECT_EQ(slash.substr(slash.size() - 5), "/c299");
    EXPECT_EQ(std::count(slash.begin(), slash.end(), '/'), 256);
}

TEST_F(TargetPathsTest, RelativePathsBecomeAbsoluteVariablePaths)
{
    SObject* menu = clip(level0, "menu");
    SObject* level2 = level(2);
    struct Case {
        ScriptObject* context;
        const char* path;
        const char* expected;
    } cases[] = {
        {objectOf(menu), "../x/y", "_level0/x:y"},
        {objectOf(menu), "a.b", "_level0/menu/a:b"},
        {objectOf(menu), "sub:v", "_level0/menu/sub:v"},
        {objectOf(menu), "/top:v", "_level0/top:v"},
        {objectOf(menu), "_root.v", "_level0:v"},
        {objectOf(menu), "_parent.v", "_level0:v"},
        {objectOf(menu), "_level3/a:v", "_level3/a:v"},
        {objectOf(menu), "_global.v", "_global:v"},
        {objectOf(level2), "v", "_level2:v"},
        {nullptr, "v", "_level0:v"},
        {nullptr, "", "_level0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normalized(c.context, c.path), c.expected) << c.path;

    const std::string longName(300, 'n');
    EXPECT_EQ(normalized(nullptr, longName.c_str()), "_level0:" + longName.substr(0, 127))
        << "a name is cut at 127 characters";
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "/d";
    const std::string deep = normalized(nullptr, many.c_str());
    EXPECT_EQ(std::count(deep.begin(), deep.end(), 'd'), 256) << "at most 256 names are kept";
}

TEST_F(TargetPathsTest, ClearingASubtreeDeletesItsVariablesAndCachedPaths)
{
    SObject* menu = clip(level0, "menu");
    SObject* button = clip(menu, "button");
    ScriptObject* menuObject = objectOf(menu);
    ScriptObject* buttonObject = objectOf(button);
    ScriptAtom name, value;
    player().scriptNames().makeName(name, "score");
    value.setInt(7, player());
    menuObject->setMember(name, value);
    buttonObject->setMember(name, value);
    path(button, '/');
    path(button, '.');

    player().clearClipVariables(menu);
    EXPECT_EQ(menuObject->findMember(name), nullptr);
    EXPECT_EQ(buttonObject->findMember(name), nullptr);
    EXPECT_EQ(button->targetPathCache[0], nullptr);
    EXPECT_EQ(button->targetPathCache[1], nullptr);
}

} // namespace
} // namespace vello::test
