#include "platform/LoadRedirGuard.h"
#include "platform/VirtualMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

// A guard over `words` words whose values live in the guard itself; it logs each word
// it resolves.
class ValueGuard : public platform::LoadRedirGuard {
public:
    explicit ValueGuard(size_t words)
        : platform::LoadRedirGuard(words)
        , m_values(words)
    {
        for (size_t i = 0; i < words; ++i)
            m_values[i] = 1000 + i;
    }

    std::vector<size_t> resolved;

protected:
    const void* resolveValueAddress(size_t index) override
    {
        resolved.push_back(index);
        return &m_values[index];
    }

private:
    std::vector<uintptr_t> m_values;
};

uintptr_t readWord(const void* address)
{
    return *static_cast<const volatile uintptr_t*>(address);
}

class LoadRedirGuardTest : public ::testing::Test {
protected:
    LoadRedirGuardTest()
    {
        // Death tests start a fresh process, so that the fault handlers a case relies on
        // are installed in the order the case sets up, not by an earlier test.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

    void SetUp() override
    {
        if (!platform::guardPagesSupported())
            GTEST_SKIP() << "guard pages need a machine whose faulting loads can be resumed";
    }
};

TEST_F(LoadRedirGuardTest, EveryReadOfAGuardWordFaultsIntoTheResolver)
{
    // The guard does not remember anything: pointing the reader elsewhere is its
    // owner's business, so each read of a guard word resolves again.
    ValueGuard guard(3);
    ASSERT_TRUE(guard.active());
    EXPECT_EQ(readWord(guard.wordAddress(2)), 1002u);
    EXPECT_EQ(readWord(guard.wordAddress(0)), 1000u);
    EXPECT_EQ(readWord(guard.wordAddress(2)), 1002u);
    EXPECT_EQ(guard.resolved, (std::vector<size_t>{2, 0, 2}));
}

TEST_F(LoadRedirGuardTest, GuardsOverAPageTellTheirWordsApart)
{
    const size_t words = 3 * 4096 / sizeof(uintptr_t) + 5;
    ValueGuard guard(words);
    ASSERT_TRUE(guard.active());
    const size_t probes[] = {0, 511, 512, words - 1};
    for (size_t index : probes)
        EXPECT_EQ(readWord(guard.wordAddress(index)), 1000 + index) << "word " << index;
    EXPECT_TRUE(guard.contains(reinterpret_cast<uintptr_t>(guard.wordAddress(words - 1))));
    EXPECT_FALSE(guard.contains(reinterpret_cast<uintptr_t>(guard.wordAddress(words - 1)) + sizeof(uintptr_t)));
}

TEST_F(LoadRedirGuardTest, ManyGuardsLiveSideBySide)
{
    ValueGuard first(1);
    ValueGuard second(1);
    {
        ValueGuard gone(1);
    }
    ValueGuard third(1);
    EXPECT_EQ(readWord(third.wordAddress(0)), 1000u);
    EXPECT_EQ(readWord(first.wordAddress(0)), 1000u);
    EXPECT_EQ(first.resolved.size(), 1u);
    EXPECT_TRUE(second.resolved.empty());
    EXPECT_EQ(third.resolved.size(), 1u);
}

TEST_F(LoadRedirGuardTest, AGuardWithoutWordsMapsNothing)
{
    ValueGuard guard(0);
    EXPECT_FALSE(guard.active());
    EXPECT_EQ(guard.wordAddress(0), nullptr);
}

#if defined(__x86_64__)
// A guard whose resolver wipes registers in which the interrupted code holds values.
class ClobberingGuard : public platform::LoadRedirGuard {
public:
    ClobberingGuard()
        : platform::LoadRedirGuard(1)
    {
    }
    uintptr_t value = 0x5eed;

protected:
    const void* resolveValueAddress(size_t) override
    {
        asm volatile("xor %%r11, %%r11\n\tpxor %%xmm7, %%xmm7\n\txor %%rbx, %%rbx" : : : "r11", "xmm7", "rbx");
        return &value;
    }
};

TEST_F(LoadRedirGuardTest, TheRetriedLoadSeesEveryOtherRegisterAsItWas)
{
    ClobberingGuard guard;
    ASSERT_TRUE(guard.active());
    const uint64_t integerMarker = 0x1122334455667788;
    const double floatMarker = 2.5;
    uint64_t floatBits = 0;
    std::memcpy(&floatBits, &floatMarker, sizeof floatBits);

    uint64_t loaded = 0, r11After = 0, rbxAfter = 0, xmm7After = 0;
    asm volatile("movq %[marker], %%r11\n\t"
                 "movq %[marker], %%rbx\n\t"
                 "movq %[bits], %%xmm7\n\t"
                 "movq (%[word]), %[loaded]\n\t"
                 "movq %%r11, %[r11After]\n\t"
                 "movq %%rbx, %[rbxAfter]\n\t"
                 "movq %%xmm7, %[xmm7After]"
                 : [loaded] "=&r"(loaded), [r11After] "=&r"(r11After), [rbxAfter] "=&r"(rbxAfter),
                   [xmm7After] "=&r"(xmm7After)
                 : [word] "r"(guard.wordAddress(0)), [marker] "r"(integerMarker), [bits] "r"(floatBits)
                 : "r11", "rbx", "xmm7", "memory");

    EXPECT_EQ(loaded, 0x5eedu);
    EXPECT_EQ(r11After, integerMarker);
    EXPECT_EQ(rbxAfter, integerMarker);
    EXPECT_EQ(xmm7After, floatBits);
}
#endif

// --- Faults that are not a guard's crash as they would without guards --------------

void faultOutsideEveryGuard()
{
    // A guard exists, so the handler is in place; the fault is on other memory without
    // access.
    ValueGuard guard(1);
    readWord(platform::reserveAddressSpace(4096));
}

void faultOnUnmappedMemory()
{
    ValueGuard guard(1);
    volatile uintptr_t address = 8;
    readWord(reinterpret_cast<const void*>(address));
}

void faultOnAnotherThreadsGuard()
{
    ValueGuard guard(1);
    std::thread reader([&guard] { readWord(guard.wordAddress(0)); });
    reader.join();
}

void faultThroughAnOffsetFromTheGuardWord()
{
    ValueGuard guard(1);
#if defined(__x86_64__)
    // No register holds the faulting address, so the load cannot be sent elsewhere.
    uint64_t loaded = 0;
    asm volatile("movq 8(%[base]), %[loaded]"
                 : [loaded] "=r"(loaded)
                 : [base] "r"(reinterpret_cast<uintptr_t>(guard.wordAddress(0)) - 8)
                 : "memory");
#endif
}

TEST_F(LoadRedirGuardTest, FaultsThatAreNotAGuardsStillCrash)
{
    struct Case {
        const char* name;
        void (*fault)();
    };
    const Case cases[] = {
        {"outside every guard region", faultOutsideEveryGuard},
        {"on unmapped memory", faultOnUnmappedMemory},
        {"on a guard another thread registered", faultOnAnotherThreadsGuard},
        {"through an offset from the guard word", faultThroughAnOffsetFromTheGuardWord},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // Under a sanitizer the fault ends in the sanitizer's own handler, which names
        // the signal and exits with its status instead of dying of the signal; a crash of
        // another kind would be named otherwise.
        EXPECT_DEATH(c.fault(), "Sanitizer: SEGV on unknown address");
#else
        EXPECT_EXIT(c.fault(), ::testing::KilledBySignal(SIGSEGV), "");
#endif
    }
}

void exitFromEarlierHandler(int)
{
    std::_Exit(42);
}

TEST_F(LoadRedirGuardTest, AFaultOutsideTheGuardsReachesTheHandlerInstalledBeforeThem)
{
    EXPECT_EXIT(
        {
            struct sigaction crashHandler = {};
            crashHandler.sa_handler = exitFromEarlierHandler;
            sigemptyset(&crashHandler.sa_mask);
            sigaction(SIGSEGV, &crashHandler, nullptr);
            faultOutsideEveryGuard();
        },
        ::testing::ExitedWithCode(42), "");
}

} // namespace
