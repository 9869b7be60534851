#include "testsupport/CoreTestSupport.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/StringHolders.h"

#include "memory/GCWeakRef.h"

#include <cmath>
#include <memory>

namespace {

using ovrik::AvmCore;
using ovrik::CompatibilityFlag;
using ovrik::CompatibilityFlags;

class AvmCoreTest : public coretest::HeapTest {};

TEST_F(AvmCoreTest, ConfigurationAfterConstruction)
{
    AvmCore core(gc());
    EXPECT_EQ(core.config().verbose, 0u);
    EXPECT_FALSE(core.config().verifyAll);
    EXPECT_FALSE(core.config().verifyOnly);
    EXPECT_TRUE(core.config().keepMethodNames);
    EXPECT_TRUE(core.config().substituteVectorNames);
    EXPECT_EQ(core.cacheSizes().bindings, 32);
    EXPECT_EQ(core.cacheSizes().metadata, 1);
    EXPECT_EQ(core.cacheSizes().methods, 32);
    EXPECT_EQ(core.debugger(), nullptr);
    EXPECT_EQ(core.profiler(), nullptr);
    EXPECT_EQ(core.sampler(), nullptr);
    EXPECT_EQ(core.e4xCompatibility(), 0);
    EXPECT_FALSE(core.isTearingDown());
    EXPECT_EQ(core.interruptRequest(), ovrik::InterruptReason::None);
    EXPECT_EQ(core.currentMethodFrame(), nullptr);
    EXPECT_EQ(core.callStackTop(), nullptr);
    EXPECT_EQ(core.tryFrame(), nullptr);
}

TEST_F(AvmCoreTest, SetCacheSizesChangesBindingsAndMetadataOnly)
{
    AvmCore core(gc());
    core.setCacheSizes({.bindings = 8, .metadata = 4, .methods = 2});
    EXPECT_EQ(core.cacheSizes().bindings, 8);
    EXPECT_EQ(core.cacheSizes().metadata, 4);
    EXPECT_EQ(core.cacheSizes().methods, 32);
}

TEST_F(AvmCoreTest, CompatibilityFlagsByLevel)
{
    AvmCore core(gc());
    struct Case {
        int32_t level;
        uint8_t bytes[3];
    };
    const Case cases[] = {{0, {0, 0, 0}}, {1, {0, 0, 0}}, {2, {0xFF, 0x1F, 0x3F}}, {9, {0xFF, 0x1F, 0x3F}}};
    for (const Case& test : cases) {
        CompatibilityFlags* flags = core.newCompatibilityFlags(test.level);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(flags->byte(i), test.bytes[i]) << "level " << test.level << " byte " << i;
    }
    // Code outside any content gets the current behaviour.
    const CompatibilityFlags* defaults = core.defaultCompatibilityFlags();
    EXPECT_TRUE(defaults->isSet(CompatibilityFlag::NumericSort));
    EXPECT_TRUE(defaults->isSet(CompatibilityFlag::StrictXMLEndTags));
    EXPECT_TRUE(defaults->isSet(CompatibilityFlag::DirectSetSelection));
}

TEST_F(AvmCoreTest, NaNAtomIsABoxedQuietNaN)
{
    AvmCore core(gc());
    ASSERT_TRUE(ovrik::isDouble(core.nanAtom()));
    EXPECT_TRUE(std::isnan(ovrik::atomGetDouble(core.nanAtom())));
}

TEST_F(AvmCoreTest, LivenessObjectDiesWithTheCore)
{
    auto core = std::make_unique<AvmCore>(gc());
    // In memory, where the collector's stack scan sees it, so that the reference itself
    // survives the collection.
    Gelmo::GCWeakRef* volatile liveness = gc()->weakRefFor(core->livenessObject());
    ASSERT_NE(liveness->get(), nullptr);
    gc()->collect();
    EXPECT_EQ(liveness->get(), core->livenessObject()) << "the core keeps it alive";
    core.reset();
    EXPECT_EQ(liveness->get(), nullptr);
}

TEST_F(AvmCoreTest, InterruptRequestIsAPlainWord)
{
    AvmCore core(gc());
    core.requestInterrupt(ovrik::InterruptReason::ScriptTimeout);
    EXPECT_EQ(core.interruptRequest(), ovrik::InterruptReason::ScriptTimeout);
    core.handleInterrupt(nullptr, core.interruptRequest());
    EXPECT_EQ(core.interruptRequest(), ovrik::InterruptReason::None);
}

} // namespace

namespace {

class AvmCoreStringsTest : public coretest::HeapTest {};

TEST_F(AvmCoreStringsTest, BaseConstantsAreInterned)
{
    AvmCore core(gc());
    const ovrik::CoreStrings& k = core.constants();
    struct Case {
        ovrik::String* constant;
        const char* text;
    };
    const Case cases[] = {
        {k.empty, ""}, {k.null, "null"}, {k.undefined, "undefined"}, {k.void_, "void"},
        {k.global, "global"}, {k.needsDxns, "NeedsDxns"}, {k.asterisk, "*"}, {k.anonymous, "<anonymous>"},
        {k.emptyCtor, "emptyCtor"}, {k.callee, "callee"}, {k.classSuffix, "Class$"}, {k.version, "Version"},
        {k.zero, "0"}, {k.vectorNumber, "Vector.<Number>"}, {k.vectorInt, "Vector.<int>"},
        {k.vectorUint, "Vector.<uint>"}, {k.vectorAny, "Vector.<*>"}, {k.index, "index"}, {k.input, "input"},
        {k.bigEndian, "bigEndian"}, {k.littleEndian, "littleEndian"}, {k.parent, "parent"},
        {k.attribute, "attribute"}, {k.comment, "comment"}, {k.processingInstruction, "processing-instruction"},
        {k.element, "element"}, {k.text, "text"}, {k.xml, "xml"}, {k.uri, "uri"}, {k.prefix, "prefix"},
        {k.localName, "localName"}, {k.length, "length"}, {k.attributeAdded, "attributeAdded"},
        {k.attributeRemoved, "attributeRemoved"}, {k.attributeChanged, "attributeChanged"},
        {k.nodeAdded, "nodeAdded"}, {k.nodeRemoved, "nodeRemoved"}, {k.nodeChanged, "nodeChanged"},
        {k.namespaceAdded, "namespaceAdded"}, {k.namespaceRemoved, "namespaceRemoved"},
        {k.namespaceSet, "namespaceSet"}, {k.nameSet, "nameSet"}, {k.textSet, "textSet"},
    };
    for (const Case& test : cases) {
        ASSERT_NE(test.constant, nullptr) << test.text;
        EXPECT_TRUE(test.constant->isInterned()) << test.text;
        EXPECT_TRUE(test.constant->equalsLatin1(test.text)) << test.text;
        // Interning the same text again answers the constant itself.
        EXPECT_EQ(core.internStringLatin1(test.text), test.constant) << test.text;
    }
    for (char16_t unit = 0; unit < 128; ++unit) {
        ovrik::String* s = core.oneCharString(unit);
        ASSERT_EQ(s->length(), 1) << int(unit);
        EXPECT_EQ(s->charCodeAt(0), unit);
        EXPECT_EQ(core.internStringUTF16(&unit, 1), s) << int(unit);
    }
}

TEST_F(AvmCoreStringsTest, ConstantsSurviveCollection)
{
    AvmCore core(gc());
    ovrik::String* callee = core.constants().callee;
    coretest::collectWithCleanStack(gc());
    EXPECT_EQ(core.internConstantString("callee"), callee);
    EXPECT_TRUE(callee->equalsLatin1("callee"));
}

// A core whose debugger factory answers an object.
struct DebuggingCore : AvmCore {
    using AvmCore::AvmCore;
    ovrik::Debugger* createDebugger(int32_t) override { return reinterpret_cast<ovrik::Debugger*>(this); }
};

TEST_F(AvmCoreStringsTest, ErrorMessageCarriesItsTextOnlyWithADebugger)
{
    AvmCore plain(gc());
    DebuggingCore debugging(gc());
    debugging.createTools(0);
    ASSERT_NE(debugging.debugger(), nullptr);
    struct Case {
        AvmCore* core;
        int32_t id;
        const char* message;
    };
    const Case cases[] = {
        {&plain, 1009, "Error #1009"},
        {&debugging, 1009, "Error #1009: Cannot access a property or method of a null object reference."},
        // The template's placeholders stay for the formatter.
        {&debugging, 1006, "Error #1006: %1 is not a function."},
        // A number the table does not know keeps the bare form.
        {&debugging, 2999, "Error #2999"},
    };
    for (const Case& test : cases) {
        ovrik::String* message = test.core->getErrorMessage(test.id);
        ovrik::Utf8StringHolder text(message);
        EXPECT_STREQ(text.c_str(), test.message) << test.id;
    }
}

TEST_F(AvmCoreStringsTest, LookupCachesFollowTheirSizesAndFlush)
{
    struct Item : Gelmo::GCObject, ovrik::QCachedItem {};
    AvmCore core(gc());
    EXPECT_EQ(core.bindingsCache().capacity(), 32u);
    EXPECT_EQ(core.metadataCache().capacity(), 1u);
    EXPECT_EQ(core.methodsCache().capacity(), 32u);
    core.setCacheSizes({.bindings = 2, .metadata = 3, .methods = 4});
    EXPECT_EQ(core.bindingsCache().capacity(), 2u);
    EXPECT_EQ(core.metadataCache().capacity(), 3u);
    EXPECT_EQ(core.methodsCache().capacity(), 32u);

    for (ovrik::QCache* cache : {&core.bindingsCache(), &core.metadataCache(), &core.methodsCache()})
        cache->add(new (gc(), Gelmo::GCAllocFlags::ContainsPointers) Item());
    core.flushLookupCaches();
    EXPECT_EQ(core.bindingsCache().count(), 0u);
    EXPECT_EQ(core.metadataCache().count(), 0u);
    EXPECT_EQ(core.methodsCache().count(), 0u);
}

TEST_F(AvmCoreStringsTest, ApiInfoVersionsUris)
{
    AvmCore core(gc());
    EXPECT_FALSE(core.isVersionedURI(core.constants().empty)) << "no versions, nothing is versioned";
    core.setApiInfo(660, 3, {"", "vello.display"}, {0x7, 0x6, 0x4});
    EXPECT_EQ(core.currentApiMask(), 0x4u);
    EXPECT_EQ(core.defaultApiVersion(), 0x4u);
    EXPECT_TRUE(core.isVersionedURI(core.constants().empty));
    EXPECT_TRUE(core.isVersionedURI(core.newStringLatin1("vello.display")));
    EXPECT_FALSE(core.isVersionedURI(core.newStringLatin1("vello.displa")));
}

} // namespace

namespace {

class AvmCoreNamespacesTest : public coretest::ObjectModelTest {};

TEST_F(AvmCoreNamespacesTest, NamespacesAreMadeAndInternedThroughTheCore)
{
    core.setApiInfo(660, 2, {"", "vello.display"}, {0x3, 0x2});
    ovrik::String* uri = name("vello.display");
    ovrik::Namespace* a = core.newNamespace(uri, ovrik::NamespaceKind::Public, 0x1);
    ovrik::Namespace* b = core.newNamespace(uri, ovrik::NamespaceKind::Public, 0x1);
    EXPECT_NE(a, b);
    EXPECT_EQ(core.internNamespace(a), core.internNamespace(b));
    ovrik::Namespace* versioned = core.getVersionedNamespace(a, 0x2);
    EXPECT_EQ(versioned->getApiMask(), 0x2u);
    EXPECT_EQ(versioned->getURI(), uri);
    const char16_t marked[] = {u'v', u'e', u'l', u'l', u'o', 0xE000 + 661};
    EXPECT_EQ(core.stripVersionMarker(core.internStringUTF16(marked, 6)), name("vello"));
}

TEST_F(AvmCoreNamespacesTest, StackOverflowRaisesError1023)
{
    try {
        core.handleStackOverflow(&toplevel);
        FAIL() << "returned";
    } catch (const coretest::ScriptError& e) {
        EXPECT_EQ(e.kind, "Error");
        EXPECT_EQ(e.id, 1023);
    }
}

} // namespace
