// The platform process over a task handler written here, which runs in the process on
// the task's thread over the pipes' descriptors: exit requests reaching the task, the
// stop, a full buffer waiting for a read, the final drain and a launch nobody handles.
#include "api/desktop/process/tests/ProcessTestSupport.h"

#include "platform/Directory.h"
#include "platform/Socket.h"

#include <functional>
#include <mutex>

namespace ovrik::test {
namespace {

constexpr const char* kTestTaskPrefix = "/tarmo-test-task/";

// What the test handler runs: set by each test before its start, read on the task's
// thread, which the start orders after the setting.
struct TestTaskScript {
    std::function<int32_t(int descriptors[3], TaskRun& run)> body;
    std::function<void(bool force)> stop;
};
TestTaskScript g_script;

TaskHandler& testTaskHandler()
{
    static TaskHandler handler{
        [](TaskHandler*, const char* path) { return std::string_view(path).starts_with(kTestTaskPrefix); },
        [](TaskHandler*, const char*, int descriptors[3], int32_t, const char* const*, TaskRun& run) {
            return g_script.body(descriptors, run);
        },
        [](TaskHandler*, TaskRun&, bool force) {
            if (g_script.stop)
                g_script.stop(force);
        },
    };
    return handler;
}

void writeText(int descriptor, const std::string& text)
{
    ASSERT_EQ(platform::descriptorWrite(descriptor, text.data(), text.size()), int(text.size()));
}

bool waitFor(const std::atomic<bool>& flag)
{
    return testsupport::eventually([&] { return flag.load(); }, 10000);
}

size_t openDescriptorCount()
{
    const auto entries = platform::listDirectory("/proc/self/fd");
    return entries ? entries->size() : 0;
}

class OSXProcessTest : public ProcessTest {
protected:
    OSXProcessTest()
    {
        static std::once_flag once;
        std::call_once(once, [] { registerTaskHandler(testTaskHandler()); });
        g_script = {};
    }
    ~OSXProcessTest() override { g_script = {}; }

    // The task has left the handler's body for good.
    static bool taskEnded(const KeepingProcess& process)
    {
        return testsupport::eventually([&] { return process.lastTask && !process.lastTask->isRunning(); }, 10000);
    }
};

TEST_F(OSXProcessTest, ExitReachesTheTaskOnceAndEndsTheLoopWithoutAReport)
{
    struct Case {
        bool force;
        const char* expected;
    };
    for (const Case c : {Case{true, "terminate"}, Case{false, "interrupt"}}) {
        std::atomic<int> stops{0};
        std::atomic<bool> forced{false};
        g_script.body = [](int*, TaskRun& run) {
            testsupport::eventually([&] {
                platform::MutexLocker hold(run.lock);
                return run.cancelled;
            }, 10000);
            return 0;
        };
        g_script.stop = [&](bool force) {
            forced = force;
            ++stops;
        };
        KeepingProcess process;
        attachBuffers(process, 64);
        ASSERT_TRUE(start(process, "/tarmo-test-task/exit", {})) << process.errorText();
        RecordingCallback callback;
        ReaderThread reader(process, callback);

        process.exit(c.force);
        process.exit(!c.force);
        EXPECT_EQ(stops.load(), 1) << c.expected;
        EXPECT_EQ(forced.load() ? "terminate" : "interrupt", std::string(c.expected));
        EXPECT_TRUE(reader.waitForEnd()) << c.expected;
        EXPECT_TRUE(callback.reports("exit").empty()) << c.expected;
        EXPECT_TRUE(taskEnded(process));
    }
}

TEST_F(OSXProcessTest, StopEndsTheReaderWithoutAnyReport)
{
    // The task runs until its input ends, which only the clean-up of the stop brings.
    g_script.body = [](int descriptors[3], TaskRun&) {
        char byte;
        while (platform::descriptorRead(descriptors[0], &byte, 1) > 0) {
        }
        return 5;
    };
    KeepingProcess process;
    attachBuffers(process, 64);
    ASSERT_TRUE(start(process, "/tarmo-test-task/stop", {})) << process.errorText();
    RecordingCallback callback;
    ReaderThread reader(process, callback);

    process.stop();
    EXPECT_TRUE(reader.waitForEnd());
    EXPECT_TRUE(process.isStopped());
    EXPECT_TRUE(callback.reports().empty());
    EXPECT_TRUE(taskEnded(process));
}

TEST_F(OSXProcessTest, AFullBufferWaitsUntilAReadMakesRoom)
{
    std::atomic<bool> go{false};
    g_script.body = [&](int descriptors[3], TaskRun&) {
        writeText(descriptors[1], "0123456789abcdef");
        waitFor(go);
        return 0;
    };
    KeepingProcess process;
    attachBuffers(process, 8);
    ASSERT_TRUE(start(process, "/tarmo-test-task/full", {})) << process.errorText();
    RecordingCallback callback;
    ReaderThread reader(process, callback);

    ASSERT_TRUE(testsupport::eventually([&] { return callback.has("out 8"); }));
    EXPECT_EQ(callback.reports("out"), std::vector<std::string>{"out 8"});
    EXPECT_EQ(takeAll(*output), "01234567");
    ASSERT_TRUE(testsupport::eventually([&] { return callback.reports("out").size() == 2; }));
    EXPECT_EQ(takeAll(*output), "89abcdef");

    go = true;
    EXPECT_TRUE(reader.waitForEnd());
    EXPECT_EQ(callback.reports().back(), "exit 0");
    EXPECT_TRUE(taskEnded(process));
}

TEST_F(OSXProcessTest, DataThenEndWithinTheDrainReportsThePipeClosedTwice)
{
    // The first eight bytes fill the buffer, so the rest and the end of the pipe wait for
    // the drain after the task's end.
    std::atomic<bool> go{false};
    g_script.body = [&](int descriptors[3], TaskRun&) {
        writeText(descriptors[1], "abcdefgh");
        waitFor(go);
        writeText(descriptors[1], "12345");
        return 7;
    };
    KeepingProcess process;
    attachBuffers(process, 8);
    ASSERT_TRUE(start(process, "/tarmo-test-task/drain", {})) << process.errorText();
    RecordingCallback callback;
    ReaderThread reader(process, callback);

    ASSERT_TRUE(testsupport::eventually([&] { return callback.has("out 8"); }));
    go = true;
    EXPECT_TRUE(reader.waitForEnd());
    EXPECT_EQ(callback.reports("out"), (std::vector<std::string>{"out 8", "out 13", "out closed", "out closed"}));
    EXPECT_EQ(callback.reports().back(), "exit 7");
    EXPECT_EQ(takeAll(*output), "abcdefgh12345");
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(taskEnded(process));
}

TEST_F(OSXProcessTest, ALaunchNobodyHandlesLeavesEveryPipeClosed)
{
    const size_t before = openDescriptorCount();
    CTProcess process;
    attachBuffers(process, 64);
    EXPECT_FALSE(start(process, "/no/such/program", {"a"}));
    EXPECT_STREQ(process.errorText(), "No task handler");
    EXPECT_FALSE(process.isRunning());
    EXPECT_TRUE(process.standardOutputPipe().isClosed());
    EXPECT_TRUE(process.standardErrorPipe().isClosed());
    EXPECT_TRUE(process.standardInputPipe().isClosed());
    // The three pipes and the wake-up pipe made for the launch are all gone again.
    EXPECT_EQ(openDescriptorCount(), before);
}

} // namespace
} // namespace ovrik::test
