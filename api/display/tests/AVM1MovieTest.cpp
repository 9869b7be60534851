// AVM1Movie, the display object of an older-engine movie: made by the player for the
// movie's root node, refused to script `new` (2012), answering that no channel joins the
// engines (`call` and `addCallback` raise 2014); and the player core's list of such
// objects, consistent whatever order they leave it in and after the core has gone.
#include "testsupport/PlayerApiTest.h"

#include "api/display/AVM1MovieObject.h"
#include "player/display/SObject.h"
#include "player/script3/Avm1MovieList.h"

#include <array>
#include <vector>

namespace ovrik::test {
namespace {

class AVM1MovieTest : public PlayerApiTest {
protected:
    vello::SObject* rootNode()
    {
        auto* node = new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
        node->setCharacter(nullptr);
        return node;
    }
    AVM1MovieObject* movieFor(vello::SObject* node)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = AVM1MovieClass::createForNode(toplevel, node); }), nullptr);
        return dynamic_cast<AVM1MovieObject*>(made);
    }
    // The core's list, head first.
    std::vector<Avm1MovieLink*> list()
    {
        std::vector<Avm1MovieLink*> out;
        for (Avm1MovieLink* link = core.avm1MovieList().value(); link; link = link->nextMovie())
            out.push_back(link);
        return out;
    }
};

// A stand-in member of the list, for orders of destruction the collector does not
// choose.
class Link final : public Avm1MovieLink {
public:
    void detachNode() override { ++detached; }
    const void* collectedItem() const override { return this; }
    int detached = 0;
};

TEST_F(AVM1MovieTest, TheRootOfAnOlderMovieGetsAnObjectWithoutInterop)
{
    vello::SObject* const root = rootNode();
    AVM1MovieObject* const movie = movieFor(root);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->node(), root);
    EXPECT_FALSE(movie->get__interopAvailable());
    EXPECT_EQ(list().front(), static_cast<Avm1MovieLink*>(movie));
    EXPECT_EQ(core.nodeWaitingFor(movie), nullptr);

    // The calls between the engines are refused; the two natives do nothing.
    EXPECT_EQ(errorIdOf(asMovie([&] { callMethod(pg::mid::AVM1Movie_call, movie, {stringAtom(str("f"))}); })), 2014);
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  callMethod(pg::mid::AVM1Movie_addCallback, movie, {stringAtom(str("f")), nullObjectAtom});
              })),
              2014);
    movie->_callAS2(nullptr, nullptr);
    movie->_setCallAS3(nullptr);

    // A script's `new` is refused; the object it built stays listed until it dies.
    ClassClosure* const cls = toplevel->resolvePlayerClass("vello.display", "AVM1Movie");
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(cls, ""); })), 2012);
}

TEST_F(AVM1MovieTest, TheListStaysConsistentInAnyOrder)
{
    const std::vector<Avm1MovieLink*> before = list();
    // Each order of three: the middle, the head, the last first.
    const std::array<std::array<int, 3>, 3> orders = {{{1, 0, 2}, {0, 1, 2}, {2, 1, 0}}};
    for (const auto& order : orders) {
        std::array<Link, 3> links;
        for (Link& link : links)
            link.link(&core);
        // Newest first.
        std::vector<Avm1MovieLink*> expected = {&links[2], &links[1], &links[0]};
        expected.insert(expected.end(), before.begin(), before.end());
        EXPECT_EQ(list(), expected);
        for (const int gone : order) {
            links[size_t(gone)].unlink(&core);
            std::erase(expected, &links[size_t(gone)]);
            EXPECT_EQ(list(), expected);
            for (Avm1MovieLink* link : expected)
                EXPECT_EQ(link->nextMovie() ? link->nextMovie()->prevMovie() : link, link);
        }
    }
    EXPECT_EQ(list(), before);
}

TEST_F(AVM1MovieTest, AfterTheCoreHasGoneAnObjectLeavesItAlone)
{
    const std::vector<Avm1MovieLink*> before = list();
    Link head;
    head.link(&core);
    ASSERT_EQ(list().front(), &head);
    // Once told the core is gone, the head's unlink writes nothing into the core.
    head.setCoreGone();
    head.unlink(&core);
    EXPECT_EQ(core.avm1MovieList().value(), &head);
    core.avm1MovieList() = before.empty() ? nullptr : before.front();
    EXPECT_EQ(head.detached, 0);
}

} // namespace
} // namespace ovrik::test
