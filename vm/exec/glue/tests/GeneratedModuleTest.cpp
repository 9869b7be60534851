// The generated modules of the test blocks (gluebase, gluetest with natives, gluegame
// read from a stub), loaded by the block reader and called the way the runtime calls
// them: native rows and thunks, class factories, call shims of compiled methods, class
// entries, lazy-value records and the generated initialisers.
#include "vm/exec/glue/tests/ModuleTestSupport.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/exec/glue/tests/TestNatives.h"

#include "vm/abc/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledInvoker.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/exec/ScriptInit.h"
#include "vm/exec/glue/LazyResolvers.h"
#include "vm/exec/glue/ScriptGlobals.h"

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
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
        const NativeMethodEntry* row = gt::bindingInfo().nativeMethodAt(uint32_t(id));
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
        const NativeMethodEntry* row = gt::bindingInfo().nativeMethodAt(c.method);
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
    const NativeMethodEntry* thresholdRow = gt::bindingInfo().nativeMethodAt(gt::mid::Graphics_threshold);
    EXPECT_EQ(thresholdRow->thunk(envOf(gt::mid::Graphics_threshold), 2, threshold), ArgWord(0x00F0));

    const NativeMethodEntry* getter = gt::bindingInfo().nativeMethodAt(gt::mid::Graphics_get_thickness);
    EXPECT_EQ(doubleOfWord(getter->thunk(envOf(gt::mid::Graphics_get_thickness), 0, &receiver)), 6.5);

    // A void native gives the undefined atom; a Boolean result is 0 or 1.
    ArgWord setter[] = {receiver, wordOfDouble(1.0)};
    const NativeMethodEntry* setterRow = gt::bindingInfo().nativeMethodAt(gt::mid::Graphics_set_thickness);
    EXPECT_EQ(setterRow->thunk(envOf(gt::mid::Graphics_set_thickness), 1, setter), undefinedAtom);
    ArgWord global[] = {0, wordOfDouble(0.0)};
    const NativeMethodEntry* isNaN = gt::bindingInfo().nativeMethodAt(gt::mid::isNaN);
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
        gt::bindingInfo().nativeMethodAt(c.method)->thunk(envOf(c.method), int32_t(c.argc), argv.data());
        EXPECT_EQ(lastNativeCall.args, c.recorded) << c.what;
    }
}

TEST_F(GeneratedModuleTest, VirtualNativesReachTheSubclassOverride)
{
    EventDispatcherObject* dispatcher = newObject<EventDispatcherObject>();
    SpriteObject* sprite = newObject<SpriteObject>();
    const NativeMethodEntry* row = gt::bindingInfo().nativeMethodAt(gt::mid::EventDispatcher_addEventListener);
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
    for (uint32_t id : {gt::mid::Sprite_measure, gt::mid::EventDispatcher_iinit, gt::mid::gluetest_trace_init,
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
    EXPECT_EQ(dent.envSlot, gt::mid::gluetest_trace_init) << "the entry script's initialiser";
    EXPECT_EQ(text(pool->getStringAt(uint32_t(dent.argument))), "dent");
    const auto resolved = aotPoolStringByIndex(envOf(gt::mid::gluetest_trace_init), dent.argument);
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

// The generated initialisers run through their shims with the library's own support:
// the scripts are prepared in a domain environment of the toplevel, and the methods are
// bound by the execution manager.
class GeneratedBodyTest : public ModuleTest {
protected:
    GeneratedBodyTest()
        : ModuleTest(false)
    {
        dispatcherConstructions.clear();
        prepareScripts();
    }
    ~GeneratedBodyTest() override { releaseLazyValues(gt::moduleEntry.info); }

    static ClassClosure* classIn(ScriptObject* global, uint32_t slotId)
    {
        return atomPtr<ClassClosure>(getSlotAtom(global, slotId - 1));
    }
    std::string slotText(ScriptObject* object, uint32_t slotId)
    {
        return text(core.atomToString(getSlotAtom(object, slotId - 1)));
    }
};

TEST_F(GeneratedBodyTest, GeneratedScriptInitialiserDefinesItsClasses)
{
    ScriptEnv* env = scriptEnv(pool, gt::sid::gluetest_Graphics);
    ScriptObject* global = aotInitScriptGlobal(env);
    const ArgWord block[] = {wordOfPointer(global), wordOfPointer(env)};
    shimOf(gt::methodTable[gt::mid::gluetest_Graphics_init])(block);

    // Each class in its slot of the global object.
    const std::pair<uint32_t, uint32_t> classes[] = {
        {gt::cid::Graphics, gt::slot::Graphics}, {gt::cid::DisplayObject, gt::slot::DisplayObject},
        {gt::cid::Sprite, gt::slot::Sprite},     {gt::cid::MovieClip, gt::slot::MovieClip},
        {gt::cid::IBitmapDrawable, gt::slot::IBitmapDrawable},
    };
    for (const auto& [classIndex, slotId] : classes) {
        ClassClosure* cls = classIn(global, slotId);
        ASSERT_NE(cls, nullptr) << "class " << classIndex;
        EXPECT_EQ(cls->vtable()->traits(), pool->classTraitsAt(classIndex)) << "class " << classIndex;
    }
    Traits* sprite = pool->classTraitsAt(gt::cid::Sprite);
    EXPECT_EQ(gt::cells::Sprite_class, sprite);
    EXPECT_EQ(gt::cells::Sprite_instance, sprite->itraits());

    // The bases of its classes (Object, then down to Sprite, MovieClip's direct base),
    // each found by a lazy value of this initialiser (the global object of the script
    // that defines it) and read from its slot there.
    struct Base {
        const char* name;
        ScriptObject* global;
        uint32_t slotId;
    };
    const Base bases[] = {
        {"Object", scriptEnv(basePool, gb::sid::gluebase)->global(), gb::slot::Object},
        {"EventDispatcher", scriptEnv(pool, gt::sid::gluetest_IEventDispatcher)->global(), gt::slot::EventDispatcher},
        {"DisplayObject", global, gt::slot::DisplayObject},
        {"Sprite", global, gt::slot::Sprite},
    };
    const AotModuleInfo& info = gt::moduleEntry.info;
    std::vector<uint32_t> lazyValues;
    for (uint32_t k = 0; k < gt::lazyValueCount; ++k) {
        if (info.lazyEvalTable[k].envSlot == gt::mid::gluetest_Graphics_init)
            lazyValues.push_back(k);
    }
    ASSERT_EQ(lazyValues.size(), std::size(bases));
    for (size_t i = 0; i < std::size(bases); ++i) {
        const AotLazyEvalRecord& record = info.lazyEvalTable[lazyValues[i]];
        EXPECT_EQ(record.function, reinterpret_cast<void*>(&aotFindDefinitionByIndex)) << bases[i].name;
        MultinameRecord name;
        pool->parseMultiname(uint32_t(record.argument), name);
        EXPECT_EQ(text(name.name), bases[i].name);
        ASSERT_NE(bases[i].global, nullptr) << bases[i].name;
        EXPECT_EQ(info.lazyEvalPointers[lazyValues[i]], &info.lazyEvalValues[lazyValues[i]])
            << bases[i].name << " was found by the initialiser";
        EXPECT_EQ(readLazyValue(env, info, lazyValues[i]), reinterpret_cast<uintptr_t>(bases[i].global))
            << bases[i].name;
    }

    // Its scopes: the script's global object, then Object, EventDispatcher, DisplayObject,
    // typed as they are; its base the last of them.
    ClassClosure* spriteClass = classIn(global, gt::slot::Sprite);
    const Atom scopes[] = {global->atom(), classIn(bases[0].global, bases[0].slotId)->atom(),
                           classIn(bases[1].global, bases[1].slotId)->atom(),
                           classIn(bases[2].global, bases[2].slotId)->atom()};
    const ScopeChain* scope = spriteClass->vtable()->init()->scope();
    const ScopeTypeChain* scopeTypes = sprite->m_declaringScope;
    ASSERT_NE(scopeTypes, nullptr);
    ASSERT_EQ(scopeTypes->size(), int32_t(std::size(scopes)));
    for (int32_t i = 0; i < int32_t(std::size(scopes)); ++i) {
        EXPECT_EQ(scope->scope(i), scopes[i]) << "scope " << i;
        EXPECT_EQ(scopeTypes->scopeTraits(i), atomPtr<ScriptObject>(scopes[i])->traits()) << "scope " << i;
    }
    EXPECT_EQ(scopeTypes->scopeTraits(0), gt::scriptTraits[gt::sid::gluetest_Graphics]);
    EXPECT_EQ(spriteClass->ivtable()->base(), classIn(global, gt::slot::DisplayObject)->ivtable());
    EXPECT_EQ(classIn(global, gt::slot::MovieClip)->ivtable()->base(), spriteClass->ivtable());

    // Graphics extends Object.
    ClassClosure* graphics = classIn(global, gt::slot::Graphics);
    EXPECT_EQ(pool->classTraitsAt(gt::cid::Graphics)->m_declaringScope->size(), 2);
    EXPECT_EQ(graphics->ivtable()->base(), classIn(bases[0].global, bases[0].slotId)->ivtable());
}

TEST_F(GeneratedBodyTest, GeneratedInitialisersStoreSlotDefaultsAndRunTheBase)
{
    // Running the display script makes Sprite's activation initialiser with its class.
    ScriptEnv* display = scriptEnv(pool, gt::sid::gluetest_Graphics);
    runScriptOnce(display);
    Traits* activation = gt::activationTraits[gt::mid::Sprite_collect];
    ASSERT_NE(activation, nullptr);
    ASSERT_NE(activation->init(), nullptr);

    // Every receiver's VTable has a base whose constructor records the objects it runs on.
    VTable* base = vtableOf(instanceTraits(gt::cid::EventDispatcher));
    base->setInit(envOf(gt::mid::EventDispatcher_iinit, base));

    struct Case {
        const char* what;
        uint32_t method;
        Traits* type;
        std::function<ScriptObject*(VTable*)> make;
        // Slot ids and the texts of the values they hold after the call.
        std::vector<std::pair<uint32_t, std::string>> slots;
        bool runsBase;
    };
    const auto plainObject = [this](VTable* vtable) { return ScriptObject::create(gc(), vtable, nullptr); };
    const Case cases[] = {
        {"a constructor with slot defaults", gt::mid::Graphics_iinit, instanceTraits(gt::cid::Graphics),
         [this](VTable* vtable) { return new (gc(), vtable) GraphicsObject(vtable, nullptr); },
         {{gt::slot::Graphics_width, "3"}, {gt::slot::Graphics_tag, "x"}, {gt::slot::Graphics_strokes, "0"}}, true},
        {"a constructor without", gt::mid::Sprite_iinit, instanceTraits(gt::cid::Sprite),
         [this](VTable* vtable) { return new (gc(), vtable) SpriteObject(vtable, nullptr); }, {}, true},
        {"a class initialiser with slot defaults", gt::mid::Graphics_cinit, pool->classTraitsAt(gt::cid::Graphics),
         [this](VTable* vtable) { return new (gc(), vtable) GraphicsClass(vtable); },
         {{gt::slot::Graphics_static_CAPS, "round"}, {gt::slot::Graphics_static_created, "2"}}, false},
        {"a class initialiser without", gt::mid::Sprite_cinit, pool->classTraitsAt(gt::cid::Sprite),
         [this](VTable* vtable) { return new (gc(), vtable) ClassClosure(vtable); }, {}, false},
        {"an activation initialiser", gt::mid::Sprite_collect_activationInit, activation, plainObject,
         {{gt::slot::Sprite_collect_seen, "1"}, {gt::slot::Sprite_collect_last, "undefined"}}, false},
        {"an entry script with a constant", gt::mid::gluetest_trace_init, pool->scriptTraitsAt(gt::sid::gluetest_trace),
         plainObject, {{gt::slot::version, "1"}}, false},
    };
    for (const Case& c : cases) {
        dispatcherConstructions.clear();
        VTable* vtable = vtableOf(c.type, base);
        // An activation initialiser has no method record in the pool: the runtime made one
        // with the activation's type.
        MethodEnv* env = envOf(c.method < gt::methodCount ? pool->methodAt(c.method) : c.type->init(), vtable);
        ScriptObject* self = c.make(vtable);
        keep(self);
        const ArgWord block[] = {wordOfPointer(self), wordOfPointer(env)};
        EXPECT_EQ(shimOf(gt::methodTable[c.method])(block), ArgWord(undefinedAtom)) << c.what;
        for (const auto& [slotId, expected] : c.slots)
            EXPECT_EQ(slotText(self, slotId), expected) << c.what << ", slot " << slotId;
        EXPECT_EQ(dispatcherConstructions, c.runsBase ? std::vector<ScriptObject*>{self} : std::vector<ScriptObject*>{})
            << c.what;
    }
}

} // namespace
} // namespace ovrik::test
