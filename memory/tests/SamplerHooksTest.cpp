// The memory manager's reports to a sampler: the collector's blocks as they are handed
// out, freed and swept, and the size-class allocator's once it is asked to report.
#include "GCTestSupport.h"

#include "memory/GCAutoEnter.h"
#include "memory/SamplerHooks.h"
#include "memory/SizeClassMalloc.h"

#include <utility>
#include <vector>

using Gelmo::GCAllocFlags;
using Gelmo::SizeClassMalloc;
using gctest::GCTest;

namespace {

class RecordingSampler final : public Gelmo::SamplerHooks {
public:
    void recordAllocation(const void* item, size_t size) override { allocations.emplace_back(item, size); }
    void recordDeallocation(const void* item, size_t size) override { frees.emplace_back(item, size); }

    bool allocated(const void* item) const { return has(allocations, item); }
    bool freed(const void* item) const { return has(frees, item); }

    std::vector<std::pair<const void*, size_t>> allocations;
    std::vector<std::pair<const void*, size_t>> frees;

private:
    static bool has(const std::vector<std::pair<const void*, size_t>>& list, const void* item)
    {
        for (const auto& entry : list) {
            if (entry.first == item)
                return true;
        }
        return false;
    }
};

// An address the conservative scan of the test's stack does not take for a pointer.
uintptr_t hidden(const void* p)
{
    return ~uintptr_t(p);
}

// The collector reports to `sampler` for the whole test.
class SamplerHooksTest : public GCTest {
protected:
    SamplerHooksTest() { gc()->setSampler(&sampler); }
    ~SamplerHooksTest() override { gc()->setSampler(nullptr); }

    // A block nothing holds, and its address as the report gave it, hidden, so that the
    // test's own frames do not keep the block alive.
    __attribute__((noinline)) std::pair<Gelmo::GCWeakRef*, uintptr_t> reportedGarbage(size_t size)
    {
        sampler.allocations.clear();
        Gelmo::GCWeakRef* ref = gctest::garbageObject(gc(), size);
        return {ref, hidden(sampler.allocations.front().first)};
    }

    RecordingSampler sampler;
};


TEST_F(SamplerHooksTest, TheCollectorReportsEveryBlockItHandsOutAndFrees)
{
    struct Case {
        const char* name;
        size_t size;
        GCAllocFlags flags;
    };
    const Case cases[] = {
        {"small", 24, GCAllocFlags::None},
        {"small with pointers", 40, GCAllocFlags::ContainsPointers | GCAllocFlags::Zero},
        {"large", 3 * Gelmo::GCHeap::kBlockSize, GCAllocFlags::None},
    };
    for (const Case& c : cases) {
        sampler.allocations.clear();
        sampler.frees.clear();
        void* block = gc()->alloc(c.size, c.flags);
        ASSERT_EQ(sampler.allocations.size(), 1u) << c.name;
        EXPECT_EQ(sampler.allocations[0].first, block) << c.name;
        EXPECT_GE(sampler.allocations[0].second, c.size) << c.name;
        gc()->free(block);
        ASSERT_EQ(sampler.frees.size(), 1u) << c.name;
        EXPECT_EQ(sampler.frees[0].first, block) << c.name;
        EXPECT_EQ(sampler.frees[0].second, sampler.allocations[0].second) << c.name;
    }
}

TEST_F(SamplerHooksTest, TheSweepReportsTheBlocksItFrees)
{
    const auto [small, smallBlock] = reportedGarbage(48);
    const auto [large, largeBlock] = reportedGarbage(2 * Gelmo::GCHeap::kBlockSize);
    gctest::collectWithCleanStack(gc());
    ASSERT_EQ(small->get(), nullptr);
    ASSERT_EQ(large->get(), nullptr);
    EXPECT_TRUE(sampler.freed(reinterpret_cast<const void*>(~smallBlock)));
    EXPECT_TRUE(sampler.freed(reinterpret_cast<const void*>(~largeBlock)));
}

TEST_F(SamplerHooksTest, WithoutASamplerNothingIsReported)
{
    gc()->setSampler(nullptr);
    gc()->free(gc()->alloc(16));
    EXPECT_TRUE(sampler.allocations.empty());
    EXPECT_TRUE(sampler.frees.empty());
}

TEST_F(SamplerHooksTest, TheSizeClassesReportToTheEnteredCollectorsSamplerOnceAsked)
{
    SizeClassMalloc& classes = heap().sizeClassMalloc();
    Gelmo::GCAutoEnter enter(gc());

    void* quiet = classes.alloc(32);
    classes.free(quiet);
    EXPECT_TRUE(sampler.allocations.empty()) << "before the reports are asked for";
    EXPECT_FALSE(classes.reportsToSampler());

    classes.reportToSampler();
    EXPECT_TRUE(classes.reportsToSampler());
    for (size_t size : {size_t(32), size_t(1000), size_t(3 * Gelmo::GCHeap::kBlockSize)}) {
        sampler.allocations.clear();
        sampler.frees.clear();
        // Twice: the second request of a class is one its thread's cache could serve.
        void* first = classes.alloc(size);
        void* second = classes.alloc(size);
        EXPECT_TRUE(sampler.allocated(first)) << size;
        EXPECT_TRUE(sampler.allocated(second)) << size;
        classes.free(first);
        classes.free(second);
        EXPECT_TRUE(sampler.freed(first)) << size;
        EXPECT_TRUE(sampler.freed(second)) << size;
        EXPECT_EQ(sampler.allocations.size(), 2u) << size;
        EXPECT_EQ(sampler.frees.size(), 2u) << size;
    }
    gc()->setSampler(nullptr);
    classes.free(classes.alloc(32));
    EXPECT_EQ(sampler.allocations.size(), 2u) << "a collector without a sampler hears nothing";
}

} // namespace
