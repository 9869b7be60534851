// The collector's count of heap memory that its objects hold outside it.
//
// A parser buffer that owns its bytes reports their size to the collector that owns the
// parser, so that large movies weigh on the collection budget. `CollectorMemoryAccount`
// is the implementation over the player's collector.
#pragma once

#include <cstddef>

namespace Gelmo {
class GC;
}

namespace vello {

class ExternalMemoryAccount {
public:
    virtual void addExternalMemory(size_t bytes) = 0;
    virtual void removeExternalMemory(size_t bytes) = 0;

protected:
    ~ExternalMemoryAccount() = default;
};

// The account of one collector: owners of owned buffers (a movie's body buffer, loaded
// movies) pass one of these and write no account of their own.
class CollectorMemoryAccount final : public ExternalMemoryAccount {
public:
    explicit CollectorMemoryAccount(Gelmo::GC* gc) : m_gc(gc) {}

    void addExternalMemory(size_t bytes) override;
    void removeExternalMemory(size_t bytes) override;

    Gelmo::GC* collector() const { return m_gc; }

private:
    Gelmo::GC* m_gc;
};

} // namespace vello
