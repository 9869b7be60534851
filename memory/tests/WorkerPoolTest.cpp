#include "memory/WorkerPool.h"

#include "memory/HeapEntryRecord.h"
#include "memory/RuntimeClocks.h"
#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace Gelmo;

using Worker = BackgroundThreadManager::Worker;

namespace {

// Job types of these tests, far from the ones the renderer and the bitmap code use.
constexpr int kFillJob = 13;
constexpr int kSlowJob = 14;
constexpr int kAbortingJob = 15;

// A band of rows, written with plain stores as the real band jobs write pixels.
struct FillJob {
    uint32_t* rows = nullptr;
    int first = 0;
    int end = 0;
    uint32_t value = 0;
    platform::ThreadId ranOn = 0;
};

void fillRows(void* data)
{
    auto* job = static_cast<FillJob*>(data);
    for (int row = job->first; row < job->end; ++row)
        job->rows[row] = job->value;
    job->ranOn = platform::currentThreadId();
}

struct SlowJob {
    uint32_t milliseconds = 0;
    TThreadWait started;
    std::atomic<bool> finished{false};
};

void sleepThenFinish(void* data)
{
    auto* job = static_cast<SlowJob*>(data);
    job->started.signal();
    threadSleep(job->milliseconds);
    job->finished = true;
}

void abortTheHeapEntry(void* data)
{
    static_cast<std::atomic<int>*>(data)->fetch_add(1);
    Gelmo::HeapEntryRecord::current()->abort();
}

class WorkerPoolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BackgroundThreadManager::registerJobHandler(kFillJob, &fillRows);
        BackgroundThreadManager::registerJobHandler(kSlowJob, &sleepThenFinish);
        BackgroundThreadManager::registerJobHandler(kAbortingJob, &abortTheHeapEntry);
    }

    void TearDown() override
    {
        for (int type : {kFillJob, kSlowJob, kAbortingJob})
            BackgroundThreadManager::registerJobHandler(type, nullptr);
    }

    static void joinAll(Worker** workers, int count)
    {
        for (int i = 0; i < count; ++i)
            joinWorker(workers[i]);
    }

    platform::vmpi_spin_lock_t m_lock;
};

TEST_F(WorkerPoolTest, OneWorkerPerProcessorUpToSixteenAndNoneOnASingleProcessor)
{
    struct Case {
        int processors;
        int workers;
        bool shutDown;
    };
    const Case cases[] = {
        {0, 0, true}, {1, 0, true}, {2, 2, false}, {3, 3, false}, {16, 16, false}, {17, 16, false}, {32, 16, false},
    };
    for (const Case& c : cases) {
        BackgroundThreadManager pool(m_lock, c.processors);
        EXPECT_EQ(pool.workerCount(), c.workers) << c.processors << " processors";
        EXPECT_EQ(BackgroundThreadManager::workerCountFor(c.processors), c.workers) << c.processors << " processors";
        EXPECT_EQ(pool.isShutDown(), c.shutDown) << c.processors << " processors";
    }
}

TEST_F(WorkerPoolTest, AWorkersThreadStartsOnItsFirstClaimAndOnlyThen)
{
    BackgroundThreadManager pool(m_lock, 4);
    EXPECT_EQ(pool.startedThreadCount(), 0) << "a new pool runs no thread";
    EXPECT_EQ(pool.takeIdleWorkers(15, nullptr, true), 4) << "unstarted workers are idle";
    EXPECT_EQ(pool.startedThreadCount(), 0) << "counting starts nothing";

    std::array<Worker*, 16> workers{};
    ASSERT_EQ(pool.takeIdleWorkers(2, workers.data(), true), 2);
    EXPECT_EQ(pool.startedThreadCount(), 2);
    SlowJob job;
    workers[0]->start(kSlowJob, &job);
    joinAll(workers.data(), 2);
    EXPECT_TRUE(job.finished) << "a freshly started thread runs its first job";

    ASSERT_EQ(pool.takeIdleWorkers(15, workers.data(), true), 4);
    EXPECT_EQ(pool.startedThreadCount(), 4) << "the claim starts the rest, the first two run on";
    joinAll(workers.data(), 4);
    pool.shutdown();
    EXPECT_EQ(pool.takeIdleWorkers(15, workers.data(), true), 0);
}

// Waits, a bounded time, for the pool to have that many threads started.
bool startedWithin(const BackgroundThreadManager& pool, int expected)
{
    for (int waited = 0; waited < 10'000 && pool.startedThreadCount() < expected; ++waited)
        threadSleep(1);
    return pool.startedThreadCount() == expected;
}

TEST_F(WorkerPoolTest, AnAheadStartMakesTheThreadsAClaimWouldTakeAndTheClaimIsUnchanged)
{
    struct Case {
        const char* name;
        int processors;
        int max;
        bool includeLast;
        int started;
    };
    const Case cases[] = {
        {"all but the last", 4, 15, false, 3},
        {"all", 4, 15, true, 4},
        {"fewer than the pool holds", 6, 2, false, 2},
        {"the first alone", 4, 1, true, 1},
        {"none asked for", 4, 0, true, 0},
        {"a pool of two, the last left out", 2, 15, false, 1},
    };
    for (const Case& c : cases) {
        BackgroundThreadManager pool(m_lock, c.processors);
        pool.startThreadsAhead(c.max, c.includeLast);
        EXPECT_TRUE(startedWithin(pool, c.started)) << c.name << ": " << pool.startedThreadCount() << " started";
        threadSleep(5);
        EXPECT_EQ(pool.startedThreadCount(), c.started) << c.name << ": no more than asked for";

        std::array<Worker*, 16> workers{};
        const int claimed = pool.takeIdleWorkers(c.max, workers.data(), c.includeLast);
        EXPECT_EQ(claimed, std::min(c.max, c.includeLast ? c.processors : c.processors - 1)) << c.name;
        std::vector<FillJob> jobs(static_cast<size_t>(claimed));
        std::vector<uint32_t> rows(static_cast<size_t>(claimed), 0);
        for (int i = 0; i < claimed; ++i) {
            jobs[size_t(i)] = FillJob{rows.data(), i, i + 1, uint32_t(i + 1)};
            workers[size_t(i)]->start(kFillJob, &jobs[size_t(i)]);
        }
        joinAll(workers.data(), claimed);
        for (int i = 0; i < claimed; ++i)
            EXPECT_EQ(rows[size_t(i)], uint32_t(i + 1)) << c.name << ": worker " << i;
        pool.shutdown();
    }
}

TEST_F(WorkerPoolTest, AnAheadStartComesOnlyFirst)
{
    {
        BackgroundThreadManager pool(m_lock, 4);
        std::array<Worker*, 16> workers{};
        ASSERT_EQ(pool.takeIdleWorkers(1, workers.data(), true), 1);
        joinAll(workers.data(), 1);
        pool.startThreadsAhead(15, true);
        threadSleep(5);
        EXPECT_EQ(pool.startedThreadCount(), 1) << "after a claim started the first worker";
    }
    {
        BackgroundThreadManager pool(m_lock, 4);
        pool.shutdown();
        pool.startThreadsAhead(15, true);
        EXPECT_EQ(pool.startedThreadCount(), 0) << "after the shutdown";
    }
    {
        // A shutdown at once after the start ends every thread the start made.
        BackgroundThreadManager pool(m_lock, 16);
        pool.startThreadsAhead(16, true);
        pool.shutdown();
        std::array<Worker*, 16> workers{};
        EXPECT_EQ(pool.takeIdleWorkers(16, workers.data(), true), 0);
    }
}

TEST_F(WorkerPoolTest, TakeClaimsIdleWorkersUpToTheMaximum)
{
    struct Case {
        const char* name;
        int max;
        bool toArray;
        bool includeLast;
        int taken;
    };
    // A pool of four workers.
    const Case cases[] = {
        {"all but the last", 15, true, false, 3},
        {"the last included", 15, true, true, 4},
        {"limited by the maximum", 2, true, true, 2},
        {"a maximum of one", 1, true, false, 1},
        {"a maximum of zero", 0, true, true, 0},
        {"a negative maximum", -1, true, true, 0},
        {"counting only", 15, false, false, 3},
        {"counting only with the last", 15, false, true, 4},
        {"counting only, limited", 2, false, true, 2},
    };
    BackgroundThreadManager pool(m_lock, 4);
    ASSERT_EQ(pool.workerCount(), 4);
    for (const Case& c : cases) {
        std::array<Worker*, 16> workers{};
        const int taken = pool.takeIdleWorkers(c.max, c.toArray ? workers.data() : nullptr, c.includeLast);
        EXPECT_EQ(taken, c.taken) << c.name;
        if (c.toArray) {
            const std::set<Worker*> distinct(workers.begin(), workers.begin() + taken);
            EXPECT_EQ(int(distinct.size()), taken) << c.name;
            EXPECT_EQ(workers[size_t(taken)], nullptr) << c.name << ": nothing stored past the count";
            EXPECT_EQ(pool.takeIdleWorkers(15, nullptr, true), 4 - taken) << c.name << ": claimed ones are busy";
            joinAll(workers.data(), taken);
        }
        EXPECT_EQ(pool.takeIdleWorkers(15, nullptr, true), 4) << c.name << ": all idle again";
    }
}

TEST_F(WorkerPoolTest, ClaimedWorkersAreNotHandedOutAgainUntilJoined)
{
    BackgroundThreadManager pool(m_lock, 4);
    std::array<Worker*, 4> first{};
    std::array<Worker*, 4> second{};
    ASSERT_EQ(pool.takeIdleWorkers(2, first.data(), true), 2);
    ASSERT_EQ(pool.takeIdleWorkers(15, second.data(), true), 2);
    EXPECT_EQ(pool.takeIdleWorkers(15, nullptr, true), 0);
    const std::set<Worker*> all{first[0], first[1], second[0], second[1]};
    EXPECT_EQ(all.size(), 4u);

    joinWorker(first[1]);
    std::array<Worker*, 4> third{};
    ASSERT_EQ(pool.takeIdleWorkers(15, third.data(), true), 1);
    EXPECT_EQ(third[0], first[1]);
    joinWorker(first[0]);
    joinAll(second.data(), 2);
    joinWorker(third[0]);
}

TEST_F(WorkerPoolTest, ConcurrentTakersNeverShareAWorker)
{
    BackgroundThreadManager pool(m_lock, 8);
    for (int round = 0; round < 200; ++round) {
        std::array<std::array<Worker*, 8>, 2> claimed{};
        std::array<int, 2> counts{};
        std::thread other([&] { counts[1] = pool.takeIdleWorkers(8, claimed[1].data(), true); });
        counts[0] = pool.takeIdleWorkers(8, claimed[0].data(), true);
        other.join();
        ASSERT_EQ(counts[0] + counts[1], 8) << "round " << round;
        std::set<Worker*> distinct(claimed[0].begin(), claimed[0].begin() + counts[0]);
        distinct.insert(claimed[1].begin(), claimed[1].begin() + counts[1]);
        ASSERT_EQ(distinct.size(), 8u) << "round " << round;
        joinAll(claimed[0].data(), counts[0]);
        joinAll(claimed[1].data(), counts[1]);
    }
}

TEST_F(WorkerPoolTest, ShutDownPoolHandsOutNothing)
{
    struct Case {
        const char* name;
        int processors;
        bool shutDownExplicitly;
    };
    const Case cases[] = {
        {"created shut down on one processor", 1, false},
        {"shut down after creation", 4, true},
    };
    for (const Case& c : cases) {
        BackgroundThreadManager pool(m_lock, c.processors);
        if (c.shutDownExplicitly)
            pool.shutdown();
        std::array<Worker*, 16> workers{};
        EXPECT_TRUE(pool.isShutDown()) << c.name;
        EXPECT_EQ(pool.takeIdleWorkers(15, workers.data(), true), 0) << c.name;
        EXPECT_EQ(pool.takeIdleWorkers(15, nullptr, true), 0) << c.name << ": counting";
        EXPECT_EQ(workers[0], nullptr) << c.name;
        pool.shutdown(); // again: nothing more
    }
}

// Bands of one buffer, written by the workers and the calling thread as a render pass
// does, many times over the same workers: every join must make its band visible.
TEST_F(WorkerPoolTest, AJobsEffectIsVisibleAfterItsJoin)
{
    constexpr int kRows = 64;
    BackgroundThreadManager pool(m_lock, 4);
    std::vector<uint32_t> rows(kRows);
    for (uint32_t pass = 1; pass <= 100; ++pass) {
        std::array<Worker*, 15> workers{};
        const int taken = JobPool::takeIdleWorkers(&pool, 15, workers.data(), 0);
        ASSERT_EQ(taken, 3) << "pass " << pass;
        const int band = kRows / (taken + 1);
        std::array<FillJob, 16> jobs;
        for (int i = 0; i <= taken; ++i)
            jobs[size_t(i)] = FillJob{rows.data(), i * band, i == taken ? kRows : (i + 1) * band, pass * 16 + uint32_t(i)};
        for (int i = 0; i < taken; ++i)
            JobPool::startJob(workers[size_t(i)], kFillJob, &jobs[size_t(i)]);
        fillRows(&jobs[size_t(taken)]);
        for (int i = 0; i < taken; ++i)
            JobPool::waitForJob(workers[size_t(i)]);

        for (int i = 0; i <= taken; ++i) {
            const FillJob& job = jobs[size_t(i)];
            for (int row = job.first; row < job.end; ++row)
                ASSERT_EQ(rows[size_t(row)], job.value) << "pass " << pass << ", band " << i << ", row " << row;
            if (i < taken) {
                EXPECT_NE(job.ranOn, platform::currentThreadId()) << "pass " << pass << ", band " << i;
            }
        }
    }
}

TEST_F(WorkerPoolTest, JoiningAClaimedWorkerThatWasNeverStartedReleasesIt)
{
    BackgroundThreadManager pool(m_lock, 2);
    Worker* worker = nullptr;
    ASSERT_EQ(takeIdleWorkers(&pool, 1, &worker, 1), 1);
    joinWorker(worker);
    EXPECT_EQ(pool.takeIdleWorkers(15, nullptr, true), 2);

    // And it still runs what it is given next.
    ASSERT_EQ(takeIdleWorkers(&pool, 1, &worker, 1), 1);
    uint32_t row = 0;
    FillJob job{&row, 0, 1, 7};
    startWorker(worker, kFillJob, &job);
    joinWorker(worker);
    EXPECT_EQ(row, 7u);
}

TEST_F(WorkerPoolTest, AnAbortInsideAJobEndsOnlyThatJob)
{
    BackgroundThreadManager pool(m_lock, 2);
    Worker* worker = nullptr;
    ASSERT_EQ(pool.takeIdleWorkers(1, &worker, true), 1);
    std::atomic<int> aborts{0};
    worker->start(kAbortingJob, &aborts);
    worker->join();
    EXPECT_EQ(aborts, 1);

    ASSERT_EQ(pool.takeIdleWorkers(1, &worker, true), 1);
    uint32_t row = 0;
    FillJob job{&row, 0, 1, 9};
    worker->start(kFillJob, &job);
    worker->join();
    EXPECT_EQ(row, 9u) << "the worker still runs jobs";
}

TEST_F(WorkerPoolTest, ShutdownWaitsForRunningJobsAndLeavesLateJobsUnrun)
{
    BackgroundThreadManager pool(m_lock, 4);
    std::array<Worker*, 4> workers{};
    ASSERT_EQ(pool.takeIdleWorkers(3, workers.data(), true), 3);
    SlowJob running;
    running.milliseconds = 30;
    workers[0]->start(kSlowJob, &running);
    ASSERT_FALSE(running.started.wait(2000)) << "the job never began";

    pool.shutdown();
    EXPECT_TRUE(running.finished) << "shutdown returned under a running job";

    SlowJob late;
    workers[1]->start(kSlowJob, &late);
    for (int i = 0; i < 3; ++i)
        workers[size_t(i)]->join(); // the started, the late and the never started: none waits
    EXPECT_FALSE(late.finished) << "a job started after shutdown ran";
}

using WorkerPoolDeathTest = WorkerPoolTest;

TEST_F(WorkerPoolDeathTest, StartingAJobTypeWithoutAHandlerEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int types[] = {12, -1, BackgroundThreadManager::kJobTypeLimit};
    for (int type : types) {
        EXPECT_EQ(BackgroundThreadManager::jobHandler(type), nullptr) << "type " << type;
        EXPECT_DEATH(
            {
                BackgroundThreadManager pool(m_lock, 2);
                Worker* worker = nullptr;
                pool.takeIdleWorkers(1, &worker, true);
                worker->start(type, nullptr);
            },
            "no handler for job type " + std::to_string(type))
            << "type " << type;
    }
}

TEST_F(WorkerPoolTest, HandlersAreRegisteredPerTypeAndReplaceable)
{
    EXPECT_EQ(BackgroundThreadManager::jobHandler(kFillJob), &fillRows);
    BackgroundThreadManager::registerJobHandler(kFillJob, &sleepThenFinish);
    EXPECT_EQ(BackgroundThreadManager::jobHandler(kFillJob), &sleepThenFinish);
    EXPECT_EQ(BackgroundThreadManager::jobHandler(kSlowJob), &sleepThenFinish);
    BackgroundThreadManager::registerJobHandler(kFillJob, nullptr);
    EXPECT_EQ(BackgroundThreadManager::jobHandler(kFillJob), nullptr);
}

} // namespace
