// The debugger interface: the error path's report, the hooks the loader and method
// entry call, and the records of loaded code.
//
// A core has a debugger only when its factory makes one; the player's core makes one for
// every movie's content. Its presence changes the machine's behaviour (messages carry
// their texts, errors capture stack traces) even though its own operations do nothing in
// this product. The records of loaded code are made only from the per-method debug
// records of a compiled module, which no module of this product carries.
#pragma once

#include "vm/core/PointerTable.h"

#include "memory/GCObject.h"
#include "memory/List.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {

class AbcBuffer;
class AbcFile;
class AvmCore;
class ExceptionRecord;
class MethodEnv;
class PoolObject;
class ScriptObject;

class Debugger : public Gelmo::GCFinalizedObject {
public:
    // A debugger of `core`, which asks for it once at start-up; takes the creation time.
    explicit Debugger(AvmCore* core = nullptr);
    ~Debugger() override;

    AvmCore* core() const { return m_core; }
    // Milliseconds since 1970 UTC when the debugger was made.
    int64_t creationTime() const { return m_creationTime; }

    // Told of a throw before it unwinds, with whether a handler will catch it. A
    // non-zero answer keeps the exception marked as reported, so a rethrow of the same
    // record is not reported again.
    virtual int32_t reportException(ExceptionRecord* exception, bool willBeCaught) = 0;
    // Told of every ABC block read: the new pool and the block's bytes. Nothing here.
    virtual void abcLoaded(PoolObject* pool, AbcBuffer* buffer);
    // The hooks of method entry and exit: every call through a debug entry reaches
    // both once. They do nothing here.
    virtual void traceMethod(MethodEnv* env);
    virtual void traceMethodExit();


    // The method-trace levels and listener scripts set (`vello.trace.Trace`): stored
    // and answered, read by nothing else, since the entry and exit hooks trace nothing.
    int32_t consoleTraceLevel() const { return m_consoleTraceLevel; }
    void setConsoleTraceLevel(int32_t level) { m_consoleTraceLevel = level; }
    int32_t listenerTraceLevel() const { return m_listenerTraceLevel; }
    void setListenerTraceLevel(int32_t level) { m_listenerTraceLevel = level; }
    // A Function, or null.
    ScriptObject* traceListener() const { return m_traceListener; }
    void setTraceListener(ScriptObject* listener);

    // The records of loaded code: one per block, in load order, found by pool.
    void addAbcFile(PoolObject* pool, AbcFile* file);
    uint32_t abcFileCount() const { return m_abcFiles.length(); }
    AbcFile* abcFileAt(uint32_t index) const { return m_abcFiles.get(index); }
    AbcFile* abcFileOf(const PoolObject* pool) const;

private:
    AvmCore* m_core;
    Gelmo::List<AbcFile*> m_abcFiles;
    // Pool to its record's position in the list.
    PointerTable m_abcFilePositions{16};
    int64_t m_creationTime;
    int32_t m_consoleTraceLevel = 0;
    int32_t m_listenerTraceLevel = 0;
    Gelmo::WriteBarrierRC<ScriptObject> m_traceListener;
};

} // namespace ovrik
