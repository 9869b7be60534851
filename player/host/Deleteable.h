// Objects that live until the runtime's teardown: each registers itself with one
// process-wide registry when it is made, and the teardown deletes them all, in the order
// they registered.
#pragma once

#include <cstddef>
#include <vector>

namespace runtime {

class Deleteable {
public:
    // Appends this object to the registry (made on first use).
    Deleteable();
    virtual ~Deleteable() = default;

    Deleteable(const Deleteable&) = delete;
    Deleteable& operator=(const Deleteable&) = delete;

    // Deletes every registered object in registration order, each slot cleared as its
    // object goes, then frees the registry. An object registered meanwhile goes too.
    static void deleteAll();
    // How many objects are registered now.
    static size_t registeredCount();
};

// A deleteable that holds one value and hands it to `release` when it is deleted.
template <typename T, void (*release)()>
class DeleteableHelper final : public Deleteable {
public:
    explicit DeleteableHelper(T value)
        : m_value(value)
    {
    }
    ~DeleteableHelper() override { release(); }

    T value() const { return m_value; }

private:
    T m_value;
};

} // namespace runtime
