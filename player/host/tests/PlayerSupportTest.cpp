#include "player/host/PlayerSupport.h"

#include "player/core/CString.h"

#include "memory/SystemAlloc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace {

using namespace vello;

// ---- Named chains.

std::vector<NamedObject*> chainOf(const VarHashTable& table, const char* name)
{
    std::vector<NamedObject*> objects;
    for (NamedObject* object = findNamed(table, name); object; object = object->m_chain)
        objects.push_back(object);
    return objects;
}

TEST(NamedChainsTest, RemovingFirstMiddleAndLastKeepsTheRestInOrder)
{
    struct Case {
        int removed;
        std::vector<int> left;
    };
    // Objects are added 0, 1, 2, so the chain reads 2, 1, 0.
    for (const Case& c : {Case{2, {1, 0}}, Case{1, {2, 0}}, Case{0, {2, 1}}}) {
        VarHashTable table(8, VarHashTable::kOwnsKeys);
        NamedObject objects[3];
        for (NamedObject& object : objects)
            ASSERT_TRUE(addNamed(table, "clip", &object));
        removeNamed(table, "clip", &objects[c.removed]);
        std::vector<NamedObject*> expected;
        for (int index : c.left)
            expected.push_back(&objects[index]);
        EXPECT_EQ(chainOf(table, "clip"), expected) << "removed " << c.removed;
        EXPECT_EQ(objects[c.removed].m_chain, nullptr);
        EXPECT_EQ(table.numItems(), 1);
    }
}

TEST(NamedChainsTest, RemovingTheOnlyObjectRemovesTheName)
{
    VarHashTable table(8, VarHashTable::kOwnsKeys);
    NamedObject object;
    char name[] = "solo";
    ASSERT_TRUE(addNamed(table, name, &object));
    std::strcpy(name, "xxxx");  // the table keeps its own copy
    EXPECT_EQ(findNamed(table, "solo"), &object);
    removeNamed(table, "solo", &object);
    EXPECT_EQ(findNamed(table, "solo"), nullptr);
    EXPECT_EQ(table.numItems(), 0);
}

TEST(NamedChainsTest, ReleaseNamedUseRemovesTheEntryAtZero)
{
    VarHashTable table(8, VarHashTable::kOwnsKeys);
    NamedUse item{"font", 2};
    ASSERT_TRUE(table.insert(duplicateCString("font"), reinterpret_cast<HashTable::Word>(&item)));
    releaseNamedUse(table, &item);
    EXPECT_EQ(item.m_useCount, 1);
    EXPECT_EQ(table.numItems(), 1);
    releaseNamedUse(table, &item);
    EXPECT_EQ(item.m_useCount, 0);
    EXPECT_EQ(table.numItems(), 0);
}

TEST(NamedChainsTest, UnlinkNodeFindsOnlyListedNodes)
{
    NamedObject a, b, c, stranger;
    NamedObject* head = &a;
    a.m_chain = &b;
    b.m_chain = &c;
    EXPECT_FALSE(unlinkNode(&head, &stranger));
    EXPECT_TRUE(unlinkNode(&head, &b));
    EXPECT_EQ(a.m_chain, &c);
    EXPECT_TRUE(unlinkNode(&head, &a));
    EXPECT_EQ(head, &c);
}

// ---- Tables.

TEST(EditTextTableTest, DestructionFreesEveryKeyAndTheBuckets)
{
    // The sanitizer build reports a key freed twice or never.
    auto* table = new EditTextTable(4);
    for (const char* path : {"_root.a", "_root.b", "_level0.c", "d", "e", "f"})
        ASSERT_TRUE(table->insert(duplicateCString(path), 1));
    EXPECT_EQ(table->numItems(), 6);
    EXPECT_EQ(table->flags(), VarHashTable::kOwnsKeys);
    delete table;
}

GradientKey keyOf(uint8_t flags, std::vector<uint32_t> colours, uint32_t focal = 0)
{
    GradientKey key;
    key.flags = flags;
    key.stopCount = uint8_t(colours.size());
    key.focal = focal;
    for (size_t i = 0; i < colours.size(); ++i)
        key.stops[i] = {uint8_t(i * 255 / std::max<size_t>(colours.size() - 1, 1)), colours[i]};
    return key;
}

// The ramp the renderer builds for a key.
std::vector<uint32_t> rendererRamp(const GradientKey& key)
{
    std::vector<uint32_t> ramp(render::kGradientRampSize);
    render::buildGradientRamp(ramp.data(), key.record(), uint8_t(key.flags & 3));
    return ramp;
}

TEST(GradRampHashTableTest, MissBuildsOnceAndHitCounts)
{
    GradRampHashTable table(8);
    const GradientKey linearRgb = keyOf(0x01, {0xFF0000FF, 0x80FF0000, 0xFF00FF00});
    GradientRamp* first = table.acquireGradientRamp(linearRgb);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(first->colours), std::end(first->colours)), rendererRamp(linearRgb));

    GradientKey copy = linearRgb;
    EXPECT_EQ(table.acquireGradientRamp(copy), first);
    EXPECT_EQ(first->refCount, 2);

    // Other low flag bits: another entry, built plain.
    const GradientKey plain = keyOf(0x02, {0xFF0000FF, 0x80FF0000, 0xFF00FF00});
    GradientRamp* other = table.acquireGradientRamp(plain);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(other->colours), std::end(other->colours)), rendererRamp(plain));
    EXPECT_EQ(table.numItems(), 2);
}

TEST(GradRampHashTableTest, TheLastReleaseFreesTheEntry)
{
    // The sanitizer build reports an entry freed early, twice or never.
    GradRampHashTable table(4);
    const GradientKey key = keyOf(0, {0xFF112233, 0xFF445566});
    GradientRamp* ramp = table.acquireGradientRamp(key);
    ASSERT_EQ(table.acquireGradientRamp(key), ramp);
    GradientRamp* kept = table.acquireGradientRamp(keyOf(0, {1, 2}));
    table.releaseGradientRamp(ramp);
    EXPECT_EQ(table.numItems(), 2);
    EXPECT_EQ(ramp->refCount, 1);
    table.releaseGradientRamp(ramp);
    EXPECT_EQ(table.numItems(), 1);
    // A fresh acquire builds a new entry with one reference.
    GradientRamp* again = table.acquireGradientRamp(key);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->refCount, 1);
    EXPECT_EQ(table.numItems(), 2);
    EXPECT_EQ(kept->refCount, 1);
}

TEST(PlayerRampSourceTest, SharesRampsAndFreesTheReleasedOnes)
{
    GradRampHashTable table(8);
    PlayerRampSource source(table);
    // Sixteen stops, the most a gradient record holds.
    render::GradientStops stops;
    stops.count = render::kMaxGradientStops;
    for (int i = 0; i < stops.count; ++i) {
        stops.ratios[i] = uint8_t(i * 17);
        stops.colours[i] = 0x80000000u | uint32_t(i * 0x0F0D0B);
    }
    const uint32_t* linear = source.acquireRamp(stops, 1);
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(source.acquireRamp(stops, 1), linear);
    std::vector<uint32_t> expected(render::kGradientRampSize);
    render::buildGradientRamp(expected.data(), stops, 1);
    EXPECT_EQ(std::vector<uint32_t>(linear, linear + render::kGradientRampSize), expected);

    // Records that differ in their last stop or in the interpolation get ramps of their own.
    render::GradientStops lastDiffers = stops;
    lastDiffers.colours[15] ^= 1;
    const uint32_t* other = source.acquireRamp(lastDiffers, 1);
    const uint32_t* plain = source.acquireRamp(stops, 0);
    EXPECT_NE(other, linear);
    EXPECT_NE(plain, linear);
    render::buildGradientRamp(expected.data(), stops, 0);
    EXPECT_EQ(std::vector<uint32_t>(plain, plain + render::kGradientRampSize), expected);
    EXPECT_EQ(table.numItems(), 3);

    source.releaseRamp(linear);
    EXPECT_EQ(table.numItems(), 3);
    source.releaseRamp(linear);
    source.releaseRamp(other);
    source.releaseRamp(plain);
    source.releaseRamp(nullptr);
    EXPECT_EQ(table.numItems(), 0);
}

TEST(GradRampHashTableTest, KeyEquality)
{
    struct Case {
        const char* what;
        GradientKey a, b;
        bool equal;
    };
    GradientKey ratioChanged = keyOf(0, {1, 2});
    ratioChanged.stops[1].ratio = 7;
    const Case cases[] = {
        {"same", keyOf(0, {1, 2}, 5), keyOf(0, {1, 2}, 5), true},
        {"high flag bits ignored", keyOf(0x10, {1, 2}), keyOf(0x20, {1, 2}), true},
        {"spread bits", keyOf(0, {1, 2}), keyOf(1, {1, 2}), false},
        {"stop count", keyOf(0, {1, 2}), keyOf(0, {1, 2, 3}), false},
        {"colour", keyOf(0, {1, 2}), keyOf(0, {1, 3}), false},
        {"ratio", keyOf(0, {1, 2}), ratioChanged, false},
        {"focal", keyOf(0, {1, 2}, 1), keyOf(0, {1, 2}, 2), false},
        {"no stops ignore focal", keyOf(0, {}, 1), keyOf(0, {}, 2), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradRampHashTable::keysEqual(c.a, c.b), c.equal) << c.what;
}

TEST(GradRampHashTableTest, HashFollowsTheFormula)
{
    struct Case {
        GradientKey key;
        uint32_t hash;
    };
    const Case cases[] = {
        {keyOf(0, {0, 0}, 0), 2u << 26},
        {keyOf(1, {0, 0xFFFFFFFF}, 0), 0x3FFFFFFFu | 2u << 26 | 1u << 30},
        {keyOf(3, {5, 0x0F0F0F0F, 9}, 0xF0F0F0F0), (0xFFFFFFFFu & 0x3FFFFFFF) | 3u << 26 | 3u << 30},
        {keyOf(2, {1, 0x12345678}, 0x11111111), ((0x12345678u ^ 0x11111111u) & 0x3FFFFFFF) | 2u << 26 | 2u << 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GradRampHashTable::keyHash(c.key), c.hash);
}

TEST(GradRampHashTableTest, DestructionFreesEveryEntryOnce)
{
    // The sanitizer build reports an entry freed twice or never.
    auto* table = new GradRampHashTable(2);
    for (uint32_t colour = 0; colour < 12; ++colour)
        ASSERT_NE(table->acquireGradientRamp(keyOf(0, {colour, colour + 1})), nullptr);
    ASSERT_NE(table->acquireGradientRamp(keyOf(0, {3, 4})), nullptr);
    EXPECT_EQ(table->numItems(), 12);
    delete table;
}

TEST(VpcreStringTest, ListDeletesItsElementsAndSkipsNulls)
{
    auto* list = new vpcre_string_list(4);
    (*list)[0] = new vpcre_string("abc", 3);
    (*list)[2] = new vpcre_string("de", 2);
    EXPECT_EQ((*list)[0]->length(), 3u);
    EXPECT_STREQ((*list)[2]->text(), "de");
    EXPECT_EQ((*list)[1], nullptr);
    delete list;  // the sanitizer reports a leak or a bad free
}

// ---- Deferred frees.

TEST(DeferFreeTest, FailingNodeAllocationFreesAtOnce)
{
    DeferredFreeNode* list = nullptr;
    deferFree(&list, Gelmo::systemAlloc(16));
    deferFree(&list, Gelmo::systemAlloc(16));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    DeferredFreeNode* before = list;
    // Without a node the block goes at once (the sanitizer reports a leak otherwise).
    deferFree(&list, Gelmo::systemAlloc(16), [](size_t) -> void* { return nullptr; });
    EXPECT_EQ(list, before);
    freeDeferred(&list);
    EXPECT_EQ(list, nullptr);
}

// ---- Focus order.

TEST(FocusOrderTest, TabOrderKey)
{
    struct Case {
        render::SRECT bounds;
        int32_t key;
    };
    const Case cases[] = {
        {{0, 10, 0, 10}, 0},
        {{9, 20, 5, 10}, 13},
        {{10, 20, 5, 10}, 13},
        {{11, 20, 0, 10}, 3},
        {{-9, 0, -1, 10}, -5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tabOrderKey(c.bounds), c.key) << c.bounds.xmin << "," << c.bounds.ymin;
}

TEST(FocusOrderTest, OverlapsOnAxis)
{
    const render::SRECT a{0, 10, 0, 10};
    const render::SRECT sideBySide{20, 30, 5, 15}; // vertical overlap only
    const render::SRECT stacked{5, 15, 20, 30};    // horizontal overlap only
    for (int axis : {0, 1}) {
        EXPECT_TRUE(overlapsOnAxis(a, axis, stacked));
        EXPECT_FALSE(overlapsOnAxis(a, axis, sideBySide));
    }
    for (int axis : {2, 3}) {
        EXPECT_TRUE(overlapsOnAxis(a, axis, sideBySide));
        EXPECT_FALSE(overlapsOnAxis(a, axis, stacked));
    }
    EXPECT_FALSE(overlapsOnAxis(a, 4, a));
}

TEST(FocusOrderTest, SortByKeyIsStable)
{
    // The entries are told apart by their nodes' addresses; nothing reads through them.
    int tags[6];
    const auto node = [&](int i) { return reinterpret_cast<SObject*>(&tags[i]); };
    TabOrderEntry records[6] = {
        {node(0), {}, 5}, {node(1), {}, 1}, {node(2), {}, 5}, {node(3), {}, -2}, {node(4), {}, 1}, {node(5), {}, 5},
    };
    sortByKey(records, 6);
    const int order[6] = {3, 1, 4, 0, 2, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(records[i].node, node(order[i])) << i;
}

TEST(SettingsAnswersTest, ThirdPartySharedObjects)
{
    struct Case {
        const char* what;
        ContentOrigin origin;
        int32_t adminSetting;  // 0 unset, 1 true, 2 false
        bool user;
        bool host;
        bool allowed;
    };
    const ContentOrigin remote;
    const Case cases[] = {
        {"player UI", {true, false, false}, 2, false, false, true},
        {"local file", {false, true, false}, 2, false, false, true},
        {"application", {false, false, true}, 2, false, false, true},
        {"admin true", remote, 1, false, false, true},
        {"admin false ignores the user", remote, 2, true, false, false},
        {"admin false asks the host", remote, 2, true, true, true},
        {"unset, user allows", remote, 0, true, false, true},
        {"unset, user refuses", remote, 0, false, false, false},
        {"unset, host allows", remote, 0, false, true, true},
    };
    for (const Case& c : cases) {
        const bool allowed = allowThirdPartySharedObjects(c.origin, c.adminSetting, c.user, [&] { return c.host; });
        EXPECT_EQ(allowed, c.allowed) << c.what;
    }
}

TEST(SettingsAnswersTest, DeviceFontsDisabledSparesApplicationContent)
{
    EXPECT_TRUE(deviceFontsDisabled(ContentOrigin{}, true));
    EXPECT_FALSE(deviceFontsDisabled(ContentOrigin{}, false));
    EXPECT_FALSE(deviceFontsDisabled(ContentOrigin{false, false, true}, true));
}

TEST(SystemEncodingTest, DoubleByteLeads)
{
    struct Case {
        int encoding;
        uint8_t byte;
        bool lead;
    };
    const Case cases[] = {
        {1, 0x80, false}, {1, 0x81, true}, {1, 0x9F, true}, {1, 0xA0, false}, {1, 0xE0, true}, {1, 0xFC, true},
        {1, 0xFD, false}, {2, 0xA0, false}, {2, 0xA1, true}, {2, 0xF9, true}, {2, 0xFA, false}, {3, 0xA1, true},
        {3, 0xFE, true},  {25, 0xFE, true}, {25, 0xFF, false}, {0, 0x81, false}, {4, 0xA1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isDoubleByteLeadIn(c.encoding, c.byte), c.lead) << c.encoding << " " << int(c.byte);
    for (int byte = 0; byte < 256; ++byte)
        EXPECT_FALSE(isDoubleByteLead(uint8_t(byte)));
}


TEST(StateRecordsTest, WordsAcceptStatesGesturesTouchesAndOwnedObjects)
{
    StateRecord withCell, withoutCell;
    int32_t cell = 0;
    withCell.stateCell = &cell;
    storeStateWord(withCell, 77);
    EXPECT_EQ(withCell.word, 77);
    for (bool accepted : {true, false}) {
        storeAcceptState(withCell, accepted);
        EXPECT_EQ(cell, accepted ? 1 : 4);
        storeAcceptState(withoutCell, accepted);
    }

    GestureRecord gesture{5, 2, true, true, 1, 2, 3, 4, 0.5, 2.5, 90};
    resetGestureRecord(gesture);
    EXPECT_EQ(gesture.scaleX, 1.0);
    EXPECT_EQ(gesture.scaleY, 1.0);
    EXPECT_EQ(gesture.kind + gesture.phase, 0);
    EXPECT_FALSE(gesture.inProgress);
    EXPECT_FALSE(gesture.transform);
    EXPECT_EQ(gesture.x + gesture.y + gesture.offsetX + gesture.offsetY + gesture.rotation, 0.0);

    TouchRecord touch{reinterpret_cast<Gelmo::GCWeakRef*>(0x10), reinterpret_cast<Gelmo::GCWeakRef*>(0x20), true};
    clearTouchRecord(touch);
    EXPECT_EQ(touch.target, nullptr);
    EXPECT_EQ(touch.overTarget, nullptr);
    EXPECT_FALSE(touch.dragging);

    static int deleted;
    deleted = 0;
    struct Counted final : OwnedObject {
        ~Counted() override { ++deleted; }
    };
    ObjectOwner owner{new Counted};
    dropOwnedObject(owner);
    EXPECT_EQ(owner.m_ownedObject, nullptr);
    dropOwnedObject(owner);
    EXPECT_EQ(deleted, 1);
}

} // namespace
