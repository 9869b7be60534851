#include "platform/NotificationCenter.h"

#include <algorithm>
#include <utility>

namespace platform {

ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_center(std::exchange(other.m_center, nullptr))
    , m_id(other.m_id)
{
}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        remove();
        m_center = std::exchange(other.m_center, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

void ObserverToken::remove()
{
    if (NotificationCenter* center = std::exchange(m_center, nullptr))
        center->removeObserver(m_id);
}

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

ObserverToken NotificationCenter::addObserver(std::string name, const void* objectFilter, Body body)
{
    MutexLocker locker(m_mutex);
    const uint64_t id = m_nextId++;
    m_observers.push_back(std::make_shared<Observer>(Observer{id, std::move(name), objectFilter, std::move(body)}));
    return ObserverToken(this, id);
}

void NotificationCenter::post(const std::string& name, const void* object, Rect frame)
{
    std::vector<std::shared_ptr<Observer>> matching;
    {
        MutexLocker locker(m_mutex);
        for (const std::shared_ptr<Observer>& observer : m_observers) {
            if (observer->name == name && (!observer->objectFilter || observer->objectFilter == object))
                matching.push_back(observer);
        }
    }
    const Notification notification{name, object, frame};
    for (const std::shared_ptr<Observer>& observer : matching) {
        bool removed = false;
        {
            MutexLocker locker(m_mutex);
            removed = observer->removed;
        }
        if (!removed)
            observer->body(notification);
    }
}

void NotificationCenter::removeObserver(uint64_t id)
{
    std::shared_ptr<Observer> gone;
    MutexLocker locker(m_mutex);
    auto found = std::find_if(m_observers.begin(), m_observers.end(),
                              [id](const std::shared_ptr<Observer>& observer) { return observer->id == id; });
    if (found == m_observers.end())
        return;
    (*found)->removed = true;
    gone = std::move(*found);
    m_observers.erase(found);
}

} // namespace platform
