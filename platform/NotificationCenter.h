// Process-wide named notifications, delivered synchronously to their observers.
#pragma once

#include "platform/Geometry.h"
#include "platform/Mutex.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NotificationCenter;

struct Notification {
    std::string name;
    // The object the poster names (compared by address only).
    const void* object = nullptr;
    // The frame the notice tells of (the keyboard's end frame, in screen points).
    Rect frame;
};

// Keeps an observer registered; destroying it (or `remove`) removes the observer, which
// is never called afterwards.
class ObserverToken {
public:
    ObserverToken() = default;
    ~ObserverToken() { remove(); }
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;

    void remove();
    explicit operator bool() const { return m_center != nullptr; }

private:
    friend class NotificationCenter;
    ObserverToken(NotificationCenter* center, uint64_t id)
        : m_center(center)
        , m_id(id)
    {
    }

    NotificationCenter* m_center = nullptr;
    uint64_t m_id = 0;
};

class NotificationCenter {
public:
    using Body = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes notifications of that name; with an object filter, only those posted
    // with that object.
    [[nodiscard]] ObserverToken addObserver(std::string name, const void* objectFilter, Body body);
    // Calls the matching observers in the order they were added, before returning. An
    // observer removed by an earlier one during the same post is not called.
    void post(const std::string& name, const void* object = nullptr, Rect frame = {});

private:
    friend class ObserverToken;

    struct Observer {
        uint64_t id;
        std::string name;
        const void* objectFilter;
        Body body;
        bool removed = false;
    };

    void removeObserver(uint64_t id);

    Mutex m_mutex{Mutex::Kind::Recursive};
    std::vector<std::shared_ptr<Observer>> m_observers;
    uint64_t m_nextId = 1;
};

} // namespace platform
