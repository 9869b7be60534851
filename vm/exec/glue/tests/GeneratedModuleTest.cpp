// The generated modules of the test blocks (gluebase, gluetest with natives, gluegame
// read from a stub), loaded by the block reader and called the way the runtime calls
// them: native rows and thunks, class factories, call shims of compiled methods, class
// entries, lazy-value records and the generated initialisers.
#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/exec/glue/tests/StandIns.h"
#include "vm/exec/glue/tests/TestNatives.h"

#include "vm/abc/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/CompiledInvoker.h"
#include "vm/exec/glue/LazyResolvers.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The native classes have virtual functions; their member offsets are fixed all the same.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace ovrik::test {
namespace {

std::string text(String* s)
{
    if (!s)
        return "<null>";
    const Utf8StringHolder holder(s);
    return std::string(holder.c_str(), size_t(holder.length()));
}

// The call shim a method table holds.
CompiledShim shimOf(AotMethodCode code)
{
    return reinterpret_cast<CompiledShim>(code);
}

class GeneratedModuleTest : public ModuleTest {
protected:
    GeneratedModuleTest()
        : ModuleTest(true)
    {
        supportCalls.clear();
        lastNativeCall = {};
    }

    const MethodEntry& boundEntry(const PoolObject* p, uint32_t id) { return recorder.bound[{p, int32_t(id)}]; }
};

// --- Native tables -------------------------------------------------------------------

TEST_F(GeneratedModuleTest, NativeMethodRowsAscendByIdAndEndWithTheTerminator)
{
    const std::vector<uint32_t> natives = {
        gt::mid::EventDispatcher_addEventListener, gt::mid::EventDispatcher_removeEventListener,
        gt::mid::EventDispatcher_dispatchEvent,    gt::mid::EventDispatcher_hasEventListener,
        gt::mid::EventDispatcher_willTrigger,      gt::mid::Graphics_lineStyle,
        gt::mid::Graphics_threshold,               gt::mid::Graphics_describe,
        gt::mid::Graphics_get_thickness,           gt::mid::Graphics_set_thickness,
        gt::mid::Graphics_clear,                   gt::mid::Graphics_static_make,
        gt::mid::Graphics_static_count,            gt::mid::Sprite_startDrag,
        gt::mid::Sprite_get_graphics,              gt::mid::trace,
        gt::mid::isNaN,
    };
    std::vector<uint32_t> rows;
    int32_t previous = -1;
    for (uint32_t i = 0; i + 1 < gt::nativeMethodRowCount; ++i) {
        const NativeMethodEntry& row = gt::nativeMethods[i];
        EXPECT_GT(row.methodId, previous) << "row " << i;
        EXPECT_NE(row.thunk, nullptr) << "row " << i;
        previous = row.methodId;
        rows.push_back(uint32_t(row.methodId));
    }
    EXPECT_EQ(rows, natives);
    const NativeMethodEntry& end = gt::nativeMethods[gt::nativeMethodRowCount - 1];
    EXPECT_EQ(end.methodId, -1);
    EXPECT_EQ(end.thunk, nullptr);
    EXPECT_EQ(end.implementation, nullptr);
    EXPECT_EQ(end.adjustment, 0);
}

TEST_F(GeneratedModuleTest, NativeClassRowsTakeTheirSizesFromTheNativeClasses)
{
    struct Case {
        const char* what;
        uint32_t classId;
        uint16_t classSize, classSlotsOffset, instanceSize, instanceSlotsOffset;
        uint8_t traitsFlag;
    };
    const Case cases[] = {
        {"EventDispatcher", gt::cid::EventDispatcher, sizeof(EventDispatcherClass), 0, sizeof(EventDispatcherObject), 0,
         0},
        {"Graphics", gt::cid::Graphics, sizeof(GraphicsClass), offsetof(GraphicsClass, m_slots), sizeof(GraphicsObject),
         offsetof(GraphicsObject, m_slots), 1},
        {"Sprite", gt::cid::Sprite, 0, 0, sizeof(SpriteObject), 0, 0},
    };
    ASSERT_EQ(gt::nativeClassRowCount, std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const NativeClassEntry& row = gt::nativeClasses[i];
        EXPECT_NE(row.factory, nullptr) << c.what;
        EXPECT_EQ(row.classId, int32_t(c.classId)) << c.what;
        EXPECT_EQ(row.classSize, c.classSize) << c.what;
        EXPECT_EQ(row.classSlotsOffset, c.classSlotsOffset) << c.what;
        EXPECT_EQ(row.instanceSize, c.instanceSize) << c.what;
        EXPECT_EQ(row.instanceSlotsOffset, c.instanceSlotsOffset) << c.what;
        EXPECT_EQ(row.traitsFlag, c.traitsFlag) << c.what;
    }
    const NativeClassEntry& end = gt::nativeClasses[std::size(cases)];
    EXPECT_EQ(end.classId, -1);
    EXPECT_EQ(end.factory, nullptr);
    EXPECT_EQ(end.classSize + end.classSlotsOffset + end.instanceSize + end.instanceSlotsOffset + end.traitsFlag, 0);
}

TEST_F(GeneratedModuleTest, SlotStructsHoldTheSlotsInTheRuntimesGroupOrder)
{
    // 32-bit slots first, then references, then doubles: strokes, tag, width.
    using Slots = gt::slots::Graphics_instance;
    EXPECT_EQ(offsetof(Slots, strokes), 0u);
    EXPECT_EQ(offsetof(Slots, tag), sizeof(Atom));
    EXPECT_EQ(offsetof(Slots, width), 2 * sizeof(Atom));
    EXPECT_EQ(sizeof(Slots), 2 * sizeof(Atom) + sizeof(double));
    using ClassSlots = gt::slots::Graphics_class;
    EXPECT_EQ(offsetof(ClassSlots, created), 0u);
    EXPECT_EQ(offsetof(ClassSlots, CAPS), sizeof(Atom));
}

TEST_F(GeneratedModuleTest, ReadingTheBlockBindsNativeRowsAndCompiledCode)
{
    size_t count = 0;
    for (const auto& [key, entry] : recorder.bound) {
        const auto [boundPool, id] = key;
        if (boundPool != pool)
            continue;
        ++count;
        const NativeMethodEntry* row = testNatives.index.methodRow(uint32_t(id));
        const AotMethodCode code = gt::methodTable[id];
        EXPECT_FALSE(row && code) << "method " << id << " is both native and compiled";
        EXPECT_EQ(entry.nativeRow, row) << "method " << id;
        EXPECT_EQ(entry.compiledCode, code) << "method " << id;
    }
    EXPECT_EQ(count, size_t(gt::methodCount));
    // Unimplemented and interface methods have neither.
    for (uint32_t id : {gt::mid::Stream_readBytes, gt::mid::IEventDispatcher_willTrigger, gt::mid::IEventDispatcher_iinit}) {
        EXPECT_EQ(boundEntry(pool, id).nativeRow, nullptr) << "method " << id;
        EXPECT_FALSE(boundEntry(pool, id).isCompiled()) << "method " << id;
    }
    EXPECT_TRUE(boundEntry(pool, gt::mid::Sprite_measure).isCompiled());
    EXPECT_NE(boundEntry(pool, gt::mid::Graphics_lineStyle).nativeRow, nullptr);
}

// --- Thunks --------------------------------------------------------------------------

struct ThunkCase {
    const char* what;
    uint32_t method;
    std::vector<ArgWord> args; // after the receiver
    std::string name;
    std::vector<std::string> recorded;
};

TEST_F(GeneratedModuleTest, ThunksPassSuppliedArgumentsAndDeclaredDefaults)
{
    GraphicsObject* graphics = newObject<GraphicsObject>();
    String* none = string("none");

    const ThunkCase cases[] = {
        {"lineStyle with no arguments", gt::mid::Graphics_lineStyle, {}, "lineStyle",
         {"NaN", "0", "1", "false", "\"normal\"", "null", "null", "3"}},
        {"lineStyle with a thickness", gt::mid::Graphics_lineStyle, {wordOfDouble(2.5)}, "lineStyle",
         {"2.5", "0", "1", "false", "\"normal\"", "null", "null", "3"}},
        {"lineStyle with five arguments", gt::mid::Graphics_lineStyle,
         {wordOfDouble(1.0), wordOfUint(0xFF00), wordOfDouble(0.5), wordOfBool(true), wordOfPointer(none)}, "lineStyle",
         {"1", "65280", "0.5", "true", "\"none\"", "null", "null", "3"}},
        {"threshold without its mask", gt::mid::Graphics_threshold, {wordOfUint(7)}, "threshold",
         {"7", "4294967295", "false"}},
        {"a Boolean word of 2 is true", gt::mid::Graphics_threshold,
         {wordOfUint(7), wordOfUint(3), ArgWord(2)}, "threshold", {"7", "3", "true"}},
        {"untyped and Object defaults", gt::mid::Graphics_describe, {}, "describe",
         {"string \"*\"", "int 1", "false", "undefined", "null"}},
        {"a native named in its declaration", gt::mid::Graphics_clear, {}, "clearAll", {}},
        {"a setter", gt::mid::Graphics_set_thickness, {wordOfDouble(4.25)}, "set thickness", {"4.25"}},
    };
    for (const ThunkCase& c : cases) {
        std::vector<ArgWord> argv = {wordOfPointer(graphics)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        lastNativeCall = {};
        const NativeMethodEntry* row = testNatives.index.methodRow(c.method);
        ASSERT_NE(row, nullptr) << c.what;
        row->thunk(envOf(c.method), int32_t(c.args.size()), argv.data());
        EXPECT_EQ(lastNativeCall.name, c.name) << c.what;
        EXPECT_EQ(lastNativeCall.args, c.recorded) << c.what;
    }
}

TEST_F(GeneratedModuleTest, ThunksReturnTheNativesResultUnboxed)
{
    GraphicsObject* graphics = newObject<GraphicsObject>();
    graphics->m_thickness = 6.5;
    ArgWord receiver = wordOfPointer(graphics);

    ArgWord threshold[] = {receiver, wordOfUint(0xF0F0), wordOfUint(0x0FF0)};
    const NativeMethodEntry* thresholdRow = testNatives.index.methodRow(gt::mid::Graphics_threshold);
    EXPECT_EQ(thresholdRow->thunk(envOf(gt::mid::Graphics_threshold), 2, threshold), ArgWord(0x00F0));

    const NativeMethodEntry* getter = testNatives.index.methodRow(gt::mid::Graphics_get_thickness);
    EXPECT_EQ(doubleOfWord(getter->thunk(envOf(gt::mid::Graphics_get_thickness), 0, &receiver)), 6.5);

    // A void native gives the undefined atom; a Boolean result is 0 or 1.
    ArgWord setter[] = {receiver, wordOfDouble(1.0)};
    const NativeMethodEntry* setterRow = testNatives.index.methodRow(gt::mid::Graphics_set_thickness);
    EXPECT_EQ(setterRow->thunk(envOf(gt::mid::Graphics_set_thickness), 1, setter), undefinedAtom);
    ArgWord global[] = {0, wordOfDouble(0.0)};
    const NativeMethodEntry* isNaN = testNatives.index.methodRow(gt::mid::isNaN);
    EXPECT_EQ(isNaN->thunk(envOf(gt::mid::isNaN), 0, global), ArgWord(1));
    EXPECT_EQ(lastNativeCall.args, std::vector<std::string>{"NaN"});
    EXPECT_EQ(isNaN->thunk(envOf(gt::mid::isNaN), 1, global), ArgWord(0));
}

TEST_F(GeneratedModuleTest, RestArgumentsReachNativesAsPointerAndCount)
{
    const ArgWord none[] = {0};
    const ArgWord two[] = {0, makeIntAtom(1), trueAtom};
    const ArgWord first[] = {0, wordOfInt(4)};
    const ArgWord firstAndOne[] = {0, wordOfInt(4), undefinedAtom};
    struct Case {
        const char* what;
        uint32_t method;
        const ArgWord* argv;
        uint32_t argc;
        std::vector<std::string> recorded;
    };
    const Case cases[] = {
        {"no rest arguments", gt::mid::trace, none, 0, {"no rest (0)"}},
        {"two rest arguments", gt::mid::trace, two, 2, {"rest int 1 true (2)"}},
        {"a declared argument and no rest", gt::mid::Graphics_static_count, first, 1, {"4", "no rest (0)"}},
        {"a declared argument and one rest", gt::mid::Graphics_static_count, firstAndOne, 2, {"4", "rest undefined (1)"}},
    };
    GraphicsClass* cls = nullptr;
    {
        Traits* classTraits = plainTraits(sizeof(GraphicsClass));
        VTable* cvtable = VTable::create(gc(), classTraits, methodCount(*classTraits), nullptr, nullptr);
        cls = static_cast<GraphicsClass*>(gt::nativeClasses[1].factory(cvtable));
        keep(cls);
    }
    for (const Case& c : cases) {
        std::vector<ArgWord> argv(c.argv, c.argv + c.argc + 1);
        if (c.method == gt::mid::Graphics_static_count)
            argv[0] = wordOfPointer(cls);
        testNatives.index.methodRow(c.method)->thunk(envOf(c.method), int32_t(c.argc), argv.data());
        EXPECT_EQ(lastNativeCall.args, c.recorded) << c.what;
    }
}

TEST_F(GeneratedModuleTest, VirtualNativesReachTheSubclassOverride)
{
    EventDispatcherObject* dispatcher = newObject<EventDispatcherObject>();
    SpriteObject* sprite = newObject<SpriteObject>();
    const NativeMethodEntry* row = testNatives.index.methodRow(gt::mid::EventDispatcher_addEventListener);
    for (auto [receiver, expected] : {std::pair<ScriptObject*, const char*>{dispatcher, "EventDispatcher.addEventListener"},
                                      {sprite, "Sprite.addEventListener"}}) {
        ArgWord argv[] = {wordOfPointer(receiver), wordOfPointer(string("click")), 0};
        row->thunk(envOf(gt::mid::EventDispatcher_addEventListener), 2, argv);
        EXPECT_EQ(lastNativeCall.name, expected);
    }
    EXPECT_EQ(lastNativeCall.args[0], "\"click\"");
}

TEST_F(GeneratedModuleTest, ClassFactoryMakesTheClassObjectWithRoomForItsSlots)
{
    // The class's type gives 24 bytes of slots beyond the native class object.
    Traits* classTraits = plainTraits(sizeof(GraphicsClass), 24);
    VTable* cvtable = VTable::create(gc(), classTraits, methodCount(*classTraits), nullptr, nullptr);
    ClassClosure* object = gt::nativeClasses[1].factory(cvtable);
    keep(object);
    auto* graphics = static_cast<GraphicsClass*>(object);
    EXPECT_EQ(graphics->m_generation, 7u) << "the class constructor ran";
    EXPECT_EQ(object->vtable(), cvtable);
    EXPECT_GE(Gelmo::GC::itemSize(object), sizeof(GraphicsClass) + 24);
}

// --- Compiled methods ----------------------------------------------------------------

TEST_F(GeneratedModuleTest, CompiledMethodsRunThroughTheirShims)
{
    MethodEnv* env = envOf(gt::mid::Sprite_measure);
    const ArgWord block[] = {0,
                             wordOfDouble(2.5),
                             wordOfInt(-4),
                             wordOfUint(0xFFFFFFFF),
                             ArgWord(2),
                             wordOfPointer(string("l")),
                             0,
                             undefinedAtom,
                             nullObjectAtom,
                             0,
                             wordOfPointer(env)};
    const double area = doubleOfWord(shimOf(gt::methodTable[gt::mid::Sprite_measure])(block));
    EXPECT_EQ(area, -10.0);
    EXPECT_EQ(lastNativeCall.args, (std::vector<std::string>{"2.5", "-4", "4294967295", "true", "\"l\"", "null",
                                                             "undefined", "null", "null"}));

    // A closure with a rest array: its receiver is an atom, then the three rest words.
    const Atom restAtoms[] = {makeIntAtom(9)};
    const ArgWord closure[] = {trueAtom, makeIntAtom(3), wordOfPointer(restAtoms), wordOfUint(1), 0,
                               wordOfPointer(envOf(gt::mid::Sprite_collect_each))};
    EXPECT_EQ(shimOf(gt::methodTable[gt::mid::Sprite_collect_each])(closure), ArgWord(0)) << "false is 0";
    EXPECT_EQ(lastNativeCall.args, (std::vector<std::string>{"true", "int 3", "rest int 9 (1)"}));
}

TEST_F(GeneratedModuleTest, MethodTableHoldsShimsOfCompiledMethodsOnly)
{
    EXPECT_EQ(gt::moduleEntry.info.methodTable, gt::methodTable);
    EXPECT_EQ(gt::moduleEntry.info.methodCount, gt::methodSlotCount);
    for (uint32_t id : {gt::mid::Graphics_lineStyle, gt::mid::Stream_readBytes, gt::mid::IEventDispatcher_addEventListener})
        EXPECT_EQ(gt::methodTable[id], nullptr) << "method " << id;
    for (uint32_t id : {gt::mid::Sprite_measure, gt::mid::EventDispatcher_iinit, gt::mid::script3_init,
                        gt::mid::Sprite_collect_activationInit})
        EXPECT_NE(gt::methodTable[id], nullptr) << "method " << id;
}

TEST_F(GeneratedModuleTest, MethodSlotInfoNamesTheActivationInitialisers)
{
    const AotMethodSlotInfo* info = gt::moduleEntry.info.methodSlotInfo;
    ASSERT_EQ(gt::moduleEntry.info.methodSlotInfoCount, gt::methodSlotCount);
    for (uint32_t id = 0; id < gt::methodSlotCount; ++id) {
        if (id == gt::mid::Sprite_collect) {
            EXPECT_EQ(info[id].envSlot, intptr_t(gt::mid::Sprite_collect_activationInit));
            EXPECT_EQ(info[id].initialiser, gt::methodTable[gt::mid::Sprite_collect_activationInit]);
        } else {
            EXPECT_EQ(info[id].envSlot, -1) << "method " << id;
            EXPECT_EQ(info[id].initialiser, nullptr) << "method " << id;
        }
    }
}

// --- Class entries -------------------------------------------------------------------

TEST_F(GeneratedModuleTest, ClassEntriesMapInterfaceMethodsToSlotNumbers)
{
    // The data interfaces of the built-in block take the numbers 0 to 34, so the event
    // dispatcher's come out as the player's: 35 to 39, at slots 6 to 10.
    ASSERT_EQ(gt::ifn::IEventDispatcher_addEventListener, 35u);
    struct Case {
        const char* what;
        const AotModuleEntry& module;
        uint32_t classIndex;
        uint32_t number;
        int32_t slot;
    };
    const Case cases[] = {
        {"EventDispatcher, first listener method", gt::moduleEntry, gt::cid::EventDispatcher, 35, 6},
        {"EventDispatcher, last listener method", gt::moduleEntry, gt::cid::EventDispatcher, 39, 10},
        {"EventDispatcher, the number before", gt::moduleEntry, gt::cid::EventDispatcher, 34, -1},
        {"EventDispatcher, the number after", gt::moduleEntry, gt::cid::EventDispatcher, 40, -1},
        {"EventDispatcher, number 0", gt::moduleEntry, gt::cid::EventDispatcher, 0, -1},
        {"EventDispatcher, the largest number", gt::moduleEntry, gt::cid::EventDispatcher, 4294967295u, -1},
        {"Sprite inherits the mapping", gt::moduleEntry, gt::cid::Sprite, 37, 8},
        {"a game class, 35", gg::moduleEntry, gg::cid::MainTimeline, 35, 6},
        {"a game class, 39", gg::moduleEntry, gg::cid::S_23, 39, 10},
        {"a game class, 34", gg::moduleEntry, gg::cid::MainTimeline, 34, -1},
        {"a game class, 40", gg::moduleEntry, gg::cid::S_23, 40, -1},
        {"a data input method", gt::moduleEntry, gt::cid::Stream, gluebase::ifn::IDataInput_readBoolean,
         int32_t(gt::disp::Stream_readBoolean)},
        {"objectEncoding of the input", gt::moduleEntry, gt::cid::Stream, gluebase::ifn::IDataInput_get_objectEncoding,
         int32_t(gt::disp::Stream_get_objectEncoding)},
        {"objectEncoding of the output", gt::moduleEntry, gt::cid::Stream, gluebase::ifn::IDataOutput_get_objectEncoding,
         int32_t(gt::disp::Stream_get_objectEncoding)},
        {"a setter", gt::moduleEntry, gt::cid::Stream, gluebase::ifn::IDataOutput_set_endian,
         int32_t(gt::disp::Stream_set_endian)},
        {"the stream's listener methods", gt::moduleEntry, gt::cid::Stream, 36, 7},
    };
    for (const Case& c : cases) {
        AotClassEntry entry = c.module.info.classEntries[c.classIndex];
        ASSERT_NE(entry, nullptr) << c.what;
        EXPECT_EQ(entry(c.number), c.slot) << c.what;
    }
    // Interfaces and classes that implement no interface method have no entry.
    EXPECT_EQ(gt::moduleEntry.info.classEntries[gt::cid::IEventDispatcher], nullptr);
    EXPECT_EQ(gt::moduleEntry.info.classEntries[gt::cid::Graphics], nullptr);
    EXPECT_EQ(gt::moduleEntry.info.classCount, gt::classCount);
}

// --- Module descriptor, digest and stub ----------------------------------------------

TEST_F(GeneratedModuleTest, DescriptorPointsAtTheBlockAndItsStaticStorage)
{
    const AotModuleInfo& info = gt::moduleEntry.info;
    EXPECT_EQ(info.abcData, gt::abcData);
    EXPECT_EQ(info.abcLength, gt::abcLength);
    EXPECT_EQ(info.debugRecords, nullptr);
    EXPECT_EQ(info.scriptTraits, gt::scriptTraits);
    EXPECT_EQ(info.activationTraits, gt::activationTraits);
    EXPECT_EQ(info.environmentCell, &gt::environmentCell);
    EXPECT_EQ(*info.environmentCell, nullptr);
    EXPECT_EQ(std::memcmp(gt::moduleEntry.digest, gt::abcDigest, kAotDigestSize), 0);
}

TEST_F(GeneratedModuleTest, LazyValueRecordsNameTheirPoolEntries)
{
    const AotModuleInfo& info = gt::moduleEntry.info;
    ASSERT_EQ(info.lazyEvalCount, gt::lazyValueCount);
    for (uint32_t i = 0; i < info.lazyEvalCount; ++i) {
        EXPECT_NE(info.lazyEvalPointers[i], &info.lazyEvalValues[i]) << "value " << i << " is still to compute";
        EXPECT_EQ(info.lazyEvalValues[i], 0u) << "value " << i;
        if (i > 0) {
            EXPECT_LE(info.lazyEvalTable[i - 1].envSlot, info.lazyEvalTable[i].envSlot) << "grouped by method";
        }
    }
    const AotLazyEvalRecord& dent = info.lazyEvalTable[gt::str::dent];
    EXPECT_EQ(dent.function, reinterpret_cast<void*>(&aotPoolStringByIndex));
    EXPECT_EQ(dent.envSlot, gt::mid::script3_init) << "the entry script's initialiser";
    EXPECT_EQ(text(pool->getStringAt(uint32_t(dent.argument))), "dent");
    const auto resolved = aotPoolStringByIndex(envOf(gt::mid::script3_init), dent.argument);
    EXPECT_EQ(text(reinterpret_cast<String*>(resolved)), "dent");

    const AotLazyEvalRecord& sprite = info.lazyEvalTable[gt::def::Sprite];
    EXPECT_EQ(sprite.function, reinterpret_cast<void*>(&aotFindDefinitionByIndex));
    MultinameRecord name;
    pool->parseMultiname(uint32_t(sprite.argument), name);
    EXPECT_EQ(text(name.name), "Sprite");
}

TEST_F(GeneratedModuleTest, TheStubsDigestSelectsTheGameModule)
{
    std::ifstream file(GLUEGAME_STUB, std::ios::binary);
    const std::vector<uint8_t> stub{std::istreambuf_iterator<char>(file), {}};
    ASSERT_EQ(stub.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(stub.begin(), stub.begin() + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::memcmp(stub.data() + 4, gg::moduleEntry.digest, kAotDigestSize), 0);
    EXPECT_EQ(std::memcmp(gg::abcDigest, gg::moduleEntry.digest, kAotDigestSize), 0);
    EXPECT_EQ(aotModuleTable.size(), 1u);
    EXPECT_EQ(findAotModule(aotModuleTable, stub.data() + 4), &gg::moduleEntry);

    // Read through the stub, the block binds the game's compiled methods.
    PoolObject* game = readThroughStub(stub);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->module(), &gg::moduleEntry);
    EXPECT_EQ(boundEntry(game, gg::mid::MainTimeline_frame1).compiledCode, gg::methodTable[gg::mid::MainTimeline_frame1]);
    EXPECT_NE(gg::methodTable[gg::mid::MainTimeline_frame1], nullptr);
}

TEST_F(GeneratedModuleTest, StaticNameRecordsListTheirMultinamesAndEndWithNull)
{
    std::vector<uint8_t> stub(4, 0);
    stub.insert(stub.end(), gg::moduleEntry.digest, gg::moduleEntry.digest + kAotDigestSize);
    PoolObject* game = readThroughStub(stub);
    const AotModuleInfo& info = gg::moduleEntry.info;
    // The name computed at run time ('*') has no name in the block.
    struct Case {
        uint32_t id;
        const char* name;
    };
    const Case cases[] = {{gg::mn::cepillo, "cepillo"},
                          {gg::mn::text, "text"},
                          {gg::mn::gotoAndPlay, "gotoAndPlay"},
                          {gg::mn::runtimeName, nullptr}};
    ASSERT_EQ(gg::nameRecordCount, std::size(cases));
    for (uint32_t i = 0; i < gg::nameRecordCount; ++i) {
        const char* what = cases[i].name ? cases[i].name : "*";
        EXPECT_EQ(cases[i].id, i) << what;
        ASSERT_NE(info.staticMultinames[i], nullptr) << what;
        MultinameRecord name;
        game->parseMultiname(info.staticMultinameIndices[i], name);
        if (cases[i].name)
            EXPECT_EQ(text(name.name), cases[i].name);
        else
            EXPECT_EQ(name.name, nullptr);
        EXPECT_EQ((name.flags & multiname_flag::kRuntimeName) != 0, !cases[i].name) << what;
        // A late-bound name: the package's open namespaces.
        EXPECT_TRUE(name.isNamespaceSet()) << what;
    }
    EXPECT_EQ(info.staticMultinames[gg::nameRecordCount], nullptr);
    EXPECT_EQ(info.staticMultinameIndices[gg::nameRecordCount], UINT32_MAX);
}

// --- Generated bodies ----------------------------------------------------------------

TEST_F(GeneratedModuleTest, GeneratedScriptInitialiserDefinesItsClasses)
{
    MethodEnv* env = envOf(gt::mid::script1_init);
    const ArgWord block[] = {0, wordOfPointer(env)};
    shimOf(gt::methodTable[gt::mid::script1_init])(block);
    ASSERT_EQ(supportCalls.size(), 1u);
    const SupportCall& call = supportCalls[0];
    EXPECT_EQ(call.name, "defineScriptClasses");
    EXPECT_EQ(call.env, env);
    ASSERT_EQ(call.classes.size(), 5u);
    const glue::ScriptClass& sprite = call.classes[2];
    EXPECT_EQ(sprite.classIndex, gt::cid::Sprite);
    EXPECT_EQ(sprite.slotId, gt::slot::Sprite);
    EXPECT_EQ(sprite.classTraitsCell, &gt::cells::Sprite_class);
    EXPECT_EQ(sprite.instanceTraitsCell, &gt::cells::Sprite_instance);
    // Its scopes: the script's global object, then Object, EventDispatcher, DisplayObject.
    ASSERT_EQ(sprite.scopeCount, 4u);
    EXPECT_EQ(sprite.scopeCells[0], &gt::scriptTraits[gt::sid::script1]);
    EXPECT_EQ(sprite.scopeCells[1], &gluebase::cells::Object_class);
    EXPECT_EQ(sprite.scopeCells[2], &gt::cells::EventDispatcher_class);
    EXPECT_EQ(sprite.scopeCells[3], &gt::cells::DisplayObject_class);
    // Its bases, each found by a lazy value of this initialiser and read from its slot.
    const char* const bases[] = {"Object", "EventDispatcher", "DisplayObject"};
    const uint32_t baseSlots[] = {gluebase::slot::Object, gt::slot::EventDispatcher, gt::slot::DisplayObject};
    ASSERT_EQ(sprite.baseCount, 3u);
    for (uint32_t i = 0; i < sprite.baseCount; ++i) {
        const AotLazyEvalRecord& record = gt::moduleEntry.info.lazyEvalTable[sprite.bases[i].lazyValue];
        EXPECT_EQ(record.envSlot, gt::mid::script1_init) << bases[i];
        EXPECT_EQ(record.function, reinterpret_cast<void*>(&aotFindDefinitionByIndex)) << bases[i];
        MultinameRecord name;
        pool->parseMultiname(uint32_t(record.argument), name);
        EXPECT_EQ(text(name.name), bases[i]);
        EXPECT_EQ(sprite.bases[i].slotId, baseSlots[i]) << bases[i];
    }
    EXPECT_EQ(call.classes[0].baseCount, 1u) << "Graphics extends Object";
}

TEST_F(GeneratedModuleTest, GeneratedInitialisersStoreSlotDefaultsAndRunTheBase)
{
    struct Case {
        const char* what;
        uint32_t method;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"a constructor with slot defaults", gt::mid::Graphics_iinit, {"initSlots", "constructSuper"}},
        {"a constructor without", gt::mid::Sprite_iinit, {"constructSuper"}},
        {"a class initialiser with slot defaults", gt::mid::Graphics_cinit, {"initSlots"}},
        {"a class initialiser without", gt::mid::Sprite_cinit, {}},
        {"an activation initialiser", gt::mid::Sprite_collect_activationInit, {"initSlots"}},
        {"an entry script with a constant", gt::mid::script3_init, {"initSlots"}},
    };
    ScriptObject* self = newObject<GraphicsObject>();
    for (const Case& c : cases) {
        supportCalls.clear();
        // An activation initialiser has no method record of its own in the pool: the
        // runtime makes one when the activation's function is first made.
        MethodEnv* env = envOf(c.method < gt::methodCount ? c.method : gt::mid::Sprite_collect);
        const ArgWord block[] = {wordOfPointer(self), wordOfPointer(env)};
        EXPECT_EQ(shimOf(gt::methodTable[c.method])(block), ArgWord(undefinedAtom)) << c.what;
        std::vector<std::string> calls;
        for (const SupportCall& call : supportCalls) {
            calls.push_back(call.name);
            EXPECT_EQ(call.env, env) << c.what;
            EXPECT_EQ(call.object, self) << c.what;
        }
        EXPECT_EQ(calls, c.calls) << c.what;
    }
}

} // namespace
} // namespace ovrik::test
