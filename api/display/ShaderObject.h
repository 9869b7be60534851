// The native half of vello.display.Shader: its shader data and precision hint, empty at
// construction (no data, "full" precision). The accessors come with the shader work.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/GC.h"

#include <cstdint>

namespace ovrik {

class ShaderClass : public ClassClosure {
public:
    // The prototype is a plain Object.
    explicit ShaderClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ShaderObject : public ScriptObject {
public:
    // The precision hints.
    static constexpr uint8_t kPrecisionFull = 0;
    static constexpr uint8_t kPrecisionFast = 1;

    using ScriptObject::ScriptObject;
    ~ShaderObject() override { Gelmo::GC::clearRC(&m_data); }

    // "full" or "fast".
    const char* precisionHintName() const { return m_precision == kPrecisionFast ? "fast" : "full"; }

    // The ShaderData object `data` reads and writes; counted, null at construction.
    ScriptObject* m_data = nullptr;
    uint8_t m_precision = kPrecisionFull;
};

inline ScriptObject* ShaderClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShaderObject(ivtable, prototype);
}

} // namespace ovrik
