#include "player/objects/ActionScriptStack.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <new>

namespace vello {

ActionScriptStack::ActionScriptStack(Gelmo::GC* gc)
    : m_root(gc, nullptr, 0)
{
}

ActionScriptStack::~ActionScriptStack()
{
    release();
}

void ActionScriptStack::release()
{
    m_root.set(nullptr, 0);
    Gelmo::systemFree(m_atoms);
    m_atoms = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void ActionScriptStack::grow()
{
    const uint64_t capacity = m_capacity ? uint64_t(m_capacity) * 2 : kInitialCapacity;
    const uint64_t bytes = capacity * sizeof(ScriptAtom);
    if (bytes > Gelmo::GC::kMaxAllocSize)
        Gelmo::GC::abortTooLarge();
    auto* atoms = static_cast<ScriptAtom*>(Gelmo::systemAlloc(size_t(bytes)));
    for (uint64_t i = 0; i < capacity; ++i)
        new (&atoms[i]) ScriptAtom(i < m_count ? m_atoms[i] : ScriptAtom());
    m_root.set(atoms, size_t(bytes));
    Gelmo::systemFree(m_atoms);
    m_atoms = atoms;
    m_capacity = uint32_t(capacity);
}

void ActionScriptStack::push(const ScriptAtom& atom)
{
    if (m_count == m_capacity)
        grow();
    new (&m_atoms[m_count++]) ScriptAtom(atom);
}

ScriptAtom ActionScriptStack::pop()
{
    if (!m_count)
        return ScriptAtom();
    --m_count;
    const ScriptAtom top(m_atoms[m_count]);
    new (&m_atoms[m_count]) ScriptAtom();
    return top;
}

} // namespace vello
