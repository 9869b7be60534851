// NativeProcess where no task handler is registered (the runtime's default): nothing is
// a valid executable, so no start gets past its checks; the rest answers as ever.
#include "api/desktop/process/tests/NativeProcessTestSupport.h"

namespace ovrik::test {
namespace {

using NativeProcessWithoutHandlerTest = NativeProcessTest;

TEST_F(NativeProcessWithoutHandlerTest, NoFileIsAValidExecutable)
{
    { std::ofstream(m_root / "plain.txt") << "text"; }
    ClassClosure* processes = toplevel->getPlayerClass(pg::cid::NativeProcess);
    EXPECT_EQ(answer(pg::mid::NativeProcess_static_get_isSupported, processes), "true");
    for (const std::string& path : {std::string("/bin/sh"), (m_root / "missing").string(), m_root.string()})
        EXPECT_EQ(answer(pg::mid::NativeProcess_static_isValidExecutable, processes, {file(path)}), "false") << path;

    ScriptObject* info = newInfo();
    EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_executable, info, {file("/bin/sh")}), "3214");
    EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_executable, info, {nullObjectAtom}), "3214");
    EXPECT_EQ(call(pg::mid::NativeProcess_start, newProcess(), {info->atom()}), "3214");
}

TEST_F(NativeProcessWithoutHandlerTest, WorkingDirectoryMustBeAnExistingDirectory)
{
    { std::ofstream(m_root / "plain.txt") << "text"; }
    ScriptObject* info = newInfo();
    EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_workingDirectory, info, {nullObjectAtom}), "ok");
    EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_workingDirectory, info, {file(m_root.string())}), "ok");
    EXPECT_EQ(answer(pg::mid::NativeProcessStartupInfo_get_workingDirectory, info) != "null", true);
    EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_workingDirectory, info, {file((m_root / "missing").string())}),
              "3215");
    EXPECT_EQ(call(pg::mid::NativeProcessStartupInfo_set_workingDirectory, info, {file((m_root / "plain.txt").string())}),
              "3215");
}

TEST_F(NativeProcessWithoutHandlerTest, EscapeArgumentIfNeededQuotesOnlyWhatHasASpace)
{
    struct Case {
        const char* argument;
        const char* expected;
    };
    const Case cases[] = {
        {"a b", "\"a b\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"abc", "abc"},
        {"", ""},
    };
    NativeProcessObject* process = newProcess();
    for (const Case& c : cases)
        EXPECT_EQ(answer(pg::mid::NativeProcess_escapeArgumentIfNeeded, process, {text(c.argument)}), c.expected)
            << c.argument;
    EXPECT_EQ(call(pg::mid::NativeProcess_escapeArgumentIfNeeded, process, {nullStringAtom}), "1009");
}

TEST_F(NativeProcessWithoutHandlerTest, AProcessNeverStartedIsIdle)
{
    NativeProcessObject* process = newProcess();
    EXPECT_EQ(call(pg::mid::NativeProcess_exit, process, {trueAtom}), "ok");
    EXPECT_EQ(call(pg::mid::NativeProcess_closeInput, process), "ok");
    EXPECT_EQ(answer(pg::mid::NativeProcess_get_running, process), "false");

    Atom first = undefinedAtom;
    Atom second = undefinedAtom;
    call(pg::mid::NativeProcess_get_standardOutput, process, {}, &first);
    call(pg::mid::NativeProcess_get_standardOutput, process, {}, &second);
    EXPECT_EQ(first, second);
    auto* output = atomPtr<ScriptObject>(first);
    EXPECT_EQ(call(pg::mid::InboundPipe_readByte, output), "3212");
    EXPECT_EQ(answer(pg::mid::InboundPipe_get_bytesAvailable, output), "0");

    Atom input = undefinedAtom;
    call(pg::mid::NativeProcess_get_standardInput, process, {}, &input);
    auto* standardInput = atomPtr<ScriptObject>(input);
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeObject, standardInput, {text("x")}), "3212");
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeUTF, standardInput, {nullStringAtom}), "2007 value");
}

TEST_F(NativeProcessWithoutHandlerTest, PipeSettingsRefuseOtherValues)
{
    NativeProcessObject* process = newProcess();
    Atom output = undefinedAtom;
    Atom input = undefinedAtom;
    call(pg::mid::NativeProcess_get_standardOutput, process, {}, &output);
    call(pg::mid::NativeProcess_get_standardInput, process, {}, &input);
    struct Pipe {
        ScriptObject* pipe;
        uint32_t setEndian, getEndian, setEncoding, getEncoding;
    };
    const Pipe pipes[] = {
        {atomPtr<ScriptObject>(output), pg::mid::InboundPipe_set_endian, pg::mid::InboundPipe_get_endian,
         pg::mid::InboundPipe_set_objectEncoding, pg::mid::InboundPipe_get_objectEncoding},
        {atomPtr<ScriptObject>(input), pg::mid::OutboundPipe_set_endian, pg::mid::OutboundPipe_get_endian,
         pg::mid::OutboundPipe_set_objectEncoding, pg::mid::OutboundPipe_get_objectEncoding},
    };
    for (const Pipe& p : pipes) {
        EXPECT_EQ(call(p.setEndian, p.pipe, {text("LITTLEENDIAN")}), "2008 type");
        EXPECT_EQ(call(p.setEndian, p.pipe, {nullStringAtom}), "2007 endian");
        EXPECT_EQ(call(p.setEncoding, p.pipe, {core.doubleToAtom(1)}), "2008 objectEncoding");
        EXPECT_EQ(call(p.setEndian, p.pipe, {text("littleEndian")}), "ok");
        EXPECT_EQ(call(p.setEncoding, p.pipe, {core.doubleToAtom(0)}), "ok");
        EXPECT_EQ(answer(p.getEndian, p.pipe), "littleEndian");
        EXPECT_EQ(answer(p.getEncoding, p.pipe), "0");
    }
}

TEST_F(NativeProcessWithoutHandlerTest, AnOutboundPipeMadeFromScriptWritesNothingAndKeepsNoSettings)
{
    ScriptObject* made = held(construct(pg::cid::OutboundPipe));
    EXPECT_EQ(call(pg::mid::OutboundPipe_writeByte, made, {core.doubleToAtom(1)}), "3212");
    EXPECT_EQ(call(pg::mid::OutboundPipe_set_endian, made, {text("littleEndian")}), "ok");
    EXPECT_EQ(call(pg::mid::OutboundPipe_set_objectEncoding, made, {core.doubleToAtom(0)}), "ok");
    EXPECT_EQ(call(pg::mid::OutboundPipe_set_endian, made, {text("middle")}), "2008 type");
    EXPECT_EQ(answer(pg::mid::OutboundPipe_get_endian, made), "bigEndian");
    EXPECT_EQ(answer(pg::mid::OutboundPipe_get_objectEncoding, made), "3");
}

} // namespace
} // namespace ovrik::test
