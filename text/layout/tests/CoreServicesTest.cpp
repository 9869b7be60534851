// The engine's services: error cells, the size-class allocator interface, the busy
// guard and the out-of-memory callback over it, the font reference list and the record
// with its built-in font.
#include "text/layout/CoreServices.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/FallbackTable.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/GlyphMetrics.h"

#include "testsupport/CollectorFixture.h"
#include "testsupport/ProcessHeapTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace cts {
namespace {

TEST(ErrorCellTest, TheFirstErrorStays)
{
    ErrorCell cell = 0;
    setError(&cell, 0x1200 | kErrorBadTable);
    setError(&cell, 0x3400 | kErrorMemory);
    EXPECT_EQ(cell, 0x1200u | kErrorBadTable);
    EXPECT_EQ(errorKind(cell), kErrorBadTable);
    EXPECT_EQ(errorCode(0xF6, 0x06, 7), 0xF60607u);
}

class CoreServicesTest : public vello::test::ProcessHeapTest {
protected:
    Gelmo::PlatformCriticalSection m_section;
    Gelmo::PlatformCondition m_condition;
    bool m_busy = false;
    EngineLock lock() { return EngineLock{&m_section, &m_condition, &m_busy}; }
};

TEST_F(CoreServicesTest, TheAllocatorReallocatesByTheBlockSizeItKeeps)
{
    Allocator allocator = sizeClassAllocator();
    // Small to page-sized and back: each move keeps the bytes both blocks hold.
    auto* small = static_cast<uint8_t*>(allocator.allocate(&allocator, 40));
    ASSERT_NE(small, nullptr);
    for (int i = 0; i < 40; ++i)
        small[i] = uint8_t(i + 1);
    auto* large = static_cast<uint8_t*>(allocator.reallocate(&allocator, small, 10000));
    ASSERT_NE(large, nullptr);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(large[i], uint8_t(i + 1)) << "byte " << i;
    std::memset(large + 40, 0xAB, 10000 - 40);
    auto* back = static_cast<uint8_t*>(allocator.reallocate(&allocator, large, 24));
    ASSERT_NE(back, nullptr);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(back[i], uint8_t(i + 1)) << "byte " << i;
    void* fresh = allocator.reallocate(&allocator, nullptr, 16);
    EXPECT_NE(fresh, nullptr);
    allocator.release(&allocator, fresh);
    allocator.release(&allocator, back);
    allocator.release(&allocator, nullptr);
}

TEST_F(CoreServicesTest, AWaitingAcquireWaitsForTheReleaseAndANoWaitOneGivesUp)
{
    EngineBusyGuard first(lock());
    first.acquire(false);
    ASSERT_TRUE(first.holding());
    EXPECT_TRUE(m_busy);

    EngineBusyGuard refused(lock());
    std::thread([&] { refused.acquire(true); }).join();
    EXPECT_FALSE(refused.holding());

    std::atomic<bool> got{false};
    std::thread waiter([&] {
        EngineBusyGuard second(lock());
        second.acquire(false);
        got = second.holding();
        second.release();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(got.load()) << "the second guard must wait while the first holds";
    first.release();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(m_busy);
    EXPECT_FALSE(first.holding());
}

TEST_F(CoreServicesTest, TheReleaseRequestGivesUpWithoutWaitingWhileTheEngineIsBusy)
{
    CoreServices* services = CoreServices::make(nullptr, lock(), nullptr);
    EngineBusyGuard layout(lock());
    layout.acquire(false);
    // From another thread, as the heap may call it; it must come back at once.
    std::thread([&] {
        services->oomCallback.statusChanged(Gelmo::MemoryStatus::ReleaseRequest, Gelmo::MemoryStatus::ReleaseRequest);
    }).join();
    EXPECT_TRUE(m_busy) << "the request took the busy engine's guard";
    layout.release();

    // Idle: it takes the guard and gives it back. The heap's own request reaches it too.
    services->oomCallback.statusChanged(Gelmo::MemoryStatus::ReleaseRequest, Gelmo::MemoryStatus::ReleaseRequest);
    Gelmo::GCHeap::instance()->releaseMemory(SIZE_MAX);
    EXPECT_FALSE(m_busy);
    CoreServices::disposeGlobal(services);
    EXPECT_EQ(services, nullptr);
}

TEST_F(CoreServicesTest, TheBuiltinFontIsMadeOnceWithItsGlyphRecord)
{
    static int made = 0;
    static int released = 0;
    made = released = 0;
    static int record = 0;
    CoreServices::setGlyphRecordHooks({[](CoreServices&, Font*) -> void* { ++made; return &record; },
                                       [](void*) { ++released; }});
    CoreServices* services = CoreServices::make(nullptr, lock(), nullptr);
    ErrorCell err = 0;
    Font* font = services->getBuiltinFont(&err);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(err, 0u);
    ASSERT_NE(services->fallbackTable, nullptr);
    EXPECT_EQ(services->fallbackTable->owner, services);
    EXPECT_EQ(services->getBuiltinFont(&err), font);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(fontClientData(font), &record);
    EXPECT_EQ(fontUnitsPerEm(font), 1000u);
    CoreServices::destroy(services);
    EXPECT_EQ(released, 1);
    CoreServices::setGlyphRecordHooks({});
}

// A font record of either kind whose client data stands for its embedded-font record.
struct StandInFont {
    MemoryFontSource source;
    Font font;
    int record = 0;
    explicit StandInFont(uint32_t kind = kFontSourceMemory)
    {
        source.kind = kind;
        font.source = &source;
        font.clientData = &record;
    }
};

class FontReferenceTest : public ovrik::test::CollectorTest {};

TEST_F(FontReferenceTest, EachEmbeddedFontIsListedOnceAndTheListGrowsByHalfPast128)
{
    for (Gelmo::GC* collector : {static_cast<Gelmo::GC*>(nullptr), gc()}) {
        SCOPED_TRACE(collector ? "collected list" : "plain list");
        FontReferenceList list(collector);
        std::vector<StandInFont> fonts(129);
        StandInFont device(kFontSourceSystem);
        addFontReference(list, &device.font);
        EXPECT_EQ(list.length(), 0u) << "device fonts are not listed";
        addFontReference(list, &fonts[0].font);
        addFontReference(list, &fonts[0].font);
        EXPECT_EQ(list.length(), 1u);
        EXPECT_EQ(list.capacity(), 128u);
        for (size_t i = 1; i < 128; ++i)
            addFontReference(list, &fonts[i].font);
        EXPECT_EQ(list.capacity(), 128u);
        addFontReference(list, &fonts[128].font);
        EXPECT_EQ(list.length(), 129u);
        EXPECT_EQ(list.capacity(), 192u);
        EXPECT_EQ(list.get(128), &fonts[128].record);
    }
}

} // namespace
} // namespace cts
