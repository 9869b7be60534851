// The older engine's value stack: an array of atoms from the plain allocator, kept a
// root of the collector. A push that finds it full grows it to 128 entries when empty,
// otherwise to twice its capacity; new entries are undefined.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstdint>

namespace vello {

class ActionScriptStack {
public:
    static constexpr uint32_t kInitialCapacity = 128;

    explicit ActionScriptStack(Gelmo::GC* gc);
    ~ActionScriptStack();

    ActionScriptStack(const ActionScriptStack&) = delete;
    ActionScriptStack& operator=(const ActionScriptStack&) = delete;

    // Copies the word; the stack takes no reference (it is a root).
    void push(const ScriptAtom& atom);
    // The top value, undefined when empty; its entry becomes undefined.
    ScriptAtom pop();
    // Drops the entries above `height`, which become undefined; a stack no higher stays.
    void shrinkTo(uint32_t height)
    {
        while (m_count > height)
            pop();
    }
    // Empties the stack and frees its array; the root stays registered, empty.
    void release();
    // Takes the root out of its collector (after `release`).
    void unregisterRoot() { m_root.unregister(); }
    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    const ScriptAtom& at(uint32_t index) const { return m_atoms[index]; }

private:
    void grow();

    Gelmo::GCRoot m_root;
    ScriptAtom* m_atoms = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

} // namespace vello
