// The display list's focus over hand-built nodes: the older engine's "Selection" broadcast
// of a move between two lists, and the text focus moving a field's highlight, the focus
// target and the view's soft-keyboard flag.
#include "player/display/DisplayList.h"
#include "player/display/tests/FlagsOnlyEngine.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/host/View.h"

#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello {
namespace {

// A player that keeps the older engine's broadcasts it is asked for.
struct BroadcastingPlayer : CorePlayer {
    using CorePlayer::CorePlayer;
    bool broadcastToGlobals(const char* path, const char* event, const ScriptAtom*, int32_t argc, bool,
                            bool sameDomain, const void* filter) override
    {
        broadcasts.push_back({std::string(path) + "." + event, argc, sameDomain, filter});
        return true;
    }
    struct Broadcast {
        std::string what;
        int32_t argc;
        bool sameDomain;
        const void* filter;
        bool operator==(const Broadcast&) const = default;
    };
    std::vector<Broadcast> broadcasts;
};

class FocusTest : public test::PlayerDisplayTest<BroadcastingPlayer> {
protected:
    FocusTest()
    {
        for (DisplayList*& list : lists) {
            list = DisplayList::create(nullptr, gc());
            list->player = &player();
        }
    }
    ~FocusTest() override
    {
        for (DisplayList* list : lists)
            delete list;
    }

    // A node of `type` under the root of `list`.
    SObject* placed(DisplayList* list, CharacterType type)
    {
        SObject* const node = typed(type);
        render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
        list->addChild(node, list->root.value(), 0, false);
        return node;
    }
    // An edit text under the root of `list` whose field spans `bounds` (twips).
    test::FlagsOnlyEngine* field(DisplayList* list, SObject** node, const render::SRECT& bounds)
    {
        *node = placed(list, CharacterType::EditText);
        auto* const engine =
            new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) test::FlagsOnlyEngine();
        engine->m_bounds = bounds;
        (*node)->setTextEditor(engine);
        return engine;
    }

    DisplayList* lists[2] = {};
    Gelmo::GCRoot listsRoot{gc(), lists, sizeof lists};
};

using Broadcast = BroadcastingPlayer::Broadcast;

TEST_F(FocusTest, AMoveToAnotherListsNodeBroadcastsWithEachListAsTheFilter)
{
    SObject* const leaving = placed(lists[0], CharacterType::Sprite);
    SObject* const arriving = placed(lists[1], CharacterType::Sprite);
    lists[0]->setFocus(leaving);
    EXPECT_EQ(player().broadcasts, (std::vector<Broadcast>{{"Selection.onSetFocus", 2, false, nullptr}}))
        << "no old node: no list to filter by";
    player().broadcasts.clear();
    lists[0]->setFocus(arriving);
    EXPECT_EQ(player().broadcasts, (std::vector<Broadcast>{{"Selection.onSetFocus", 2, true, lists[0]},
                                                            {"Selection.onSetFocus", 2, true, lists[1]}}));
    player().broadcasts.clear();
    lists[0]->setFocus(arriving);
    EXPECT_TRUE(player().broadcasts.empty()) << "the focused node again";
}

TEST_F(FocusTest, TheTextFocusMovesTheHighlightTheTargetAndTheSoftKeyboardFlag)
{
    coreplayer::View view(&player(), lists[0]);
    lists[0]->setView(&view);
    SObject* first = nullptr;
    SObject* second = nullptr;
    test::FlagsOnlyEngine* const one = field(lists[0], &first, {0, 2000, 0, 400});
    test::FlagsOnlyEngine* const two = field(lists[0], &second, {0, 4000, 1000, 1400});
    two->m_editFlags = test::FlagsOnlyEngine::kReadOnly;

    EXPECT_TRUE(lists[0]->setTextFocus(first, false));
    EXPECT_TRUE(one->highlighted);
    EXPECT_EQ(lists[0]->focusRectOwner.value(), first);
    EXPECT_EQ(lists[0]->focusTargetRect.xmax, 2000) << "the field's bounds";
    EXPECT_EQ(view.softKeyboardFlag(), 1) << "an editable field wants the keyboard";
    EXPECT_EQ(lists[0]->scriptFocusNode(), nullptr) << "without notice the script focus stays";
    EXPECT_FALSE(lists[0]->setTextFocus(first, true)) << "the same field again";

    EXPECT_TRUE(lists[0]->setTextFocus(second, true));
    EXPECT_FALSE(one->highlighted);
    EXPECT_TRUE(two->highlighted);
    EXPECT_EQ(lists[0]->scriptFocusNode(), second);
    EXPECT_EQ(view.softKeyboardFlag(), 0) << "a locked field does not";

    EXPECT_TRUE(lists[0]->setTextFocus(nullptr, false));
    EXPECT_FALSE(two->highlighted);
    EXPECT_EQ(view.textInputRequest(), 0);
    EXPECT_EQ(lists[0]->focusRectOwner.value(), nullptr);
    EXPECT_TRUE(render::rectIsEmpty(lists[0]->focusTargetRect));
    for (SObject* node : {first, second})
        node->setTextEditor(nullptr);
    lists[0]->setView(nullptr);
}

} // namespace
} // namespace vello
