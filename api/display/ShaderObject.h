// The native half of vello.display.Shader: its shader data (counted, none at
// construction) and its precision hint ("full" at construction, or "fast").
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/GC.h"

namespace ovrik {

class ShaderDataObject;
class String;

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
    using ScriptObject::ScriptObject;
    ~ShaderObject() override;

    ShaderDataObject* get_data() const { return m_data; }
    // No check: any ShaderData, or null.
    void set_data(ShaderDataObject* value);
    // "fast" or "full".
    String* get_precisionHint();
    // "full" or "fast"; any other text, null included, raises ArgumentError
    // InvalidParameter and keeps the hint.
    void set_precisionHint(String* value);

    bool fastPrecision() const { return m_fastPrecision; }

private:
    // Counted.
    ShaderDataObject* m_data = nullptr;
    bool m_fastPrecision = false;
};

inline ScriptObject* ShaderClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShaderObject(ivtable, prototype);
}

} // namespace ovrik
