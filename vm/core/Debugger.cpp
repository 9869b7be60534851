#include "vm/core/Debugger.h"
#include "vm/core/ScriptObject.h"

#include "memory/RuntimeClocks.h"

namespace ovrik {

Debugger::Debugger(AvmCore* core)
    : m_core(core)
    , m_abcFiles(Gelmo::GC::getGC(this), Gelmo::ListBase::kFirstCapacity)
    , m_creationTime(Gelmo::currentTimeMillis())
{
}

Debugger::~Debugger() = default;

void Debugger::setTraceListener(ScriptObject* listener)
{
    m_traceListener = listener;
}

void Debugger::abcLoaded(PoolObject*, AbcBuffer*) {}

void Debugger::traceMethod(MethodEnv*) {}

void Debugger::traceMethodExit() {}

void Debugger::addAbcFile(PoolObject* pool, AbcFile* file)
{
    m_abcFilePositions.put(pool, m_abcFiles.length());
    m_abcFiles.add(file);
}

AbcFile* Debugger::abcFileOf(const PoolObject* pool) const
{
    const std::optional<uintptr_t> position = m_abcFilePositions.get(pool);
    return position ? m_abcFiles.get(uint32_t(*position)) : nullptr;
}

} // namespace ovrik
