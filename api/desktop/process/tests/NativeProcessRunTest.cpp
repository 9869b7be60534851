// NativeProcess running real programs of this machine through the spawning handler: the
// events of a run in their order, writes to standard input as background work, output
// nobody listens for, the exit request and the stop, and the pipes' members through
// their interfaces. Each test drains the player's message queue until the exit event
// (bounded).
#include "api/desktop/process/SpawningTaskHandler.h"
#include "api/desktop/process/tests/NativeProcessTestSupport.h"

#include "storage/background/BackgroundWorkManager.h"
#include "testsupport/Eventually.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/builtins/VectorObject.h"
#include "vm/exec/MachineTypes.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/library/builtin_ids.h"

#include <algorithm>
#include <cmath>

namespace ovrik::test {
namespace {

constexpr const char* kEventTypes[] = {
    "standardOutputData", "standardOutputClose", "standardOutputIoError", "standardErrorData",
    "standardErrorClose", "standardErrorIoError", "standardInputProgress", "standardInputIoError",
    "standardInputClose", "exit",
};

class NativeProcessRunTest : public NativeProcessTest {
protected:
    NativeProcessRunTest()
    {
        registerSpawningTaskHandler();
        queue().setWake([](vello::NetworkASync&) {});
        recordings.context = application;
        manager = new vello::BackgroundWorkManager(queue(), &player);
        manager->setIdleTimeoutMsForTesting(vello::BackgroundWorkManager::kNoIdleTimeout);
        manager->startThread();
        player.testBackgroundWork = manager;
    }
    ~NativeProcessRunTest() override
    {
        player.testBackgroundWork = nullptr;
        manager->shutdown();
        manager->waitForWorker();
        queue().shutdownPlayer(&player);
        queue().processMessages(1000);
        queue().reapClients(&player);
        m_held.clear();
    }

    vello::ASyncManager& queue() { return player.messageManager(); }

    // Records every event of the process as "<type>", with the bytes of a progress event,
    // the error number of an error event and the code of the exit event ("exit NaN").
    void listenAll(NativeProcessObject* process, const std::vector<std::string>& except = {})
    {
        for (const char* type : kEventTypes) {
            if (std::find(except.begin(), except.end(), type) == except.end())
                listen(process, type);
        }
    }
    void listen(NativeProcessObject* process, const char* type)
    {
        RecordingFunction* listener = function(type);
        recordings.recordings[listener].action = [this, type](Atom event) { events.push_back(describe(type, event)); };
        add(process, type, listener);
    }
    std::string describe(const std::string& type, Atom event)
    {
        if (type.find("Data") != std::string::npos || type == "standardInputProgress")
            return type + " " + textOf(toplevel->getPublicProperty(event, str("bytesLoaded")));
        if (type.find("IoError") != std::string::npos)
            return type + " " + textOf(toplevel->getPublicProperty(event, str("errorID")));
        if (type == "exit")
            return type + " " + textOf(toplevel->getPublicProperty(event, str("exitCode")));
        return type;
    }
    // Delivers messages until an event starting with `prefix` was recorded.
    bool until(const std::string& prefix)
    {
        return testsupport::eventually(
            [&] {
                queue().processMessages(1000);
                return std::any_of(events.begin(), events.end(),
                                   [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
            },
            10000);
    }

    ScriptObject* info(const char* executable, const std::vector<const char*>& arguments)
    {
        ScriptObject* made = newInfo();
        EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_executable, made, {file(executable)}), "ok");
        ObjectVectorObject* vector = nullptr;
        core.callInFrame(application, [&] {
            vector = VectorClass::of(toplevel)->newVector(toplevel->builtinClass(BuiltinClassId::String), 0);
            for (uint32_t i = 0; i < arguments.size(); ++i)
                vector->setUintProperty(i, arguments[i] ? text(arguments[i]) : nullStringAtom);
        });
        EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_arguments, made, {vector->atom()}), "ok");
        return made;
    }
    NativeProcessObject* started(const char* executable, const std::vector<const char*>& arguments)
    {
        NativeProcessObject* process = newProcess();
        EXPECT_EQ(call(pg::mid::NativeProcess_start, process, {info(executable, arguments)->atom()}), "ok");
        return process;
    }
    ScriptObject* pipe(NativeProcessObject* process, uint32_t getter)
    {
        Atom made = undefinedAtom;
        EXPECT_EQ(call(getter, process, {}, &made), "ok");
        return atomPtr<ScriptObject>(made);
    }
    ScriptObject* output(NativeProcessObject* p) { return pipe(p, pg::mid::NativeProcess_get_standardOutput); }
    ScriptObject* input(NativeProcessObject* p) { return pipe(p, pg::mid::NativeProcess_get_standardInput); }
    // Every byte buffered in the pipe, as text.
    std::string readAll(ScriptObject* inbound)
    {
        const std::string count = answer(pg::mid::InboundPipe_get_bytesAvailable, inbound);
        return answer(pg::mid::InboundPipe_readUTFBytes, inbound, {core.doubleToAtom(std::stod(count))});
    }
    std::vector<std::string> only(const std::vector<std::string>& types) const
    {
        std::vector<std::string> chosen;
        for (const std::string& e : events) {
            if (std::any_of(types.begin(), types.end(), [&](const std::string& t) { return e.rfind(t, 0) == 0; }))
                chosen.push_back(e);
        }
        return chosen;
    }

    vello::BackgroundWorkManager* manager = nullptr;
    std::vector<std::string> events;
};

TEST_F(NativeProcessRunTest, CatEchoesWhatIsWrittenAndEndsWhenInputCloses)
{
    NativeProcessObject* process = started("/bin/cat", {});
    listenAll(process);
    EXPECT_EQ(answer(pg::mid::NativeProcess_get_running, process), "true");
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeUTFBytes, input(process), {text("hello")}), "ok");
    ASSERT_TRUE(until("standardOutputData"));
    EXPECT_EQ(only({"standardInputProgress"}), std::vector<std::string>{"standardInputProgress 5"});
    std::string echoed = readAll(output(process));
    while (echoed.size() < 5 && until("standardOutputData")) {
        events.clear();
        echoed += readAll(output(process));
    }
    EXPECT_EQ(echoed, "hello");

    events.clear();
    EXPECT_EQ(call(pg::mid::NativeProcess_closeInput, process), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"standardInputClose"});
    ASSERT_TRUE(until("exit"));
    std::vector<std::string> ends = only({"standardOutputClose", "exit"});
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    EXPECT_EQ(ends, (std::vector<std::string>{"standardOutputClose", "exit 0"}));
    EXPECT_EQ(answer(pg::mid::NativeProcess_get_running, process), "false");
}

// The reader's clean-up closes standard input before the exit message is posted, so the
// exit handling finds it closed and sends no "standardInputClose".
TEST_F(NativeProcessRunTest, ARunThatEndsByItselfReportsOutputThenErrorThenExit)
{
    NativeProcessObject* process = started("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    listenAll(process);
    ASSERT_TRUE(until("exit"));
    std::vector<std::string> seen = events;
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    auto at = [&](const std::string& e) { return std::find(seen.begin(), seen.end(), e) - seen.begin(); };
    const auto missing = ptrdiff_t(seen.size());
    ASSERT_NE(at("standardOutputData 4"), missing) << ::testing::PrintToString(seen);
    ASSERT_NE(at("standardErrorData 4"), missing) << ::testing::PrintToString(seen);
    EXPECT_LT(at("standardOutputData 4"), at("standardOutputClose"));
    EXPECT_LT(at("standardErrorData 4"), at("standardErrorClose"));
    EXPECT_EQ(at("standardInputClose"), missing);
    EXPECT_EQ(seen.back(), "exit 3");
}

TEST_F(NativeProcessRunTest, EachWriteIsOneBackgroundWriteAndAWholeStringIsOne)
{
    NativeProcessObject* process = started("/bin/cat", {});
    listenAll(process);
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeInt, input(process), {core.doubleToAtom(1)}), "ok");
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeUTF, input(process), {text("abc")}), "ok");
    ASSERT_TRUE(testsupport::eventually([&] {
        queue().processMessages(1000);
        return only({"standardInputProgress"}).size() >= 2;
    }));
    EXPECT_EQ(only({"standardInputProgress"}),
              (std::vector<std::string>{"standardInputProgress 4", "standardInputProgress 5"}));
    ASSERT_TRUE(testsupport::eventually([&] {
        queue().processMessages(1000);
        return answer(pg::mid::InboundPipe_get_bytesAvailable, output(process)) == "9";
    }));
    EXPECT_EQ(answer(pg::mid::InboundPipe_readInt, output(process)), "1");
    EXPECT_EQ(answer(pg::mid::InboundPipe_readUTF, output(process)), "abc");

    // A write after the input closed fails at once, while the process still runs.
    EXPECT_EQ(call(pg::mid::NativeProcess_closeInput, process), "ok");
    events.clear();
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeByte, input(process), {core.doubleToAtom(7)}), "ok");
    EXPECT_EQ(events, std::vector<std::string>{"standardInputIoError 3218"});
    ASSERT_TRUE(until("exit"));
}

TEST_F(NativeProcessRunTest, OutputNobodyListensForIsDropped)
{
    NativeProcessObject* process = started("/bin/sh", {"-c", "echo first; echo mark >&2; read x; echo second"});
    listen(process, "standardErrorData");
    listen(process, "exit");
    ASSERT_TRUE(until("standardErrorData"));
    queue().processMessages(1000);
    EXPECT_EQ(answer(pg::mid::InboundPipe_get_bytesAvailable, output(process)), "0");

    listen(process, "standardOutputData");
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeUTFBytes, input(process), {text("go\n")}), "ok");
    ASSERT_TRUE(until("standardOutputData"));
    EXPECT_EQ(readAll(output(process)), "second\n");
    ASSERT_TRUE(until("exit"));
}

TEST_F(NativeProcessRunTest, ExitRequestReportsNoCodeAndAStopReportsNoExit)
{
    NativeProcessObject* process = started("/bin/sleep", {"30"});
    listenAll(process);
    EXPECT_EQ(call(pg::mid::NativeProcess_start, process, {info("/bin/sleep", {"1"})->atom()}), "3213");
    EXPECT_EQ(call(pg::mid::NativeProcess_exit, process, {trueAtom}), "ok");
    ASSERT_TRUE(until("exit"));
    EXPECT_EQ(only({"exit"}), std::vector<std::string>{"exit NaN"});

    // The shutdown of the player's clients stops a running process without an exit event.
    events.clear();
    NativeProcessObject* stopped = started("/bin/sleep", {"30"});
    listenAll(stopped);
    vello::NetworkASync* handler = queue().findClient(stopped->handlerId());
    ASSERT_NE(handler, nullptr);
    handler->abortWork();
    EXPECT_EQ(queue().findClient(stopped->handlerId()), nullptr);
    for (int i = 0; i < 20; ++i)
        queue().processMessages(10);
    EXPECT_EQ(only({"exit"}), std::vector<std::string>{});
}

TEST_F(NativeProcessRunTest, ANullArgumentIsRefusedBeforeAnythingStarts)
{
    NativeProcessObject* process = newProcess();
    EXPECT_EQ(call(pg::mid::NativeProcess_start, process, {info("/bin/echo", {"a", nullptr})->atom()}), "2007 arg");
    EXPECT_EQ(answer(pg::mid::NativeProcess_get_running, process), "false");
    EXPECT_EQ(call(pg::mid::NativeProcess_start, process, {nullObjectAtom}), "1009");
}

TEST_F(NativeProcessRunTest, AThrowingExitListenerLeavesTheProcessStopped)
{
    NativeProcessObject* process = started("/bin/sh", {"-c", "echo out"});
    listen(process, "standardOutputData");
    RecordingFunction* thrower = function("throwing exit");
    recordings.recordings[thrower].action = [this](Atom) {
        ErrorClass::throwError(toplevel->errorClass(), errors::kNativeProcessWriteFailed);
    };
    add(process, "exit", thrower);
    listen(process, "exit");
    ASSERT_TRUE(until("exit"));
    EXPECT_EQ(answer(pg::mid::NativeProcess_get_running, process), "false");

    // What was buffered stays readable after the exit, then reads refuse.
    ScriptObject* out = output(process);
    EXPECT_EQ(readAll(out), "out\n");
    EXPECT_EQ(call(pg::mid::InboundPipe_readByte, out), "3212");
}

TEST_F(NativeProcessRunTest, ThePipesAnswerThroughTheirInterfaces)
{
    NativeProcessObject* process = started("/bin/cat", {});
    listenAll(process);
    ScriptObject* in = input(process);
    ScriptObject* out = output(process);
    MethodEnv* env = methodEnv(pg::mid::NativeProcess_start, process);
    ExceptionRecord* thrown = core.callInFrame(application, [&] {
        aotCallInterface(env, in, builtin::ifn::IDataOutput_writeUTFBytes, wordOfPointer(str("ping")));
    });
    ASSERT_EQ(thrown, nullptr);
    ASSERT_TRUE(testsupport::eventually([&] {
        queue().processMessages(1000);
        return answer(pg::mid::InboundPipe_get_bytesAvailable, out) == "4";
    }));
    String* read = nullptr;
    thrown = core.callInFrame(application, [&] {
        read = pointerOfWord<String>(aotCallInterface(env, out, builtin::ifn::IDataInput_readUTFBytes, wordOfUint(4)));
    });
    ASSERT_EQ(thrown, nullptr);
    EXPECT_EQ(textOf(read), "ping");
    EXPECT_EQ(call(pg::mid::NativeProcess_closeInput, process), "ok");
    ASSERT_TRUE(until("exit"));
}

} // namespace
} // namespace ovrik::test
