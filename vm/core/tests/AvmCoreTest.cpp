#include "CoreTestSupport.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"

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
