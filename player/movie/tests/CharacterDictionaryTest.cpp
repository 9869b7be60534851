// The character dictionary: definitions, lookups through forwarding records, freeing,
// export names and the binding of imports between movies.

#include "testsupport/RecordingLoaderLink.h"
#include "testsupport/AppUrlStream.h"
#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/tests/TimelineFixture.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCRoot.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello {
namespace {

using Bytes = std::vector<uint8_t>;

using RecordingLoader = test::RecordingLoaderLink;

// A movie fed whole and run to its end.
struct LoadedMovie {
    explicit LoadedMovie(const swfgen::Movie& description)
    {
        movie.host = &host;
        movie.loaderObject = &loader;
        movie.rootMovie = true;
        AppUrlStream(description.build()).deliver(movie, 1 << 20);
        while (movie.doTag() == 0) {
        }
    }
    IntakeHost host;
    RecordingLoader loader;
    ScriptPlayer movie;
};

swfgen::Shape square(int32_t side)
{
    swfgen::Shape shape;
    shape.fills.push_back(swfgen::SolidFill{{255, 0, 0, 255}});
    swfgen::StyleChange start;
    start.moveTo = std::make_pair(0, 0);
    start.fill0 = 1;
    shape.records = {start, swfgen::StraightEdge{side, 0}, swfgen::StraightEdge{0, side},
                     swfgen::StraightEdge{-side, 0}, swfgen::StraightEdge{0, -side}};
    return shape;
}

swfgen::Movie movieWith(uint8_t version, bool actionScript3, std::vector<swfgen::Tag> tags)
{
    swfgen::Movie movie;
    movie.version = version;
    movie.timeline.add(swfgen::tags::fileAttributes(actionScript3 ? 0x08 : 0));
    for (swfgen::Tag& tag : tags)
        movie.timeline.add(std::move(tag));
    movie.timeline.showFrame();
    return movie;
}

class CharacterDictionaryTest : public test::ProcessHeapTest {
protected:
    ScriptPlayer& load(uint8_t version, bool actionScript3, std::vector<swfgen::Tag> tags)
    {
        return m_movies.emplace_back(movieWith(version, actionScript3, std::move(tags))).movie;
    }
    RecordingLoader& loaderOf(ScriptPlayer& movie)
    {
        return *static_cast<RecordingLoader*>(movie.loaderObject);
    }

    std::deque<LoadedMovie> m_movies;
};

TEST_F(CharacterDictionaryTest, DefinitionsAndLookups)
{
    using swfgen::tags::defineShape;
    ScriptPlayer& movie = load(8, false,
                               {defineShape(5, square(100), swfgen::ShapeVersion::Shape1),
                                defineShape(5, square(300), swfgen::ShapeVersion::Shape1),
                                defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                                defineShape(129, square(20), swfgen::ShapeVersion::Shape1)});
    EXPECT_EQ(movie.loadState, 0);
    // The first definition of an id wins.
    SCharacter* five = movie.findCharacter(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->bounds.xmax, 100);
    EXPECT_EQ(movie.createCharacter(5), nullptr);
    // Ids 1 and 129 share a bucket.
    ASSERT_NE(movie.findCharacter(1), nullptr);
    ASSERT_NE(movie.findCharacter(129), nullptr);
    EXPECT_EQ(movie.findCharacter(1)->bounds.xmax, 10);
    EXPECT_EQ(movie.findCharacter(129)->bounds.xmax, 20);
    EXPECT_EQ(movie.findCharacter(257), nullptr);

    // Forwarding records resolve to their final target; a chain ending in nothing gives null.
    SCharacter* first = movie.createCharacter(10);
    SCharacter* second = movie.createCharacter(11);
    SCharacter* broken = movie.createCharacter(12);
    first->type = second->type = broken->type = CharacterType::Forwarding;
    first->data = reinterpret_cast<const uint8_t*>(second);
    second->data = reinterpret_cast<const uint8_t*>(five);
    broken->data = nullptr;
    EXPECT_EQ(movie.findCharacter(10), five);
    EXPECT_EQ(movie.findCharacter(12), nullptr);

    // A new record's state.
    SCharacter* fresh = movie.createCharacter(300);
    EXPECT_EQ(fresh->length, 2147483647);
    EXPECT_EQ(fresh->bounds.xmin, 0x7ffffff);
    EXPECT_EQ(fresh->edgeBounds.ymax, 0x7ffffff);
    EXPECT_EQ(fresh->movie, &movie);
    EXPECT_EQ(fresh->tagCode, 0);
}

TEST_F(CharacterDictionaryTest, FreeCharacterRetiresShownRecordsAndDestroysTheRest)
{
    using swfgen::tags::defineShape;
    ScriptPlayer& movie = load(8, false,
                               {defineShape(7, square(100), swfgen::ShapeVersion::Shape1),
                                defineShape(8, square(100), swfgen::ShapeVersion::Shape1),
                                defineShape(9, square(100), swfgen::ShapeVersion::Shape1),
                                defineShape(10, square(100), swfgen::ShapeVersion::Shape1),
                                swfgen::tags::freeCharacter(9)});
    EXPECT_EQ(movie.findCharacter(9), nullptr);
    EXPECT_EQ(movie.retiredCharacters, nullptr);

    // A real tree: the root, a sprite-like node and, deep below it, the node showing 7.
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    DisplayList* list = DisplayList::create(nullptr, &gc);
    const void* kept[] = {list};
    Gelmo::GCRoot keep(&gc, kept, sizeof kept);
    SObject* node = list->root.value();
    for (int level = 0; level < 3; ++level) {
        auto* child = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        child->parent = node;
        node->firstChild = child;
        node = child;
    }
    SCharacter* shown = movie.findCharacter(7);
    node->setCharacter(shown);
    movie.setDisplayList(list);

    movie.freeCharacter(7, false);
    EXPECT_EQ(movie.findCharacter(7), nullptr);
    EXPECT_EQ(movie.retiredCharacters, shown);
    EXPECT_EQ(shown->id, SCharacter::kRetiredId);
    EXPECT_EQ(movie.findCharacter(SCharacter::kRetiredId), nullptr);
    EXPECT_NE(movie.createCharacter(7), nullptr);

    // Not shown: the record goes through the release by type.
    movie.freeCharacter(10, false);
    EXPECT_EQ(movie.findCharacter(10), nullptr);
    EXPECT_EQ(movie.retiredCharacters, shown);

    // Forced: destroyed even though shown.
    node->setCharacter(movie.findCharacter(8));
    movie.freeCharacter(8, true);
    EXPECT_EQ(movie.findCharacter(8), nullptr);
    EXPECT_EQ(movie.retiredCharacters, shown);
    EXPECT_EQ(shown->next, nullptr);
    node->setCharacter(nullptr);
    movie.setDisplayList(nullptr);
}

TEST_F(CharacterDictionaryTest, ExportNames)
{
    using swfgen::tags::defineShape;
    using swfgen::tags::exportAssets;
    ScriptPlayer& older = load(8, false,
                               {defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                                defineShape(2, square(10), swfgen::ShapeVersion::Shape1),
                                exportAssets({{1, "a"}, {2, "a"}, {3, "nobody"}, {2, "b"}})});
    EXPECT_EQ(older.findCharacter(1)->exportName, nullptr);
    ASSERT_NE(older.findCharacter(2)->exportName, nullptr);
    EXPECT_STREQ(older.findCharacter(2)->exportName, "b");
    EXPECT_EQ(older.findExportedCharacter("a"), older.findCharacter(2));
    EXPECT_EQ(older.findExportedCharacter("b"), older.findCharacter(2));
    EXPECT_EQ(older.findExportedCharacter("nobody"), nullptr);
    EXPECT_EQ(older.findExportedCharacter("A"), nullptr);

    ScriptPlayer& newer = load(10, true,
                               {defineShape(1, square(10), swfgen::ShapeVersion::Shape1), exportAssets({{1, "a"}})});
    EXPECT_EQ(newer.loadState, 0);
    EXPECT_EQ(newer.findCharacter(1)->exportName, nullptr);
    EXPECT_EQ(newer.findExportedCharacter("a"), nullptr);

    // A short tag, or a name without its end inside the tag, stops with the invalid-data flag.
    ScriptPlayer& shortTag = load(8, false, {swfgen::rawTag(56, {2, 0, 1})});
    EXPECT_TRUE(shortTag.host->invalidData);
    ScriptPlayer& longName = load(8, false,
                                  {defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                                   swfgen::rawTag(56, {1, 0, 1, 0, 'a', 'b'}), swfgen::tags::frameLabel("c")});
    EXPECT_TRUE(longName.host->invalidData);
    EXPECT_EQ(longName.findCharacter(1)->exportName, nullptr);
}

TEST_F(CharacterDictionaryTest, ExportLookupFollowsImportSourcesFromSwf6AndEndsOnCycles)
{
    using swfgen::tags::defineShape;
    using swfgen::tags::exportAssets;
    for (uint8_t version : {5, 6}) {
        ScriptPlayer& exporter = load(version, false,
                                      {defineShape(1, square(10), swfgen::ShapeVersion::Shape1), exportAssets({{1, "x"}})});
        ScriptPlayer& importer = load(version, false, {});
        importer.addImportSource(&exporter);
        exporter.addImportSource(&importer);
        EXPECT_EQ(importer.findExportedCharacter("x"), version >= 6 ? exporter.findCharacter(1) : nullptr) << +version;
        EXPECT_EQ(importer.findExportedCharacter("missing"), nullptr) << +version;
        // The alternative movie answers too, for the movie and for a timeline.
        ScriptPlayer& third = load(version, false, {});
        third.altPlayer = &exporter;
        EXPECT_EQ(third.findExportedCharacter("x"), exporter.findCharacter(1)) << +version;
    }
}

// The position and length of the first ImportAssets body in a movie.
void notePendingImport(ScriptPlayer& movie)
{
    SParser scan;
    scan.attachShared(movie.bodyBuffer(), movie.startPos, -1);
    while (true) {
        const int32_t code = scan.getTag(movie.scriptLen);
        ASSERT_GT(code, 0) << "no ImportAssets tag";
        if (code == 57 || code == 71) {
            movie.importTagPos = scan.pos();
            movie.importTagLength = scan.tagEnd() - scan.pos();
            movie.waitedForLevel = 3;
            return;
        }
        scan.setPos(scan.tagEnd());
    }
}

TEST_F(CharacterDictionaryTest, ImportsBetweenGenerations)
{
    struct Row {
        const char* name;
        bool importerAs3;
        bool exporterAs3;
        bool allowed;
        bool binds;
        bool error2125;
    };
    const Row rows[] = {
        {"older pair allowed", false, false, true, true, false},
        {"older pair refused", false, false, false, false, false},
        {"ActionScript 3 pair", true, true, true, false, false},
        {"ActionScript 3 importer", true, false, true, false, true},
        {"ActionScript 3 exporter", false, true, true, false, true},
    };
    for (const Row& row : rows) {
        ScriptPlayer& exporter = load(10, row.exporterAs3,
                                      {swfgen::tags::defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                                       swfgen::tags::exportAssets({{1, "x"}})});
        if (row.exporterAs3)
            exporter.bindExportName(exporter.findCharacter(1), duplicateCString("x"));
        ScriptPlayer& importer = load(10, row.importerAs3, {swfgen::tags::importAssets2("e.swf", {{4, "x"}})});
        notePendingImport(importer);
        importer.bindImports(&exporter, row.allowed);
        EXPECT_EQ(importer.findCharacter(4) != nullptr, row.binds) << row.name;
        EXPECT_EQ(loaderOf(importer).errors, row.error2125 ? std::vector<int32_t>{2125} : std::vector<int32_t>{})
            << row.name;
        if (!row.error2125) {
            EXPECT_EQ(importer.importTagPos, 0) << row.name;
        }
    }
}

TEST_F(CharacterDictionaryTest, AnAllowedImportMakesForwardingRecordsAndQueuesInitActionsOnce)
{
    ScriptPlayer& exporter = load(8, false,
                                  {swfgen::tags::defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                                   swfgen::tags::defineShape(2, square(20), swfgen::ShapeVersion::Shape1),
                                   swfgen::tags::exportAssets({{1, "one"}, {2, "two"}}),
                                   swfgen::tags::doInitAction(1, {0x07, 0x00})});
    ScriptPlayer& importer = load(8, false,
                                  {swfgen::tags::defineShape(6, square(60), swfgen::ShapeVersion::Shape1),
                                   swfgen::tags::importAssets2("e.swf", {{5, "one"}, {6, "two"}, {7, "none"}, {8, "two"}})});
    notePendingImport(importer);
    importer.bindImports(&exporter, true);
    EXPECT_EQ(importer.findCharacter(5), exporter.findCharacter(1));
    EXPECT_EQ(importer.findCharacter(6)->bounds.xmax, 60); // already defined: kept
    EXPECT_EQ(importer.findCharacter(7), nullptr);
    EXPECT_EQ(importer.findCharacter(8), exporter.findCharacter(2));
    HashTable::Word value = 0;
    EXPECT_TRUE(importer.importSources.lookup(reinterpret_cast<HashTable::Word>(&exporter), &value));
    // The imported name is exported again by the importer, through its forwarding record.
    SCharacter* reexported = importer.findExportedCharacter("one");
    ASSERT_NE(reexported, nullptr);
    EXPECT_EQ(reexported->type, CharacterType::Forwarding);
    EXPECT_EQ(reexported->forwardTarget(), exporter.findCharacter(1));
    EXPECT_EQ(importer.waitedForLevel, -1);
}

// The importer's forwarding records lead into the exporter's records: when those go, the
// records are cleared and the importer forgets the exporter, so that no lookup of the
// importer's reaches freed memory.
TEST_F(CharacterDictionaryTest, AnImportFindsNothingOnceTheExportedRecordIsGone)
{
    using Exporter = std::unique_ptr<LoadedMovie>;
    struct Row {
        const char* name;
        std::function<void(Exporter&)> end;
        // Both exported records are gone, not only the first.
        bool allGone;
    };
    const Row rows[] = {
        {"the exporter dies first", [](Exporter& exporter) { exporter.reset(); }, true},
        {"the exporter is emptied for new content", [](Exporter& exporter) { exporter->movie.resetContent(); }, true},
        {"the exporter frees one exported record", [](Exporter& exporter) { exporter->movie.freeCharacter(1, true); },
         false},
    };
    const auto exporterMovie = [] {
        return movieWith(8, false,
                         {swfgen::tags::defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                          swfgen::tags::defineShape(2, square(20), swfgen::ShapeVersion::Shape1),
                          swfgen::tags::exportAssets({{1, "one"}, {2, "two"}})});
    };
    const auto importerMovie = [] {
        return movieWith(8, false, {swfgen::tags::importAssets2("e.swf", {{5, "one"}, {8, "two"}})});
    };
    for (const Row& row : rows) {
        Exporter exporter = std::make_unique<LoadedMovie>(exporterMovie());
        ScriptPlayer* const source = &exporter->movie;
        ScriptPlayer& importer = m_movies.emplace_back(importerMovie()).movie;
        notePendingImport(importer);
        importer.bindImports(source, true);
        ASSERT_EQ(importer.findCharacter(5), source->findCharacter(1)) << row.name;
        SCharacter* const second = source->findCharacter(2);

        row.end(exporter);
        EXPECT_EQ(importer.findCharacter(5), nullptr) << row.name;
        SCharacter* const reexported = importer.findExportedCharacter("one");
        ASSERT_NE(reexported, nullptr) << row.name << ": the importer's own record stays";
        EXPECT_EQ(reexported->forwardTarget(), nullptr) << row.name;
        EXPECT_EQ(importer.findCharacter(8), row.allGone ? nullptr : second) << row.name;
        HashTable::Word value = 0;
        EXPECT_EQ(importer.importSources.lookup(reinterpret_cast<HashTable::Word>(source), &value), !row.allGone)
            << row.name;
        // A name the importer lacks is looked for in its sources, none of them gone.
        EXPECT_EQ(importer.findExportedCharacter("missing"), nullptr) << row.name;
    }

    // The importer may die first: the exporter then neither clears nor tells it.
    Exporter exporter = std::make_unique<LoadedMovie>(exporterMovie());
    auto importer = std::make_unique<LoadedMovie>(importerMovie());
    notePendingImport(importer->movie);
    importer->movie.bindImports(&exporter->movie, true);
    importer.reset();
    exporter->movie.freeCharacter(1, true);
    EXPECT_EQ(exporter->movie.findCharacter(1), nullptr);
    EXPECT_NE(exporter->movie.findCharacter(2), nullptr);
    exporter.reset();
}

// Importing movies of a player: the work an importer held while it waited goes to the
// player's lists by kind, and from SWF 6 the exporter's init actions are queued once for
// the importer.
class ImportActionsTest : public test::TimelineFixture {
protected:
    ScriptPlayer* loadAndRun(const swfgen::Movie& description)
    {
        ScriptPlayer* movie = load(description.build());
        while (movie->doTag() == 0) {
        }
        return movie;
    }
};

TEST_F(ImportActionsTest, HeldWorkGoesToThePlayersListOfItsKindAndInitActionsAreQueuedOnce)
{
    struct Row {
        const char* name;
        uint8_t importerVersion;
        bool allowed;
        std::vector<uint8_t> initList; // first action bytes, in order
    };
    // Held work of kind k starts with the byte 0x10 + k; the exporter's DoInitAction with 0x07.
    const Row rows[] = {
        {"SWF 5 allowed", 5, true, {0x11}},
        {"SWF 5 refused", 5, false, {0x11}},
        {"SWF 6 allowed", 6, true, {0x11, 0x07}},
        {"SWF 6 refused", 6, false, {0x11}},
    };
    const uint8_t heldBytes[TimelineActionLists::kCount][2] = {{0x10, 0}, {0x11, 0}, {0x12, 0}, {0x13, 0}};
    for (const Row& row : rows) {
        for (const std::unique_ptr<ActionList>& list : player().m_actionLists)
            list->clear();
        ScriptPlayer* exporter =
            loadAndRun(movieWith(8, false, {swfgen::tags::defineShape(1, square(10), swfgen::ShapeVersion::Shape1),
                                            swfgen::tags::defineShape(2, square(20), swfgen::ShapeVersion::Shape1),
                                            swfgen::tags::exportAssets({{1, "one"}, {2, "two"}}),
                                            swfgen::tags::doInitAction(1, {0x07, 0x00})}));
        ScriptPlayer* importer = load(
            movieWith(row.importerVersion, false, {swfgen::tags::importAssets("e.swf", {{5, "one"}, {6, "two"}})})
                .build());
        notePendingImport(*importer);
        // The init actions take the context of their timeline's object, as a root's do.
        ScriptObject* importerObject = keep(ScriptObject::create(player(), 0));
        importerObject->setSecurityContext(context);
        importer->scriptObject = importerObject;
        TimelineActionLists* held = importer->getActionLists();
        ASSERT_NE(held, nullptr);
        for (int32_t kind = 0; kind < TimelineActionLists::kCount; ++kind)
            ASSERT_NE(held->lists[kind]->queueAction(player(), heldBytes[kind], 0, importer, ActionRecord::kActionBlock,
                                                     context, nullptr, 1),
                      nullptr);

        importer->bindImports(exporter, row.allowed);

        EXPECT_EQ(test::firstActionBytes(player().actions()), std::vector<uint8_t>{0x10}) << row.name;
        EXPECT_EQ(test::firstActionBytes(player().initActions()), row.initList) << row.name;
        EXPECT_EQ(test::firstActionBytes(player().constructActions()), std::vector<uint8_t>{0x12}) << row.name;
        EXPECT_EQ(test::firstActionBytes(player().deferredActions()), std::vector<uint8_t>{0x13}) << row.name;
        for (int32_t kind = 0; kind < TimelineActionLists::kCount; ++kind)
            EXPECT_TRUE(held->lists[kind]->isEmpty()) << row.name << " " << kind;
        for (ActionRecord* record = player().initActions()->head.value(); record; record = record->next.value())
            EXPECT_EQ(record->thread, importer) << row.name;
        EXPECT_EQ(importer->findCharacter(5) != nullptr, row.allowed) << row.name;
    }
}

} // namespace
} // namespace vello
