// The native half of vello.display.ShaderJob: a shader's program run over width x height
// pixels by the player's shader job manager (ShaderJobManager.h), its result copied into
// the target (a BitmapData, a ByteArray or a Vector.<Number>) on the main thread and
// reported by a "complete" ShaderEvent.
//
// While a job is queued its workers read its program, its run size and its output
// buffer, which `start` fixed before queueing it (the properties stay settable), and touch only the output rows of their own band,
// the row counter, the cancel flag and the done mask: those three are atomics.
#pragma once

#include "api/display/ShaderDataObject.h"
#include "api/events/EventDispatcherObject.h"

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ovrik {

class ByteArrayObject;
class DoubleVectorObject;
class ShaderJobManager;
class ShaderObject;

class ShaderJobClass : public EventDispatcherClass {
public:
    using EventDispatcherClass::EventDispatcherClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ShaderJobObject : public EventDispatcherObject {
public:
    using EventDispatcherObject::EventDispatcherObject;
    ~ShaderJobObject() override;

    // Queues the job (ArgumentError ShaderJobRunning once started; TypeError NullArgument
    // for no shader or target; ArgumentError ShaderWithoutByteCode for a shader without
    // data; ArgumentError InvalidParameter for a target of another type, a bitmap
    // without pixels, an empty size or a shader without a program; Error OutOfMemory
    // when the output cannot be had). With `waitForCompletion` the job and every job
    // queued before it are finished before it returns, without events. An error leaves
    // the job startable.
    void start(bool waitForCompletion);
    // The job's results are dropped when it is finished; its workers stop at their next row.
    void cancel() { m_cancelled.store(1, std::memory_order_relaxed); }

    ShaderObject* get_shader() const { return m_shader; }
    void set_shader(ShaderObject* value);
    Atom get_target() const { return m_target; }
    void set_target(Atom value);
    int32_t get_width() const { return m_width; }
    void set_width(int32_t value) { m_width = value; }
    int32_t get_height() const { return m_height; }
    void set_height(int32_t value) { m_height = value; }
    // Rows computed over the height: NaN for a job of height 0 that never ran.
    double get_progress() const { return double(m_rowsDone.load(std::memory_order_relaxed)) / double(m_height); }

private:
    friend class ShaderJobManager;

    enum class TargetKind : uint8_t { None, Bitmap, Bytes, Numbers };

    TargetKind classifyTarget();
    void prepareBitmapTarget();
    void prepareNumberTarget(TargetKind kind);
    void allocateOutput();
    void releaseTargets();

    // Bytes per output pixel: 4 for a bitmap, the program's channels as floats else.
    uint32_t outputPixelBytes() const;
    uint32_t outputChannels() const { return m_program ? m_program->outputChannels : 0; }
    // The results go to the target; false when the target could take none.
    bool copyToBitmap();
    void copyToBytes();
    void copyToNumbers();
    void freeOutput();

    // Counted.
    ShaderObject* m_shader = nullptr;
    // Counted; cleared by `start`, which keeps the typed reference below.
    Atom m_target = nullObjectAtom;
    std::shared_ptr<const ShaderProgram> m_program;
    // The next queued job; counted, the manager's.
    ShaderJobObject* m_next = nullptr;
    // Counted; one at most is set, by `start`.
    ByteArrayObject* m_byteArrayTarget = nullptr;
    ScriptObject* m_bitmapTarget = nullptr;
    DoubleVectorObject* m_vectorTarget = nullptr;
    std::atomic<uint8_t> m_cancelled{0};
    bool m_started = false;
    int32_t m_width = 0;
    int32_t m_height = 0;
    // The size the job runs at, fixed by `start`: the properties stay settable while the
    // workers run, and the output buffer is as large as this size says.
    int32_t m_runWidth = 0;
    int32_t m_runHeight = 0;
    // Bytes per output row, a multiple of 16 for number targets.
    int32_t m_stride = 0;
    // 16-byte aligned, height x stride bytes and 64 of slack.
    uint8_t* m_output = nullptr;
    // Bit i: worker i has done its band.
    std::atomic<uint32_t> m_doneMask{0};
    std::atomic<uint32_t> m_rowsDone{0};
};

inline ScriptObject* ShaderJobClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShaderJobObject(ivtable, prototype);
}

} // namespace ovrik
