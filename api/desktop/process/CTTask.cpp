#include "api/desktop/process/CTTask.h"

#include "platform/Socket.h"

namespace ovrik {

CTTask::~CTTask()
{
    closeDescriptors();
}

void CTTask::setLaunchPath(std::string utf8)
{
    platform::MutexLocker hold(m_properties);
    m_launchPath = std::move(utf8);
}

void CTTask::setArguments(std::vector<std::string> utf8)
{
    platform::MutexLocker hold(m_properties);
    m_arguments = std::move(utf8);
}

void CTTask::setCurrentDirectoryPath(std::string utf8)
{
    platform::MutexLocker hold(m_properties);
    m_currentDirectoryPath = std::move(utf8);
    m_hasCurrentDirectory = true;
}

void CTTask::setExitObserver(std::shared_ptr<OSXProcessExitResponder> observer)
{
    platform::MutexLocker hold(m_properties);
    m_exitObserver = std::move(observer);
}

void CTTask::takeDescriptor(int which, int descriptor)
{
    int replaced = -1;
    {
        platform::MutexLocker hold(m_properties);
        replaced = m_descriptors[which];
        m_descriptors[which] = descriptor;
    }
    if (replaced >= 0)
        platform::descriptorClose(replaced);
}

void CTTask::closeDescriptors()
{
    int closing[3];
    {
        platform::MutexLocker hold(m_properties);
        for (int i = 0; i < 3; ++i) {
            closing[i] = m_descriptors[i];
            m_descriptors[i] = -1;
        }
    }
    for (const int descriptor : closing) {
        if (descriptor >= 0)
            platform::descriptorClose(descriptor);
    }
}

void CTTask::launch()
{
    std::string path;
    {
        platform::MutexLocker hold(m_properties);
        path = m_launchPath;
    }
    m_handler = findTaskHandler(path.c_str());
    if (!m_handler)
        throw TaskLaunchError("No task handler");
    m_running.store(true, std::memory_order_release);
    m_self = shared_from_this();
    if (m_thread.start(&CTTask::threadBody, this) != 0) {
        m_running.store(false, std::memory_order_release);
        m_self.reset();
        throw TaskLaunchError("The task's thread could not be started");
    }
}

void CTTask::threadBody(void* task)
{
    // The thread's own hold on the task, let go as the thread ends.
    std::shared_ptr<CTTask> self = std::move(static_cast<CTTask*>(task)->m_self);
    self->main();
}

void CTTask::main()
{
    std::vector<std::string> texts;
    std::string workingDirectoryText;
    bool hasWorkingDirectory = false;
    int descriptors[3];
    {
        platform::MutexLocker hold(m_properties);
        texts.reserve(m_arguments.size() + 1);
        texts.push_back(m_launchPath);
        texts.insert(texts.end(), m_arguments.begin(), m_arguments.end());
        for (int i = 0; i < 3; ++i)
            descriptors[i] = m_descriptors[i];
        workingDirectoryText = m_currentDirectoryPath;
        hasWorkingDirectory = m_hasCurrentDirectory;
    }
    std::vector<const char*> vector;
    vector.reserve(texts.size());
    for (const std::string& text : texts)
        vector.push_back(text.c_str());
    const char* workingDirectory = hasWorkingDirectory ? workingDirectoryText.c_str() : nullptr;

    const int32_t status = m_handler->run(m_handler, workingDirectory, descriptors, int32_t(vector.size()),
                                          vector.data(), m_run);
    m_exitCode.store(status, std::memory_order_release);

    // What the handler closed itself is no longer the task's to close.
    {
        platform::MutexLocker hold(m_properties);
        for (int i = 0; i < 3; ++i) {
            if (descriptors[i] < 0)
                m_descriptors[i] = -1;
        }
    }
    // The pipes' ends go before the task reports its end, so the reader's final drain
    // finds the end of every output.
    closeDescriptors();

    std::shared_ptr<OSXProcessExitResponder> observer;
    {
        platform::MutexLocker hold(m_properties);
        observer = m_exitObserver;
    }
    m_running.store(false, std::memory_order_release);
    if (observer)
        observer->exited(*this);
}

void CTTask::cancel(bool force)
{
    {
        platform::MutexLocker hold(m_run.lock);
        m_run.cancelled = true;
        m_run.forced = force;
    }
    if (m_handler && m_handler->stop)
        m_handler->stop(m_handler, m_run, force);
}

std::unique_ptr<NativeProcessCore> createNativeProcess()
{
    return std::make_unique<CTProcess>();
}

} // namespace ovrik
