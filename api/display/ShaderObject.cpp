#include "api/display/ShaderObject.h"

#include "api/display/ShaderDataObject.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

#include "memory/WriteBarrier.h"

#include <atomic>

namespace ovrik {

namespace {

[[noreturn]] void throwInvalidParameter(const ScriptObject* object)
{
    ErrorClass::throwError(object->vtable()->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
}

} // namespace

// --- Shader --------------------------------------------------------------------------

ShaderObject::~ShaderObject() { Gelmo::GC::clearRC(&m_data); }

void ShaderObject::set_data(ShaderDataObject* value) { Gelmo::GC::writeBarrierRCInfer(&m_data, value); }

String* ShaderObject::get_precisionHint() { return core()->internConstantString(m_fastPrecision ? "fast" : "full"); }

void ShaderObject::set_precisionHint(String* value)
{
    // Compared as interned strings: the texts exactly, in this case.
    String* interned = value ? core()->internString(value) : nullptr;
    if (interned && interned == core()->internConstantString("full"))
        m_fastPrecision = false;
    else if (interned && interned == core()->internConstantString("fast"))
        m_fastPrecision = true;
    else
        throwInvalidParameter(this);
}

// --- ShaderData and the program service ------------------------------------------------

namespace {

std::atomic<ShaderProgramService*> g_programService{nullptr};

} // namespace

void ShaderDataObject::_setByteCode(ByteArrayObject* code) { PlayerToplevel::of(this)->checkNull(code, "byteCode"); }

std::shared_ptr<const ShaderProgram> ShaderDataObject::getProgram(ShaderProgramKind kind, bool fastPrecision)
{
    ShaderProgramService* service = g_programService.load(std::memory_order_acquire);
    return service ? service->program(*this, kind, fastPrecision) : nullptr;
}

void ShaderDataObject::setProgramService(ShaderProgramService* service)
{
    g_programService.store(service, std::memory_order_release);
}

// --- ShaderInput -----------------------------------------------------------------------

ShaderInputObject::~ShaderInputObject() { Gelmo::GC::clearRC(&m_input); }

Atom ShaderInputObject::get_input() const { return m_input ? m_input->atom() : nullObjectAtom; }

void ShaderInputObject::set_input(Atom value)
{
    ScriptObject* object = isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
    const bool accepted = object && (dynamic_cast<ByteArrayObject*>(object) || dynamic_cast<DoubleVectorObject*>(object) ||
                                     PlayerToplevel::of(this)->isInstanceOfPlayerClass(value, playerglobal::cid::BitmapData));
    if (!accepted)
        throwInvalidParameter(this);
    Gelmo::GC::writeBarrierRCInfer(&m_input, object);
}

// --- ShaderParameter -------------------------------------------------------------------

ShaderParameterObject::~ShaderParameterObject()
{
    Gelmo::GC::clearRC(&m_type);
    Gelmo::GC::clearRC(&m_value);
}

void ShaderParameterObject::set_value(ArrayObject* value) { Gelmo::GC::writeBarrierRCInfer(&m_value, value); }

} // namespace ovrik
