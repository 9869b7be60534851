// An out-of-memory observer for tests: records every call as "from->to" and runs an
// optional action on release requests.
#pragma once

#include "memory/GCHeap.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class RecordingCallback : public Gelmo::OOMCallback {
public:
    explicit RecordingCallback(std::function<void()> onRelease = {})
        : m_onRelease(std::move(onRelease))
    {
    }

    void statusChanged(Gelmo::MemoryStatus from, Gelmo::MemoryStatus to) override
    {
        calls.push_back(std::to_string(int(from)) + "->" + std::to_string(int(to)));
        if (from == Gelmo::MemoryStatus::ReleaseRequest && to == Gelmo::MemoryStatus::ReleaseRequest && m_onRelease)
            m_onRelease();
    }

    std::vector<std::string> calls;

private:
    std::function<void()> m_onRelease;
};

// Registers a callback with the process heap for a scope.
class RegisteredCallback {
public:
    explicit RegisteredCallback(Gelmo::OOMCallback& callback)
        : m_callback(callback)
    {
        Gelmo::GCHeap::instance()->addOOMCallback(&m_callback);
    }
    ~RegisteredCallback()
    {
        if (Gelmo::GCHeap* heap = Gelmo::GCHeap::instance())
            heap->removeOOMCallback(&m_callback);
    }

    RegisteredCallback(const RegisteredCallback&) = delete;
    RegisteredCallback& operator=(const RegisteredCallback&) = delete;

private:
    Gelmo::OOMCallback& m_callback;
};
