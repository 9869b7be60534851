// Shared pieces of the reference-count tests: a counted node that can hold another
// through a counted field and logs its destruction, and helpers that make and drop
// objects in frames of their own, so that a conservative scan of the test's frames
// cannot find them.
#pragma once

#include "GCTestSupport.h"
#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"
#include "memory/ZeroCountTable.h"

#include <string>
#include <utility>
#include <vector>

namespace rctest {

class Node : public Gelmo::RCObject {
public:
    explicit Node(std::vector<std::string>* log = nullptr, std::string name = {})
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    ~Node() override
    {
        if (m_log)
            m_log->push_back("destroy " + m_name);
    }

    Gelmo::WriteBarrierRC<Node> m_next;

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// A collector whose nodes may log into `m_log` until the collector is gone.
class RCTest : public gctest::GCTest {
protected:
    ~RCTest() override { m_gc.reset(); }

    Gelmo::ZeroCountTable& table() const { return gc()->zeroCountTable(); }

    std::vector<std::string> m_log;
};

// A node that nothing holds: count zero, in the table.
__attribute__((noinline)) inline Gelmo::GCWeakRef* droppedNode(Gelmo::GC* gc, std::vector<std::string>* log = nullptr,
                                                               const char* name = "")
{
    return gc->weakRefFor(new (gc) Node(log, name));
}

// A chain of `length` nodes, each holding the next through its counted field; nothing
// holds the first. Answers weak references to the first and the last.
struct Chain {
    Gelmo::GCWeakRef* first;
    Gelmo::GCWeakRef* last;
};

__attribute__((noinline)) inline Chain droppedChain(Gelmo::GC* gc, int length, std::vector<std::string>* log = nullptr)
{
    Node* last = new (gc) Node(log, "node " + std::to_string(length - 1));
    Node* first = last;
    for (int i = length - 2; i >= 0; --i) {
        Node* node = new (gc) Node(log, "node " + std::to_string(i));
        node->m_next = first;
        first = node;
    }
    return {gc->weakRefFor(first), gc->weakRefFor(last)};
}

// Whether the weak reference's object is still allocated; the object's address never
// reaches the caller's frame.
__attribute__((noinline)) inline bool isAlive(Gelmo::GCWeakRef* ref)
{
    return ref->get() != nullptr;
}

// The node behind a weak reference, for tests that keep it on purpose.
inline Node* nodeOf(Gelmo::GCWeakRef* ref)
{
    return static_cast<Node*>(ref->get());
}

// A reap that cannot see what earlier calls of the test left on the stack.
__attribute__((noinline)) inline void reapWithCleanStack(Gelmo::GC* gc)
{
    gctest::clearStackBelow();
    gc->zeroCountTable().reap();
}

} // namespace rctest
