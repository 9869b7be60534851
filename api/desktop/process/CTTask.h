// The task of a native process: a thread of its own that runs the task handler found
// for the launch path and takes the handler's answer as the termination status, and the
// platform process whose task it is.
#pragma once

#include "api/desktop/process/OSXProcess.h"
#include "api/desktop/process/TaskHandlers.h"

#include "platform/Mutex.h"
#include "platform/Thread.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {

class CTTask final : public OSXTask, public std::enable_shared_from_this<CTTask> {
public:
    CTTask() = default;
    // Closes the pipe sides it still holds.
    ~CTTask() override;

    void setLaunchPath(std::string utf8) override;
    void setArguments(std::vector<std::string> utf8) override;
    void setCurrentDirectoryPath(std::string utf8) override;
    void setStandardOutput(int descriptor) override { takeDescriptor(kOutput, descriptor); }
    void setStandardError(int descriptor) override { takeDescriptor(kError, descriptor); }
    void setStandardInput(int descriptor) override { takeDescriptor(kInput, descriptor); }
    void setExitObserver(std::shared_ptr<OSXProcessExitResponder> observer) override;

    // TaskLaunchError "No task handler" when no handler runs the launch path.
    void launch() override;
    bool isRunning() const override { return m_running.load(std::memory_order_acquire); }
    // Both mark the run cancelled, then ask the handler to stop it when it can.
    void terminate() override { cancel(true); }
    void interrupt() override { cancel(false); }
    int32_t terminationStatus() const override { return m_exitCode.load(std::memory_order_acquire); }

private:
    // The order the handler takes the descriptors in.
    static constexpr int kInput = 0;
    static constexpr int kOutput = 1;
    static constexpr int kError = 2;

    static void threadBody(void* task);
    void main();
    void takeDescriptor(int which, int descriptor);
    void closeDescriptors();
    void cancel(bool force);

    // The properties, set before the launch.
    mutable platform::Mutex m_properties;
    std::string m_launchPath;
    std::vector<std::string> m_arguments;
    std::string m_currentDirectoryPath;
    bool m_hasCurrentDirectory = false;
    int m_descriptors[3] = {-1, -1, -1};
    std::shared_ptr<OSXProcessExitResponder> m_exitObserver;

    TaskHandler* m_handler = nullptr;
    TaskRun m_run;
    std::atomic<int32_t> m_exitCode{0};
    std::atomic<bool> m_running{false};
    // Keeps the task alive while its thread runs, whoever else lets it go.
    std::shared_ptr<CTTask> m_self;
    platform::Thread m_thread;
};

class CTProcess final : public OSXProcess {
public:
    std::shared_ptr<OSXTask> createTask() override { return std::make_shared<CTTask>(); }
};

// A new platform process.
std::unique_ptr<NativeProcessCore> createNativeProcess();

} // namespace ovrik
