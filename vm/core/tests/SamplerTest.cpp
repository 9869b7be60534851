// The sampler, on a test core whose factory makes one and under a virtual clock: its
// states, its records and how the memory manager, script objects and collections reach
// it. The interval timer really runs while a sampler samples, and may ask for a sample
// at any safe point; the tests that count stack samples push and pop no entry while
// sampling, and ask for each sample by hand.
#include "testsupport/CoreTestSupport.h"

#include "vm/core/CallStackEntry.h"
#include "vm/core/Sampler.h"

#include "memory/GCWeakRef.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using coretest::FakeTraits;
using ovrik::CallStackEntry;
using ovrik::Sampler;
using ovrik::ScriptObject;
using ovrik::VTable;

constexpr uint64_t kMillisecond = 1000000; // in nanoseconds

// A core whose factory makes a sampler with a buffer of the given size.
class SamplingCore final : public ovrik::AvmCore {
public:
    using AvmCore::AvmCore;

    std::unique_ptr<Sampler> createSampler() override { return std::make_unique<Sampler>(this, bufferBytes); }

    size_t bufferBytes = Sampler::kBufferBytes;
};

// The records of a sampler's buffer, decoded.
std::vector<Sampler::Sample> samplesOf(const Sampler& sampler)
{
    uint32_t count = 0;
    const uint8_t* position = sampler.getSamples(count);
    std::vector<Sampler::Sample> samples(count);
    for (Sampler::Sample& sample : samples)
        Sampler::readSample(position, sample);
    return samples;
}

// An address a conservative scan of the test's stack does not take for a pointer.
uintptr_t hidden(const void* p)
{
    return ~uintptr_t(p);
}

class SamplerTest : public coretest::HeapTest {
protected:
    SamplerTest()
    {
        // Ten seconds in: a time stamp of 0 would read as "no sample yet".
        clock.advanceTo(10000 * kMillisecond);
        platform::setProcessClock(&clock);
    }
    ~SamplerTest() override { platform::setProcessClock(nullptr); }

    // Makes the core's sampler, which these tests use.
    Sampler& sampler()
    {
        core.initSampler();
        return *core.sampler();
    }
    uint64_t nowMicroseconds() { return clock.monotonicNanoseconds() / 1000; }

    // A type of its own, and a plain object of it.
    VTable* newType(const char* name)
    {
        FakeTraits* traits = FakeTraits::create(gc());
        traits->m_core = &core;
        traits->m_name = core.internStringLatin1(name);
        traits->m_sizeofInstance = uint16_t(sizeof(ScriptObject));
        traits->m_totalSize = uint32_t(sizeof(ScriptObject));
        return core.newVTable(traits, 0, nullptr, &toplevel);
    }
    ScriptObject* newObject(VTable* vtable) { return ScriptObject::create(gc(), vtable, nullptr); }

    platform::VirtualClock clock;
    SamplingCore core{gc()};
    coretest::FakeToplevel toplevel{&core};
    Gelmo::GCRoot m_root{gc(), this, sizeof(*this)};
};

TEST_F(SamplerTest, WithoutASamplerNoFrameIsPushedAndNothingIsRecorded)
{
    ovrik::AvmCore plain(gc());
    plain.initSampler();
    EXPECT_EQ(plain.sampler(), nullptr);
    EXPECT_EQ(gc()->sampler(), nullptr);
    // The label of a native region exists only while a sampler records.
    CallStackEntry region(&plain, nullptr);
    EXPECT_FALSE(region.isLinked());
    EXPECT_EQ(plain.callStackTop(), nullptr);
    Sampler::tick(&plain);
}

TEST_F(SamplerTest, TheSamplerIsTheCollectorsAndLeavesItWithTheCore)
{
    {
        SamplingCore other(gc());
        other.initSampler();
        Sampler* made = other.sampler();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(gc()->sampler(), made);
        other.initSampler();
        EXPECT_EQ(other.sampler(), made) << "made once";
        EXPECT_TRUE(made->isEnabled());
        EXPECT_FALSE(made->isSampling());
    }
    EXPECT_EQ(gc()->sampler(), nullptr);
}

TEST_F(SamplerTest, ATickAfterMillisecondsWithoutOneWritesASamplePerMillisecond)
{
    CallStackEntry region(&core, core.internConstantString("[test]"));
    Sampler& s = sampler();
    s.startSampling();
    const uint64_t start = nowMicroseconds();
    EXPECT_EQ(s.lastSampleTime(), start);
    clock.advanceBy(5 * kMillisecond + 400000);
    s.requestSample();
    s.checkSample();
    const uint64_t now = nowMicroseconds();
    const std::vector<Sampler::Sample> samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 5u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].tag, Sampler::kStackSample) << i;
        EXPECT_EQ(samples[i].time, now - (4 - i) * 1000) << "sample " << i;
        ASSERT_EQ(samples[i].frameCount, 1u) << i;
        EXPECT_EQ(samples[i].stack[0].labelOrIdentifier, reinterpret_cast<uintptr_t>(region.label())) << i;
    }
    EXPECT_EQ(s.lastSampleTime(), start + 5000) << "the last sample time stays on the millisecond grid";
    EXPECT_FALSE(s.sampleRequested()) << "the tick clears the request";

    // A tick with no request writes nothing; one within the same millisecond one sample.
    clock.advanceBy(300000);
    s.checkSample();
    EXPECT_EQ(samplesOf(s).size(), 5u);
    s.requestSample();
    s.checkSample();
    EXPECT_EQ(samplesOf(s).size(), 6u);
    s.stopSampling();
}

TEST_F(SamplerTest, NoStackSampleWithoutACallStackEntry)
{
    Sampler& s = sampler();
    s.startSampling();
    clock.advanceBy(3 * kMillisecond);
    s.requestSample();
    s.checkSample();
    EXPECT_TRUE(samplesOf(s).empty());
    EXPECT_FALSE(s.sampleRequested());
    s.stopSampling();
}

TEST_F(SamplerTest, PauseKeepsTheSamplesAndStopDiscardsThem)
{
    CallStackEntry region(&core, core.internConstantString("[test]"));
    Sampler& s = sampler();
    s.startSampling();
    s.requestSample();
    s.checkSample();
    uint32_t count = 0;
    const uint8_t* buffer = s.getSamples(count);
    ASSERT_EQ(count, 1u);
    const uint64_t version = s.bufferVersion();

    s.pauseSampling();
    EXPECT_FALSE(s.isSampling());
    EXPECT_TRUE(s.hasTimer()) << "a pause keeps the timer";
    s.requestSample();
    s.checkSample();
    s.startSampling();
    EXPECT_TRUE(s.isSampling());
    EXPECT_EQ(s.getSamples(count), buffer);
    EXPECT_EQ(count, 1u) << "nothing recorded while paused, nothing lost";
    EXPECT_EQ(s.bufferVersion(), version);

    s.stopSampling();
    EXPECT_FALSE(s.isSampling());
    EXPECT_FALSE(s.hasTimer());
    EXPECT_EQ(s.getSamples(count), nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(s.bufferVersion(), version + 1);
    s.startSampling();
    EXPECT_NE(s.getSamples(count), nullptr);
    EXPECT_EQ(count, 0u) << "a new, empty buffer";
    EXPECT_EQ(s.bufferVersion(), version + 1);
    s.stopSampling();
}

TEST_F(SamplerTest, AllocationIdsKeepRisingAcrossClears)
{
    Sampler& s = sampler();
    s.sampleInternalAllocs(true);
    s.startSampling();
    gc()->alloc(16);
    const uint64_t version = s.bufferVersion();
    std::vector<Sampler::Sample> samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 1u);
    const uint64_t first = samples[0].id;
    EXPECT_GT(first, 0u);

    s.clearSamples();
    EXPECT_TRUE(samplesOf(s).empty());
    EXPECT_EQ(s.bufferVersion(), version + 1);
    EXPECT_TRUE(s.isSampling()) << "a clear keeps sampling";
    gc()->alloc(16);
    samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_GT(samples[0].id, first);
    s.stopSampling();
}

TEST_F(SamplerTest, ABlockNeverConstructedLeavesNoRecordWithoutInternalAllocations)
{
    Sampler& s = sampler();
    s.startSampling();
    gc()->free(gc()->alloc(24, Gelmo::GCAllocFlags::ContainsPointers));
    EXPECT_TRUE(samplesOf(s).empty());
    s.stopSampling();
}

TEST_F(SamplerTest, ReadSampleDecodesEveryKindOfRecord)
{
    CallStackEntry region(&core, core.internConstantString("[test]"));
    VTable* type = newType("Decoded");
    Sampler& s = sampler();
    s.startSampling();
    s.requestSample();
    s.checkSample();
    s.sampleInternalAllocs(true);
    void* block = gc()->alloc(40);
    s.sampleInternalAllocs(false);
    ScriptObject* object = newObject(type);
    gc()->free(block);

    const std::vector<Sampler::Sample> samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 4u);
    struct Row {
        const char* name;
        uint32_t tag;
        uint32_t frameCount;
        bool hasId;
        uintptr_t type;
        const void* object;
        uint64_t size;
    };
    const Row rows[] = {
        {"stack sample", Sampler::kStackSample, 1, false, 0, nullptr, 0},
        {"allocation not constructed", Sampler::kPendingAllocation, 1, true, Sampler::kPendingType, block,
         Gelmo::GC::itemSize(block)},
        {"constructed object", Sampler::kAllocation, 1, true, reinterpret_cast<uintptr_t>(type), object, 0},
        {"deletion", Sampler::kDeletion, 0, true, 0, nullptr, Gelmo::GC::itemSize(block)},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const Sampler::Sample& sample = samples[i];
        EXPECT_EQ(sample.tag, row.tag) << row.name;
        EXPECT_EQ(sample.frameCount, row.frameCount) << row.name;
        EXPECT_EQ(sample.stack != nullptr, row.frameCount != 0 || row.tag != Sampler::kDeletion) << row.name;
        EXPECT_EQ(sample.id != 0, row.hasId) << row.name;
        EXPECT_EQ(sample.type, row.type) << row.name;
        EXPECT_EQ(sample.object, row.object) << row.name;
        EXPECT_EQ(sample.size, row.size) << row.name;
        EXPECT_EQ(sample.time, nowMicroseconds()) << row.name;
    }
    EXPECT_EQ(samples[3].id, samples[1].id) << "the deletion names the block's allocation";
    EXPECT_NE(samples[2].id, samples[1].id);
    s.stopSampling();
}

TEST_F(SamplerTest, FreeingAConstructedObjectZeroesItsRecordsObjectWord)
{
    VTable* type = newType("Freed");
    Sampler& s = sampler();
    s.startSampling();
    ScriptObject* object = newObject(type);
    std::vector<Sampler::Sample> samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].object, object);
    const uint64_t id = samples[0].id;

    delete object;
    samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].tag, Sampler::kAllocation);
    EXPECT_EQ(samples[0].object, nullptr);
    EXPECT_EQ(samples[0].type, reinterpret_cast<uintptr_t>(type)) << "the type stays";
    EXPECT_EQ(samples[1].tag, Sampler::kDeletion);
    EXPECT_EQ(samples[1].id, id);
    s.stopSampling();
}

TEST_F(SamplerTest, AnObjectFreedAfterARestartLeavesTheNewBufferAlone)
{
    VTable* type = newType("Restarted");
    Sampler& s = sampler();
    s.startSampling();
    ScriptObject* object = newObject(type);
    const uint64_t id = samplesOf(s).at(0).id;
    s.stopSampling();
    s.startSampling();
    CallStackEntry region(&core, core.internConstantString("[test]"));
    s.requestSample();
    s.checkSample();
    delete object;
    // The old buffer's record of the object went with it: the free must not write
    // into whatever buffer now lies there.
    const std::vector<Sampler::Sample> samples = samplesOf(s);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].tag, Sampler::kStackSample);
    EXPECT_EQ(samples[0].frameCount, 1u);
    EXPECT_EQ(samples[1].tag, Sampler::kDeletion) << "its id is still known";
    EXPECT_EQ(samples[1].id, id);
    s.stopSampling();
}

TEST_F(SamplerTest, SetCallbackChangesNothing)
{
    Sampler& s = sampler();
    s.startSampling();
    s.sampleInternalAllocs(true);
    gc()->alloc(8);
    const uint64_t version = s.bufferVersion();
    s.setCallback(&version);
    EXPECT_TRUE(s.isSampling());
    EXPECT_EQ(samplesOf(s).size(), 1u);
    EXPECT_EQ(s.bufferVersion(), version);
    gc()->alloc(8);
    EXPECT_EQ(samplesOf(s).size(), 2u);
    s.stopSampling();
}

TEST_F(SamplerTest, AFullBufferDropsTheRecordAndStopsSampling)
{
    core.bufferBytes = 4096;
    CallStackEntry region(&core, core.internConstantString("[test]"));
    Sampler& s = sampler();
    s.startSampling();
    ASSERT_EQ(s.bufferSize(), 4096u);
    const uint64_t version = s.bufferVersion();
    uint32_t written = 0;
    while (s.isSampling() && written < 4096) {
        clock.advanceBy(kMillisecond);
        s.requestSample();
        s.checkSample();
        uint32_t count = 0;
        s.getSamples(count);
        written = std::max(written, count);
    }
    // A stack sample of one frame takes 48 bytes; room for the largest record of that
    // depth (80 bytes) is asked before each.
    EXPECT_EQ(written, (4096 - 80) / 48 + 1);
    EXPECT_FALSE(s.isSampling());
    EXPECT_TRUE(s.isEnabled());
    uint32_t count = 0;
    EXPECT_EQ(s.getSamples(count), nullptr) << "the buffer is discarded";
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(s.bufferVersion(), version + 1);
}

TEST_F(SamplerTest, LabelsAreInternedOnceAndTickWhenASampleIsDue)
{
    Sampler& s = sampler();
    for (const char* label : {"[render]", "[io]", "[mouseEvent]", "[io]"})
        s.addFakeFunctionName(label);
    EXPECT_EQ(s.fakeFunctionNameCount(), 3u);
    EXPECT_EQ(s.internFrameName("[io]"), core.internConstantString("[io]"));

    CallStackEntry region(&core, core.internConstantString("[test]"));
    s.startSampling();
    s.requestSample();
    s.internFrameName("[render]");
    EXPECT_EQ(samplesOf(s).size(), 1u);
    s.stopSampling();
}

// A VTable nothing holds but the sample of an object made with it, which is gone too.
__attribute__((noinline)) uintptr_t sampledTypeOfGarbage(SamplerTest* test, Gelmo::GCWeakRef*& typeRef,
                                                         ScriptObject* (SamplerTest::*make)(VTable*),
                                                         VTable* (SamplerTest::*type)(const char*))
{
    VTable* vtable = (test->*type)("Sampled");
    typeRef = Gelmo::GC::getGC(vtable)->weakRefFor(vtable);
    delete (test->*make)(vtable);
    return hidden(vtable);
}

class SamplerCollectionTest : public SamplerTest {
public:
    using SamplerTest::newObject;
    using SamplerTest::newType;
};

TEST_F(SamplerCollectionTest, ASamplesTypeSurvivesACollection)
{
    for (bool sampling : {false, true}) {
        Sampler& s = sampler();
        if (sampling)
            s.startSampling();
        Gelmo::GCWeakRef* typeRef = nullptr;
        const uintptr_t type = sampledTypeOfGarbage(this, typeRef, &SamplerCollectionTest::newObject,
                                                    &SamplerCollectionTest::newType);
        coretest::collectWithCleanStack(gc());
        if (!sampling) {
            EXPECT_EQ(typeRef->get(), nullptr) << "without a sample the type is collected";
            continue;
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(typeRef->get()), ~type) << "the sample keeps its type";
        const std::vector<Sampler::Sample> samples = samplesOf(s);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples[0].type, ~type);
        s.stopSampling();
    }
}

TEST_F(SamplerTest, TheTimerAsksForSamplesWhileSampling)
{
    Sampler& s = sampler();
    s.startSampling();
    ASSERT_TRUE(s.hasTimer());
    for (int round = 0; round < 2; ++round) {
        s.checkSample();
        const uint64_t deadline = platform::realMonotonicNanoseconds() + 30000 * kMillisecond;
        while (!s.sampleRequested() && platform::realMonotonicNanoseconds() < deadline)
            platform::sleepMilliseconds(1);
        EXPECT_TRUE(s.sampleRequested()) << "round " << round;
    }
    s.stopSampling();
    EXPECT_FALSE(s.hasTimer());
}

TEST_F(SamplerTest, ABufferThatCannotBeHadDisablesTheSamplerForGood)
{
    Sampler& s = sampler();
    // A heap over its limit refuses every plain block, down to the smallest buffer.
    Gelmo::GCHeap::instance()->setHardLimit(1);
    s.startSampling();
    Gelmo::GCHeap::instance()->setHardLimit(0);
    EXPECT_FALSE(s.isEnabled());
    EXPECT_FALSE(s.isSampling());
    EXPECT_FALSE(s.hasTimer());
    s.startSampling();
    EXPECT_FALSE(s.isSampling()) << "for good";
    s.addFakeFunctionName("[render]");
    EXPECT_EQ(s.fakeFunctionNameCount(), 0u);
}

} // namespace
