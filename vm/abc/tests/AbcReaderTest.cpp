#include "vm/abc/tests/AbcTestSupport.h"

#include "vm/abc/AbcFile.h"
#include "vm/abc/tests/reader_ids.h"
#include "vm/core/Debugger.h"
#include "vm/core/PrintWriter.h"

#include <cmath>

namespace ovrik::test {
namespace {

constexpr uint8_t kPublicNs = abc_kind::kPackageNamespace;

// Public namespace "" and multiname 1 = the qname of string 1, for blocks that need a
// name to point at.
BlockBytes blockWithName(std::string_view name)
{
    BlockBytes b;
    b.strings = {3, str(name) + str("")};
    b.namespaces = {2, u8(kPublicNs) + u30(2)};
    b.multinames = {2, u8(abc_kind::kQName) + u30(1) + u30(1)};
    return b;
}

struct BrokenCase {
    const char* name;
    Bytes bytes;
    int32_t error;
    std::vector<std::string> args = {};
    bool stub = false;
};

Bytes stubBytes(size_t size)
{
    Bytes b(size, 0);
    for (size_t i = 4; i < size; ++i)
        b[i] = uint8_t(i);
    return b;
}

std::vector<BrokenCase> brokenBlocks()
{
    std::vector<BrokenCase> cases;
    auto add = [&](const char* name, const BlockBytes& b, int32_t error, std::vector<std::string> args = {}) {
        cases.push_back({name, b.bytes(), error, std::move(args)});
    };

    cases.push_back({"three bytes", {0x10, 0x00, 0x2E}, 1107});
    cases.push_back({"version 47.12", version(47, 12) + Bytes(20, 0), 1042, {"47", "12"}});
    cases.push_back({"version 46.15", version(46, 15) + Bytes(20, 0), 1042, {"46", "15"}});
    cases.push_back({"46.16 block without a binding record", BlockBytes{}.bytes(), 1107, {}, true});
    cases.push_back({"stub whose digest matches no module", stubBytes(24), 1107, {}, true});
    cases.push_back({"25-byte stub", stubBytes(25), 1107, {}, true});
    cases.push_back({"23-byte stub", stubBytes(23), 1107, {}, true});

    {
        BlockBytes b;
        b.ints = {1000, {}};
        add("int count larger than the bytes left", b, 1107);
    }
    {
        // The pool integer starts inside the block and runs off its end.
        Bytes bytes = version(46, 16) + u30(2) + u8(0x80);
        cases.push_back({"int entry running off the end", bytes, 1107});
    }
    {
        Bytes bytes = version(46, 16) + u30(0) + u30(0) + u30(2) + Bytes{0, 0, 0, 0, 0, 0, 0};
        cases.push_back({"double entry past the end", bytes, 1107});
    }
    {
        // A string that ends exactly at the end of the block.
        Bytes bytes = version(46, 16) + u30(0) + u30(0) + u30(0) + u30(2) + str("abc");
        cases.push_back({"string ending at the block end", bytes, 1107});
    }
    {
        Bytes bytes = version(46, 16) + u30(0) + u30(0) + u30(0) + u30(2) + u30(100) + Bytes(10, 'a');
        cases.push_back({"string longer than the block", bytes, 1107});
    }
    {
        Bytes bytes = version(46, 16) + u30(0) + u30(0) + u30(0) + Bytes{0x80, 0x80, 0x80, 0x80, 0x04} + Bytes(8, 0);
        cases.push_back({"string count of 2^30", bytes, 1107});
    }
    {
        BlockBytes b;
        b.strings = {2, str("u")};
        b.namespaces = {2, u8(0x06) + u30(1)};
        add("namespace kind 0x06", b, 1033, {"1"});
    }
    {
        BlockBytes b;
        b.strings = {2, str("u")};
        b.namespaces = {2, u8(kPublicNs) + u30(5)};
        add("namespace URI index past the strings", b, 1032, {"5", "2"});
    }
    {
        BlockBytes b;
        b.namespaces = {2, u8(abc_kind::kPrivateNamespace) + u30(1)};
        add("private namespace URI index past the strings", b, 1032, {"1", "0"});
    }
    {
        BlockBytes b = blockWithName("a");
        b.namespaceSets = {2, u30(2) + u30(1) + u30(0)};
        add("namespace set member 0", b, 1080);
    }
    {
        BlockBytes b = blockWithName("a");
        b.namespaceSets = {2, u30(1) + u30(7)};
        add("namespace set member past the namespaces", b, 1032, {"7", "2"});
    }
    {
        BlockBytes b = blockWithName("a");
        b.namespaceSets = {2, u30(400)};
        add("namespace set larger than the bytes left", b, 1107);
    }
    {
        BlockBytes b = blockWithName("a");
        b.multinames = {2, u8(0x20)};
        add("multiname kind 0x20", b, 1033, {"1"});
    }
    {
        BlockBytes b = blockWithName("a");
        b.namespaceSets = {2, u30(1) + u30(1)};
        b.multinames = {2, u8(abc_kind::kMultiname) + u30(1) + u30(0)};
        add("multiname with namespace set 0", b, 1032, {"0", "2"});
    }
    {
        BlockBytes b = blockWithName("a");
        b.multinames = {2, u8(abc_kind::kQName) + u30(1) + u30(9)};
        add("qname naming a string past the pool", b, 1032, {"9", "3"});
    }
    {
        BlockBytes b = blockWithName("Vector");
        b.multinames = {3, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kTypeName) + u30(1) + u30(2) + u30(1)};
        add("type name with two parameters", b, 1107);
    }
    {
        BlockBytes b = blockWithName("Vector");
        b.multinames = {3, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kTypeName) + u30(0) + u30(1) + u30(1)};
        add("type name based on multiname 0", b, 1032, {"0", "3"});
    }
    {
        BlockBytes b = blockWithName("Vector");
        b.multinames = {4, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kTypeName) + u30(1) + u30(1) + u30(1) +
                               u8(abc_kind::kTypeName) + u30(2) + u30(1) + u30(1)};
        add("type name based on a type name", b, 1107);
    }
    {
        BlockBytes b = blockWithName("Vector");
        b.multinames = {3, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kTypeName) + u30(1) + u30(1) + u30(2)};
        add("type name whose parameter is itself", b, 1107);
    }
    {
        // 2 = Vector.<3>, 3 = Vector.<2>.
        BlockBytes b = blockWithName("Vector");
        b.multinames = {4, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kTypeName) + u30(1) + u30(1) + u30(3) +
                               u8(abc_kind::kTypeName) + u30(1) + u30(1) + u30(2)};
        add("type-name loop", b, 1107);
    }
    {
        BlockBytes b;
        b.methods = {1000, {}};
        add("method count larger than the bytes left", b, 1107);
    }
    {
        BlockBytes b;
        b.methods = {1, methodRecord({}, 4, 0, 0)};
        add("return type past the multinames", b, 1032, {"4", "0"});
    }
    {
        BlockBytes b;
        b.methods = {1, methodRecord({0}, 0, 0, method_flag::kHasOptional, u30(0))};
        add("option count 0", b, 1107);
    }
    {
        BlockBytes b;
        b.methods = {1, methodRecord({0}, 0, 0, method_flag::kHasOptional, u30(2) + u30(0) + u8(0) + u30(0) + u8(0))};
        add("option count above the parameter count", b, 1107);
    }
    {
        BlockBytes b;
        b.methods = {1, methodRecord({}, 0, 0, method_flag::kNative)};
        add("native method without a native row", b, 1079);
    }
    {
        BlockBytes b = blockWithName("Meta");
        b.metadata = {1, u30(0) + u30(0)};
        add("metadata named by string 0", b, 1032, {"0", "3"});
    }
    {
        BlockBytes b = blockWithName("Meta");
        b.metadata = {1, u30(1) + u30(3) + u30(1)};
        b.tail = {};
        add("metadata items past the end", b, 1107);
    }
    return cases;
}

TEST_F(AbcTest, BrokenBlocksRaiseTheirVerifyErrors)
{
    for (const BrokenCase& c : brokenBlocks()) {
        const ReadResult r = read(c.bytes, nullptr, c.stub);
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.args, c.args) << c.name;
    }
}

TEST_F(AbcTest, ErrorMessagesCarryTheirArguments)
{
    try {
        AbcVerifyErrorThrower().verifyError(errors::kNotAnAbcFile, {"47", "12"});
    } catch (const AbcVerifyError& e) {
        EXPECT_STREQ(e.what(), "Error #1042: Not an ABC file.  major_version=47 minor_version=12.");
    }
}

TEST_F(AbcTest, PoolsKeepValuesCountsAndPositions)
{
    BlockBytes b;
    b.ints = {3, u30(uint32_t(-5)) + u30(0x7FFFFFFF)};
    b.uints = {2, u30(0xFFFFFFFF)};
    b.doubles = {2, f64(2.5)};
    b.strings = {4, str("Vector") + str("") + str("int")};
    b.namespaces = {2, u8(kPublicNs) + u30(2)};
    b.namespaceSets = {2, u30(1) + u30(1)};
    // 1 Vector, 2 int, 3 Vector.<int>, 4 Vector.<Vector.<int>>, 5 a multiname in set 1.
    b.multinames = {6, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kQName) + u30(1) + u30(3) +
                           u8(abc_kind::kTypeName) + u30(1) + u30(1) + u30(2) + u8(abc_kind::kTypeName) + u30(1) +
                           u30(1) + u30(3) + u8(abc_kind::kMultinameA) + u30(3) + u30(1)};
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->intCount(), 3u);
    EXPECT_EQ(pool->intAt(1), -5);
    EXPECT_EQ(pool->intAt(2), 0x7FFFFFFF);
    EXPECT_EQ(pool->uintAt(1), 0xFFFFFFFFu);
    EXPECT_EQ(pool->doubleAt(1), 2.5);
    EXPECT_EQ(pool->stringCount(), 4u);
    EXPECT_EQ(pool->multinameCount(), 6u);
    EXPECT_EQ(pool->namespaceSetMembers(1), std::vector<uint32_t>{1});
    EXPECT_TRUE(pool->namespaceSetHasPublicEmpty(1));
    EXPECT_EQ(pool->version(), kAbcVersion46_16);

    MultinameRecord nested;
    pool->parseMultiname(4, nested);
    EXPECT_TRUE(nested.isParameterised());
    EXPECT_EQ(utf8(nested.name), "Vector");
    EXPECT_EQ(nested.typeParameter, 3u);
    EXPECT_EQ(pool->printMultiname(4), "Vector.<Vector.<int>>");

    MultinameRecord attribute;
    pool->parseMultiname(5, attribute);
    EXPECT_TRUE(attribute.isAttribute() && attribute.isNamespaceSet());
    EXPECT_EQ(attribute.namespaceSetIndex, 1u);
    EXPECT_EQ(utf8(attribute.name), "int");
}

TEST_F(AbcTest, CountOfOneReadsNoEntries)
{
    BlockBytes b;
    b.ints = {1, {}};
    b.strings = {1, {}};
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->intCount(), 1u);
    EXPECT_EQ(pool->intAt(0), 0);
    EXPECT_EQ(utf8(pool->getStringAt(0)), "");
}

TEST_F(AbcTest, StringsAreMadeOnceAndInternedAcrossPools)
{
    BlockBytes b;
    b.strings = {2, str("caf\xC3\xA9")};
    PoolObject* first = readOk(b.bytes());
    PoolObject* second = readOk(b.bytes());
    ASSERT_TRUE(first && second);
    String* s = first->getStringAt(1);
    EXPECT_EQ(first->getStringAt(1), s);
    EXPECT_EQ(second->getStringAt(1), s);
    EXPECT_TRUE(s->isInterned());
    EXPECT_EQ(s->length(), 4);
    EXPECT_EQ(s->charCodeAt(3), 0xE9);
}

TEST_F(AbcTest, QNameWithoutNamespaceOrNameDecodesEmpty)
{
    BlockBytes b;
    b.multinames = {2, u8(abc_kind::kQName) + u30(0) + u30(0)};
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    MultinameRecord record;
    pool->parseMultiname(1, record);
    EXPECT_TRUE(record.isQualified());
    EXPECT_EQ(record.name, nullptr);
    EXPECT_EQ(record.namespaceIndex, 0u);
}

// A URI ending in a version marker belongs to that version alone and loses the
// marker; any other private-use character is dropped with the default versions kept.
TEST_F(AbcTest, ApiVersionMarkersSelectTheNamespaceVersions)
{
    struct Case {
        const char* name;
        std::string uri;
        uint32_t mask;
        bool stripped;
    };
    const uint32_t first = 0xE000 + core.apiFirstVersion;
    auto utf8Char = [](uint32_t c) {
        return std::string{char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)), char(0x80 | (c & 0x3F))};
    };
    const Case cases[] = {
        {"plain URI", "flash.display", kApiMask, false},
        {"first version", "flash.display" + utf8Char(first), 1, true},
        {"third version", "flash.display" + utf8Char(first + 2), 4, true},
        {"last version (count included)", "a" + utf8Char(first + core.apiVersionCount), 1u << core.apiVersionCount, true},
        {"private-use character outside the versions", "a" + utf8Char(0xE123), kApiMask, true},
        {"character past the private-use area", "a" + utf8Char(0xF900), kApiMask, false},
    };
    for (const Case& c : cases) {
        BlockBytes b;
        b.strings = {2, str(c.uri)};
        b.namespaces = {3, u8(kPublicNs) + u30(1) + u8(abc_kind::kPrivateNamespace) + u30(1)};
        PoolObject* pool = readOk(b.bytes());
        ASSERT_NE(pool, nullptr) << c.name;
        EXPECT_EQ(pool->namespaceAt(1).apiMask, c.mask) << c.name;
        EXPECT_EQ(pool->namespaceAt(1).stripLastUnit, c.stripped) << c.name;
        EXPECT_EQ(pool->namespaceAt(2).kind, NamespaceKind::Private) << c.name;
        EXPECT_FALSE(pool->namespaceAt(2).stripLastUnit) << c.name;
    }
}

TEST_F(AbcTest, TraitNamesMustBeQualifiedOutsideNativePools)
{
    BlockBytes b = blockWithName("a");
    b.namespaceSets = {2, u30(1) + u30(1)};
    b.multinames = {4, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kMultiname) + u30(1) + u30(1) +
                           u8(abc_kind::kQNameA) + u30(1) + u30(1)};
    PoolObject* pool = readOk(b.bytes());
    ASSERT_NE(pool, nullptr);
    AbcVerifyErrorThrower thrower;
    struct Case {
        uint32_t index;
        int32_t error;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1033}, Case{3, 1033}, Case{0, 1032}, Case{4, 1032}}) {
        int32_t error = 0;
        try {
            MultinameRecord record;
            pool->parseTraitName(c.index, record, &thrower);
        } catch (const AbcVerifyError& e) {
            error = e.errorId();
        }
        EXPECT_EQ(error, c.error) << "multiname " << c.index;
    }
}

// --- Generated blocks --------------------------------------------------------------

TEST_F(AbcTest, GeneratedBlockBindsCompiledMethodsAndLeavesTheRestAsBytecode)
{
    const AotMethodCode code = [] {};
    AotMethodCode table[reader_block::methodCount] = {};
    table[reader_block::mid::P_scale] = code;
    table[reader_block::mid::P_get_x] = code;
    PoolBindingInfo binding{.abcData = reader_block::abcData,
                            .abcLength = reader_block::abcLength,
                            .methodTable = table,
                            .methodCount = reader_block::methodCount};
    PoolObject* pool = readOk(Bytes(reader_block::abcData, reader_block::abcData + reader_block::abcLength), &binding);
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->methodCount(), reader_block::methodCount);
    ASSERT_EQ(binder.bound.size(), reader_block::methodCount);
    for (uint32_t id = 0; id < reader_block::methodCount; ++id) {
        const MethodInfo* m = pool->methodAt(id);
        const bool compiled = table[id] != nullptr;
        EXPECT_EQ(m->isCompiled(), compiled) << id;
        EXPECT_EQ(m->hasFlag(method_flag::kNoImplementation), !compiled) << id;
        EXPECT_EQ(m->isNative(), compiled) << id;
        EXPECT_EQ(binder.bound[id].hasEntry, compiled) << id;
    }
    EXPECT_EQ(binder.bound[reader_block::mid::P_scale].entry.invoker, CompiledInvoker::Double);
    EXPECT_EQ(binder.bound[reader_block::mid::P_get_x].entry.invoker, CompiledInvoker::Atom);
}

TEST_F(AbcTest, StubSelectsItsModuleByDigest)
{
    AotMethodCode table[reader_block::methodCount] = {};
    table[reader_block::mid::helper] = [] {};
    AotModuleEntry modules[2];
    modules[0].digest[0] = 1; // another module's digest
    std::memcpy(modules[1].digest, reader_block::abcDigest, kAotDigestSize);
    modules[1].info.abcData = reader_block::abcData;
    modules[1].info.abcLength = reader_block::abcLength;
    modules[1].info.methodTable = table;
    modules[1].info.methodCount = reader_block::methodCount;
    core.modules = modules;

    const Bytes stub = Bytes(4, 0) + Bytes(reader_block::abcDigest, reader_block::abcDigest + kAotDigestSize);
    const ReadResult r = read(stub, nullptr, true);
    ASSERT_EQ(r.error, 0);
    EXPECT_EQ(r.pool->module(), &modules[1]);
    EXPECT_FALSE(r.pool->isNative());
    EXPECT_EQ(r.pool->blockStart(), reader_block::abcData);
    EXPECT_TRUE(r.pool->methodAt(reader_block::mid::helper)->isCompiled());
    EXPECT_FALSE(r.pool->methodAt(reader_block::mid::P_iinit)->isCompiled());

    // One byte of the digest changed: no module.
    Bytes other = stub;
    other[23] ^= 1;
    EXPECT_EQ(read(other, nullptr, true).error, 1107);
}

// A module that carries per-method debug records, read through its stub: the debugger
// gets one record of the block, and the pool one entry per method.
TEST_F(AbcTest, AModulesDebugRecordsRegisterTheBlockWithTheDebugger)
{
    AotMethodCode table[reader_block::methodCount] = {};
    AotModuleEntry module;
    std::memcpy(module.digest, reader_block::abcDigest, kAotDigestSize);
    module.info.abcData = reader_block::abcData;
    module.info.abcLength = reader_block::abcLength;
    module.info.methodTable = table;
    module.info.methodCount = reader_block::methodCount;
    AotModuleEntry modules[] = {module};
    core.modules = modules;
    const Bytes stub = Bytes(4, 0) + Bytes(reader_block::abcDigest, reader_block::abcDigest + kAotDigestSize);

    // Without records, or without a debugger, nothing is registered.
    RecordingDebugger& debugger = addDebugger();
    PoolObject* plain = read(stub, nullptr, true).pool;
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(debugger.abcFileCount(), 0u);
    ASSERT_EQ(plain->debuggerInfoCount(), reader_block::methodCount);
    for (uint32_t id = 0; id < reader_block::methodCount; ++id)
        EXPECT_EQ(plain->debuggerInfoAt(id), nullptr) << id;

    // Method `helper` names a source file and its second local, and has two lines;
    // string 1 of the block serves as both names.
    const uint32_t localNames[] = {0, 1};
    const uint32_t lines[] = {3, 7};
    AotMethodDebugRecord records[reader_block::methodCount] = {};
    records[reader_block::mid::helper] = {2, 4, 1, localNames, 2, lines};
    modules[0].info.debugRecords = records;
    PoolObject* pool = read(stub, nullptr, true).pool;
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(debugger.abcFileCount(), 1u);
    AbcFile* file = debugger.abcFileOf(pool);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(debugger.abcFileAt(0), file);
    EXPECT_EQ(file->size(), 0u);
    String* name = pool->getStringAt(1);
    EXPECT_EQ(file->sourceNamed(name), nullptr) << "the file keeps no source";

    ASSERT_EQ(pool->debuggerInfoCount(), reader_block::methodCount);
    for (uint32_t id = 0; id < reader_block::methodCount; ++id) {
        const DebuggerMethodInfo* info = pool->debuggerInfoAt(id);
        ASSERT_NE(info, nullptr) << id;
        EXPECT_EQ(info->file(), file) << id;
        EXPECT_EQ(info->codeSize(), -1) << id;
    }
    const DebuggerMethodInfo* helper = pool->debuggerInfoAt(reader_block::mid::helper);
    EXPECT_EQ(helper->localCount(), 2);
    EXPECT_EQ(helper->maxScopeDepth(), 4);
    EXPECT_EQ(helper->localName(0), nullptr);
    EXPECT_EQ(helper->localName(1), name);
}

TEST_F(AbcTest, GeneratedBlockKeepsMethodNames)
{
    PoolObject* pool = readOk(Bytes(reader_block::abcData, reader_block::abcData + reader_block::abcLength));
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(utf8(pool->methodNameAt(reader_block::mid::P_get_x)), "x");
    EXPECT_EQ(utf8(pool->methodNameAt(reader_block::mid::helper)), "helper");
    core.keepMethodNames = false;
    EXPECT_EQ(pool->methodNameAt(reader_block::mid::helper), nullptr);
}

// One record of every kind, and the lines a verbose read prints for them.
TEST_F(AbcTest, VerboseReadPrintsEveryRecord)
{
    BlockBytes b;
    b.ints = {2, u30(uint32_t(-5))};
    b.uints = {2, u30(7)};
    b.doubles = {2, f64(2.5)};
    b.strings = {4, str("A") + str("") + str("x")};
    b.namespaces = {2, u8(kPublicNs) + u30(2)};
    b.namespaceSets = {2, u30(1) + u30(1)};
    // 1 = A, 2 = x in namespace set 1.
    b.multinames = {3, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kMultiname) + u30(3) + u30(1)};
    // 0: (A) named x, the script's initialiser; 1 and 2: A's initialisers; 3: a body.
    b.methods = {4, methodRecord({1}, 0, 3, 0) + methodRecord({}, 0, 0, 0) + methodRecord({}, 0, 0, 0) +
                        methodRecord({}, 0, 0, 0)};
    b.metadata = {1, u30(1) + u30(1) + u30(3) + u30(1)};
    const Bytes slotA = u30(1) + u8(0) + u30(0) + u30(0) + u30(0);
    const Bytes classA = u30(1) + u8(0x44) + u30(0) + u30(0) + u30(1) + u30(0);
    b.tail = u30(1) + u30(1) + u30(0) + u8(0) + u30(0) + u30(1) + u30(1) + slotA + // instance A
             u30(2) + u30(0) +                                                     // class A
             u30(1) + u30(0) + u30(1) + classA +                                   // script
             u30(1) + u30(3) + u30(1) + u30(1) + u30(0) + u30(1) + u30(1) + u8(0x47) + u30(1) + u30(0) + u30(1) +
             u30(1) + u30(1) + u30(0) + u30(0) + u8(0); // body of method 3

    // Multinames are placed from the block start: after the version, the other pools
    // and the multiname count.
    Bytes head = b.versionWord;
    for (const Section* pool : {&b.ints, &b.uints, &b.doubles, &b.strings, &b.namespaces, &b.namespaceSets})
        head = head + u30(pool->count) + pool->body;
    const size_t multinames = head.size() + u30(b.multinames.count).size();
    const std::string first = std::to_string(multinames);
    const std::string second = std::to_string(multinames + 3);

    core.verboseFlags = kVerboseParse;
    ASSERT_NE(readOk(b.bytes()), nullptr);
    EXPECT_EQ(consoleText.view(), "major=46 minor=16\n"
                                  "    0:cpool_int[1]=int -5\n"
                                  "    0:cpool_uint[1]=uint 7\n"
                                  "    0:cpool_double[1]=double 2.5\n"
                                  "    0:cpool_string[1]=utf8 A\n"
                                  "    2:cpool_string[2]=utf8 \n"
                                  "    3:cpool_string[3]=utf8 x\n"
                                  "    0:cpool_ns[1]=namespace \n"
                                  "    0:cpool_ns_set[1]=namespaceset {public}\n"
                                  "    " + first + ":cpool_mn[1]=qname A\n"
                                  "    " + second + ":cpool_mn[2]=multiname {public}::x\n"
                                  "method_count=4\n"
                                  "    0:method[0]\n"
                                  "        returnType=*\n"
                                  "        param_count=1\n"
                                  "            paramType[0]=A\n"
                                  "        name_index=3 \"x\"\n"
                                  "        flags=0\n"
                                  "    5:method[1]\n"
                                  "        returnType=*\n"
                                  "        param_count=0\n"
                                  "        name_index=0\n"
                                  "        flags=0\n"
                                  "    9:method[2]\n"
                                  "        returnType=*\n"
                                  "        param_count=0\n"
                                  "        name_index=0\n"
                                  "        flags=0\n"
                                  "    13:method[3]\n"
                                  "        returnType=*\n"
                                  "        param_count=0\n"
                                  "        name_index=0\n"
                                  "        flags=0\n"
                                  "metadata_count=1\n"
                                  "    A(3,1)\n"
                                  "class_count=1\n"
                                  "    0:instance[0] A interface_count=0 iinit_index=1\n"
                                  "        trait_count=1\n"
                                  "            slot name=A slot_id=0 value_index=0 type=*\n"
                                  "    0:class[0] ::A$ cinit_index=2\n"
                                  "        trait_count=0\n"
                                  "script_count=1\n"
                                  "    0:script[0] init_index=0\n"
                                  "        trait_count=1\n"
                                  "            class name=A slot_id=0 type=A$\n"
                                  "            [A]\n"
                                  "bodies_count=1\n"
                                  "    0:method[3] max_stack=1 local_count=1 init_scope_depth=0 max_scope_depth=1"
                                  " code_length=1 exception_count=1\n"
                                  "            exception[0] from=0 to=1 target=1 type=A name=(none)\n");
}

// A final base and a method trait's attributes in verbose lines.
TEST_F(AbcTest, VerboseLinesOfRefusedBasesAndMethodTraits)
{
    BlockBytes b = blockWithName("A");
    b.strings = {4, str("A") + str("") + str("String")};
    b.multinames = {3, u8(abc_kind::kQName) + u30(1) + u30(1) + u8(abc_kind::kQName) + u30(1) + u30(3)};
    b.methods = {3, methodRecord({}, 0, 0, 0) + methodRecord({}, 0, 0, 0) + methodRecord({}, 0, 0, 0)};
    // A with a final override method, then a second class A extending String.
    const Bytes method = u30(1) + u8(0x31) + u30(4) + u30(2);
    b.tail = u30(2) + u30(1) + u30(0) + u8(0) + u30(0) + u30(0) + u30(1) + method + u30(1) + u30(2) + u8(0) +
             u30(0) + u30(1) + u30(0) + u8(0);
    core.verboseFlags = kVerboseParse;
    EXPECT_EQ(read(b.bytes()).error, 1103);
    const std::string_view out = consoleText.view();
    EXPECT_NE(out.find("            method name=A disp_id=4 (ignored) method_index=2 attr=final|override\n"),
              std::string_view::npos)
        << out;
    EXPECT_NE(out.find("A can't extend final class String\n"), std::string_view::npos) << out;
}

TEST_F(AbcTest, VerboseReadPrintsTheVersionAndTheEmptySections)
{
    core.verboseFlags = kVerboseParse;
    readOk(BlockBytes{}.bytes());
    EXPECT_EQ(consoleText.view(), "major=46 minor=16\n"
                                  "method_count=0\n"
                                  "metadata_count=0\n"
                                  "class_count=0\n"
                                  "script_count=0\n"
                                  "bodies_count=0\n");
}

} // namespace
} // namespace ovrik::test
