// Programs of this machine through the spawning handler: input and output, the exit
// status, a long output through the fixed buffer, the working directory, an argument
// that a shell would have read as code, the stop signals, and what is not executable.
#include "api/desktop/process/SpawningTaskHandler.h"
#include "api/desktop/process/tests/ProcessTestSupport.h"

#include "platform/Directory.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Socket.h"

#include <cstring>
#include <optional>

namespace ovrik::test {
namespace {

class SpawningTaskHandlerTest : public ProcessTest {
protected:
    SpawningTaskHandlerTest() { registerSpawningTaskHandler(); }

    struct Run {
        std::string out;
        std::string err;
        std::vector<std::string> exits;
        bool ended = false;
    };

    // Starts the program, writes `input` (when given) and closes its input, then reads
    // both buffers on this thread until the reader loop has ended, as the script would.
    Run runToEnd(const char* path, const std::vector<std::string>& arguments, const char* workingDirectory = "",
                 const char* input = nullptr)
    {
        Run run;
        CTProcess process;
        attachBuffers(process, DataInputBuffer::kPipeCapacity);
        if (!start(process, path, arguments, workingDirectory)) {
            run.err = std::string("start failed: ") + process.errorText();
            return run;
        }
        RecordingCallback callback;
        {
            ReaderThread reader(process, callback);
            if (input) {
                EXPECT_TRUE(process.standardInputPipe().write(reinterpret_cast<const uint8_t*>(input),
                                                              uint32_t(std::strlen(input))));
            }
            process.standardInputPipe().close();
            run.ended = testsupport::eventually(
                [&] {
                    run.out += takeAll(*output);
                    run.err += takeAll(*error);
                    return reader.ended();
                },
                20000);
            if (!run.ended)
                process.exit(true);
        }
        run.out += takeAll(*output);
        run.err += takeAll(*error);
        run.exits = callback.reports("exit");
        return run;
    }
};

TEST_F(SpawningTaskHandlerTest, ProgramsRunWithTheirVectorsAndStatus)
{
    struct Case {
        const char* what;
        const char* path;
        std::vector<std::string> arguments;
        const char* workingDirectory;
        const char* input;
        std::string out;
        std::string err;
        const char* exit;
    };
    const Case cases[] = {
        {"cat echoes its input", "/bin/cat", {}, "", "hello\n", "hello\n", "", "exit 0"},
        {"output, error and status", "/bin/sh", {"-c", "echo out; echo err >&2; exit 3"}, "", nullptr, "out\n",
         "err\n", "exit 3"},
        {"a long output passes the fixed buffer whole", "/usr/bin/head", {"-c", "100000", "/dev/zero"}, "",
         nullptr, std::string(100000, '\0'), "", "exit 0"},
        {"the working directory given", "/bin/pwd", {}, "/usr/bin", nullptr, "/usr/bin\n", "", "exit 0"},
        // A shell would have run the substitution and split the words.
        {"an argument reaches the program verbatim", "/bin/sh", {"-c", "printf %s \"$0\"", "a b;$(x)"}, "",
         nullptr, "a b;$(x)", "", "exit 0"},
    };
    for (const Case& c : cases) {
        const Run run = runToEnd(c.path, c.arguments, c.workingDirectory, c.input);
        EXPECT_TRUE(run.ended) << c.what;
        EXPECT_EQ(run.out.size(), c.out.size()) << c.what;
        EXPECT_TRUE(run.out == c.out) << c.what << ": " << run.out.substr(0, 80);
        EXPECT_EQ(run.err, c.err) << c.what;
        EXPECT_EQ(run.exits, std::vector<std::string>{c.exit}) << c.what;
    }
}

TEST_F(SpawningTaskHandlerTest, ExitSignalsTheChildAndItsSignalIsTheStatus)
{
    // An exit at once may come before the child is known (the handler signals it once it
    // is); one after the child said it runs reaches it through the handler's stop.
    struct Case {
        const char* what;
        bool force;
        platform::StopSignal signal;
        bool afterReady;
    };
    const Case cases[] = {
        {"terminate at once", true, platform::StopSignal::Terminate, false},
        {"terminate a running child", true, platform::StopSignal::Terminate, true},
        {"interrupt a running child", false, platform::StopSignal::Interrupt, true},
    };
    for (const Case& c : cases) {
        KeepingProcess process;
        attachBuffers(process, DataInputBuffer::kPipeCapacity);
        // The child exited at once writes nothing: a shell's "ready" into pipes the exit
        // already closed could end it by SIGPIPE before the signal arrives.
        const char* const script = c.afterReady ? "echo ready; exec /bin/sleep 30" : "exec /bin/sleep 30";
        ASSERT_TRUE(start(process, "/bin/sh", {"-c", script})) << process.errorText();
        RecordingCallback callback;
        ReaderThread reader(process, callback);
        if (c.afterReady) {
            ASSERT_TRUE(testsupport::eventually([&] { return callback.has("out 6"); })) << c.what;
        }
        process.exit(c.force);
        EXPECT_TRUE(reader.waitForEnd()) << c.what;
        ASSERT_TRUE(testsupport::eventually([&] { return !process.lastTask->isRunning(); }, 10000)) << c.what;
        EXPECT_EQ(process.lastTask->terminationStatus(), platform::signalNumber(c.signal)) << c.what;
        // An exit that was asked for is not reported as the process's own end.
        EXPECT_TRUE(callback.reports("exit").empty()) << c.what;
    }
}

TEST_F(SpawningTaskHandlerTest, OnlyExecutableRegularFilesHaveAHandler)
{
    const std::optional<std::string> plain =
        platform::makeTemporaryFile(platform::temporaryDirectory() + "/tarmo-plain-XXXXXX");
    ASSERT_TRUE(plain);
    struct Case {
        std::string path;
        bool handled;
    };
    const Case cases[] = {
        {*plain, false},
        {"/usr/bin", false},
        {"/no/such/program", false},
        {"/bin/sh", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(findTaskHandler(c.path.c_str()) == &spawningTaskHandler(), c.handled) << c.path;
    platform::removeFile(*plain);
}

TEST_F(SpawningTaskHandlerTest, AWriteToAPipeWhoseReaderWentAnswersFalse)
{
    // Without the guard the write would end this test program with SIGPIPE.
    int ends[2];
    ASSERT_TRUE(platform::pipeCreate(ends));
    platform::descriptorClose(ends[0]);
    EXPECT_FALSE(platform::pipeWriteAll(ends[1], "x", 1));
    platform::descriptorClose(ends[1]);
}

} // namespace
} // namespace ovrik::test
