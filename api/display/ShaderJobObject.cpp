#include "api/display/ShaderJobObject.h"

#include "api/display/BitmapDataObject.h"
#include "api/display/ShaderJobManager.h"
#include "api/display/ShaderObject.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "player/bitmaps/SBitmapCore.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "render/software/Canvas.h"

#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include "memory/SystemAlloc.h"
#include "memory/WriteBarrier.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace ovrik {

namespace {

// The row stride the interpreter's image descriptors can carry.
constexpr uint64_t kMaxStride = (uint64_t(1) << 24) - 1;
// Slack after the last output row.
constexpr uint64_t kOutputSlack = 64;

// The canvas a bitmap target's pixels are in, brought up to date first (a bitmap still
// showing library pixels takes its own copy); none for a bitmap without pixels.
render::Canvas* bitmapCanvasOf(ScriptObject* bitmapData)
{
    auto* data = dynamic_cast<BitmapDataObject*>(bitmapData);
    vello::SBitmapCore* store = data ? data->bitmap() : nullptr;
    if (!store)
        return nullptr;
    store->flushPending();
    return store->m_canvas.get();
}

} // namespace

ShaderJobObject::~ShaderJobObject()
{
    freeOutput();
    releaseTargets();
    Gelmo::GC::clearRC(&m_next);
    m_program.reset();
    releaseAtomInTeardown(gc(), m_target);
    m_target = nullObjectAtom;
    Gelmo::GC::clearRC(&m_shader);
}

void ShaderJobObject::set_shader(ShaderObject* value) { Gelmo::GC::writeBarrierRCInfer(&m_shader, value); }

void ShaderJobObject::set_target(Atom value) { atomWriteBarrier(gc(), this, &m_target, value); }

// --- start -------------------------------------------------------------------------

void ShaderJobObject::start(bool waitForCompletion)
{
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    if (m_started)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kShaderJobRunning);
    toplevel->checkNull(m_shader, "shader");
    ShaderDataObject* data = m_shader->get_data();
    if (!data)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kShaderWithoutByteCode);
    if (isNullOrUndefined(m_target))
        toplevel->checkNull(nullptr, "target");
    const TargetKind kind = classifyTarget();
    if (kind == TargetKind::None)
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    data->noteTarget(kind == TargetKind::Bitmap);
    if (kind == TargetKind::Bitmap)
        prepareBitmapTarget();
    else
        prepareNumberTarget(kind);
    // No program is ever compiled here; a job without one would have its workers run
    // nothing and its output unknown, so it is refused and stays startable.
    if (!m_program) {
        releaseTargets();
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    }
    m_runWidth = m_width;
    m_runHeight = m_height;
    allocateOutput();
    releaseAtomInTeardown(gc(), m_target);
    m_target = nullObjectAtom;

    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    std::unique_ptr<vello::ShaderJobService>& slot = player->services().m_shaderJobs;
    if (!slot)
        slot = std::make_unique<ShaderJobManager>(gc());
    auto* manager = static_cast<ShaderJobManager*>(slot.get());
    m_started = true;
    manager->enqueue(this);
    if (waitForCompletion)
        manager->finishAllSynchronously();
}

ShaderJobObject::TargetKind ShaderJobObject::classifyTarget()
{
    auto* toplevel = static_cast<PlayerToplevel*>(vtable()->toplevel());
    if (!isObject(m_target))
        return TargetKind::None;
    if (toplevel->isInstanceOfPlayerClass(m_target, playerglobal::cid::BitmapData))
        return TargetKind::Bitmap;
    ScriptObject* object = atomPtr<ScriptObject>(m_target);
    if (dynamic_cast<ByteArrayObject*>(object))
        return TargetKind::Bytes;
    if (dynamic_cast<DoubleVectorObject*>(object))
        return TargetKind::Numbers;
    return TargetKind::None;
}

void ShaderJobObject::prepareBitmapTarget()
{
    ScriptObject* bitmapData = atomPtr<ScriptObject>(m_target);
    render::Canvas* canvas = bitmapCanvasOf(bitmapData);
    if (!canvas || canvas->getRowBytes() <= 0 || uint64_t(canvas->getRowBytes()) > kMaxStride)
        ErrorClass::throwError(vtable()->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
    m_width = canvas->width();
    m_height = canvas->height();
    m_stride = canvas->getRowBytes();
    releaseTargets();
    Gelmo::GC::writeBarrierRCInfer(&m_bitmapTarget, bitmapData);
    m_program = m_shader->get_data()->getProgram(ShaderProgramKind::FilterOrJob, m_shader->fastPrecision());
}

void ShaderJobObject::prepareNumberTarget(TargetKind kind)
{
    Toplevel* toplevel = vtable()->toplevel();
    if (m_width <= 0 || m_height <= 0) {
        m_program.reset();
        ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kInvalidParameter);
    }
    m_program = m_shader->get_data()->getProgram(ShaderProgramKind::FilterOrJob, m_shader->fastPrecision());
    const uint32_t channels = outputChannels();
    // A program the interpreter cannot store counts as none.
    if (channels == 0 || channels > 15) {
        m_program.reset();
        return;
    }
    const uint64_t stride = (uint64_t(m_width) * channels * 4 + 15) / 16 * 16;
    // Rows the interpreter cannot describe cannot be had, as memory that cannot.
    if (stride > kMaxStride)
        ErrorClass::throwError(toplevel->errorClass(), errors::kOutOfMemory);
    m_stride = int32_t(stride);
    releaseTargets();
    ScriptObject* target = atomPtr<ScriptObject>(m_target);
    if (kind == TargetKind::Bytes)
        Gelmo::GC::writeBarrierRCInfer(&m_byteArrayTarget, static_cast<ByteArrayObject*>(target));
    else
        Gelmo::GC::writeBarrierRCInfer(&m_vectorTarget, static_cast<DoubleVectorObject*>(target));
}

void ShaderJobObject::allocateOutput()
{
    const uint64_t bytes = uint64_t(m_stride) * uint64_t(m_runHeight) + kOutputSlack;
    void* block = bytes <= SIZE_MAX ? Gelmo::systemAllocAligned(16, size_t(bytes), Gelmo::AllocFlags::CanFail)
                                    : nullptr;
    if (!block) {
        releaseTargets();
        m_program.reset();
        ErrorClass::throwError(vtable()->toplevel()->errorClass(), errors::kOutOfMemory);
    }
    freeOutput();
    m_output = static_cast<uint8_t*>(block);
}

void ShaderJobObject::releaseTargets()
{
    Gelmo::GC::clearRC(&m_byteArrayTarget);
    Gelmo::GC::clearRC(&m_bitmapTarget);
    Gelmo::GC::clearRC(&m_vectorTarget);
}

void ShaderJobObject::freeOutput()
{
    Gelmo::systemFreeAligned(m_output);
    m_output = nullptr;
}

uint32_t ShaderJobObject::outputPixelBytes() const { return m_bitmapTarget ? 4 : outputChannels() * 4; }

// --- The results (main thread) -----------------------------------------------------

bool ShaderJobObject::copyToBitmap()
{
    render::Canvas* canvas = bitmapCanvasOf(m_bitmapTarget);
    if (!canvas || canvas->getRowBytes() <= 0)
        return false;
    auto* data = static_cast<BitmapDataObject*>(m_bitmapTarget);
    data->lock();
    if (canvas->lock(nullptr)) {
        const int32_t rows = std::min(m_runHeight, canvas->height());
        const size_t rowBytes = size_t(std::min(canvas->getRowBytes(), m_stride));
        uint8_t* pixels = canvas->getPixels();
        for (int32_t row = 0; row < rows; ++row) {
            const int32_t canvasRow = canvas->isBottomUp() ? canvas->height() - 1 - row : row;
            std::memcpy(pixels + size_t(canvasRow) * size_t(canvas->getRowBytes()),
                        m_output + size_t(row) * size_t(m_stride), rowBytes);
        }
        canvas->unlock(true);
    }
    data->unlock(nullptr);
    return true;
}

void ShaderJobObject::copyToBytes()
{
    ByteArray& bytes = m_byteArrayTarget->byteArray();
    const uint32_t channels = outputChannels();
    const uint64_t rowBytes = uint64_t(m_runWidth) * channels * 4;
    const uint64_t total = rowBytes * uint64_t(m_runHeight);
    if (total > UINT32_MAX)
        ErrorClass::throwError(vtable()->toplevel()->errorClass(), errors::kOutOfMemory);
    bytes.setLength(uint32_t(total));
    bytes.setPosition(0);
    const bool littleEndian = bytes.endian() == Endian::Little;
    for (int32_t row = 0; row < m_runHeight; ++row) {
        const uint8_t* values = m_output + size_t(row) * size_t(m_stride);
        if (littleEndian) {
            bytes.write(values, uint32_t(rowBytes));
            continue;
        }
        for (uint64_t at = 0; at < rowBytes; at += 4) {
            uint32_t word;
            std::memcpy(&word, values + at, 4);
            bytes.writeUnsignedInt(word);
        }
    }
}

void ShaderJobObject::copyToNumbers()
{
    const uint32_t channels = outputChannels();
    const uint64_t perRow = uint64_t(m_runWidth) * channels;
    const uint64_t count = perRow * uint64_t(m_runHeight);
    if (count > UINT32_MAX)
        ErrorClass::throwError(vtable()->toplevel()->errorClass(), errors::kOutOfMemory);
    m_vectorTarget->set_length(uint32_t(count));
    double* out = m_vectorTarget->data();
    for (int32_t row = 0; row < m_runHeight; ++row) {
        const uint8_t* values = m_output + size_t(row) * size_t(m_stride);
        for (uint64_t k = 0; k < perRow; ++k) {
            float value;
            std::memcpy(&value, values + k * 4, 4);
            *out++ = double(value);
        }
    }
}

} // namespace ovrik
