// What the process tests share: a callback that records the reader loop's reports, the
// reader loop on a thread of its own, and a fixture whose output buffers the tests size.
#pragma once

#include "api/desktop/process/CTTask.h"
#include "api/desktop/process/DataInputBuffer.h"
#include "api/desktop/process/OSXProcess.h"

#include "player/core/VelloFileString.h"
#include "platform/Mutex.h"
#include "platform/Thread.h"
#include "testsupport/Eventually.h"
#include "vm/builtins/tests/ByteArrayTestFixture.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ovrik::test {

// The reports as lines: "out 8", "out closed", "err failed", "exit 3".
class RecordingCallback final : public INativeProcessDataCallback {
public:
    void outputData(uint32_t bytes) override { add("out " + std::to_string(bytes)); }
    void outputClosed() override { add("out closed"); }
    void outputReadFailed() override { add("out failed"); }
    void errorData(uint32_t bytes) override { add("err " + std::to_string(bytes)); }
    void errorReadFailed() override { add("err failed"); }
    void errorClosed() override { add("err closed"); }
    void exitStatus(double status) override { add("exit " + std::to_string(int64_t(status))); }

    std::vector<std::string> reports() const
    {
        platform::MutexLocker hold(m_lock);
        return m_reports;
    }
    // The reports that start with `prefix` ("out", "err", "exit").
    std::vector<std::string> reports(const std::string& prefix) const
    {
        std::vector<std::string> chosen;
        for (const std::string& line : reports()) {
            if (line.rfind(prefix, 0) == 0)
                chosen.push_back(line);
        }
        return chosen;
    }
    bool has(const std::string& line) const
    {
        const std::vector<std::string> all = reports();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

private:
    void add(std::string line)
    {
        platform::MutexLocker hold(m_lock);
        m_reports.push_back(std::move(line));
    }

    mutable platform::Mutex m_lock;
    std::vector<std::string> m_reports;
};

// The reader loop of one process on its own thread.
class ReaderThread {
public:
    ReaderThread(NativeProcessCore& process, INativeProcessDataCallback& callback)
        : m_process(process)
        , m_callback(callback)
    {
        m_thread.start(&ReaderThread::body, this);
    }
    ~ReaderThread() { m_thread.join(); }

    bool ended() const { return m_ended.load(std::memory_order_acquire); }
    // Bounded: false when the loop still runs after the limit.
    bool waitForEnd(int milliseconds = 10000) const
    {
        return testsupport::eventually([this] { return ended(); }, milliseconds);
    }

private:
    static void body(void* self)
    {
        auto* reader = static_cast<ReaderThread*>(self);
        reader->m_process.readLoop(reader->m_callback);
        reader->m_ended.store(true, std::memory_order_release);
    }

    NativeProcessCore& m_process;
    INativeProcessDataCallback& m_callback;
    std::atomic<bool> m_ended{false};
    platform::Thread m_thread;
};

// A CTProcess that keeps its last task, so a test can read the task's status after the
// process let it go.
class KeepingProcess final : public OSXProcess {
public:
    std::shared_ptr<OSXTask> createTask() override
    {
        lastTask = std::make_shared<CTTask>();
        return lastTask;
    }
    std::shared_ptr<OSXTask> lastTask;
};

class ProcessTest : public ByteArrayTest {
protected:
    // Buffers of `capacity` bytes on the output and error pipes, as a start gives them.
    void attachBuffers(NativeProcessCore& process, uint32_t capacity)
    {
        output = std::make_unique<DataInputBuffer>(toplevel, capacity);
        error = std::make_unique<DataInputBuffer>(toplevel, capacity);
        process.standardOutputPipe().setBuffer(output.get());
        process.standardErrorPipe().setBuffer(error.get());
    }
    bool start(NativeProcessCore& process, const char* executable, const std::vector<std::string>& arguments,
               const char* workingDirectory = "")
    {
        std::vector<String*> strings;
        for (const std::string& argument : arguments)
            strings.push_back(core.newStringUTF8(argument.c_str(), int32_t(argument.size())));
        return process.start(vello::VelloFileString(executable), strings, vello::VelloFileString(workingDirectory));
    }
    // Every byte the buffer holds now.
    static std::string takeAll(DataInputBuffer& buffer)
    {
        std::string out(buffer.bytesAvailable(), '\0');
        buffer.read(out.data(), uint32_t(out.size()));
        return out;
    }

    std::unique_ptr<DataInputBuffer> output;
    std::unique_ptr<DataInputBuffer> error;
};

} // namespace ovrik::test
