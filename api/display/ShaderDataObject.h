// The native halves of vello.display.ShaderData, ShaderInput and ShaderParameter, and the
// shader program service that shader jobs (and blend shaders and shader filters) ask for
// a runnable program.
//
// This platform accepts shader byte code without compiling it: a ShaderData keeps no
// description, makes no inputs or parameters, and the service answers no program. A
// host that can compile programs installs a `ShaderProgramService` (the tests install
// one that answers programs they assembled).
#pragma once

#include "vm/core/Atom.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ovrik {

class ArrayObject;
class ByteArrayObject;
class ShaderDataObject;
class String;

// A runnable program: the software interpreter's stored records and the number of
// channels each output pixel has.
struct ShaderProgram {
    std::vector<uint8_t> code;
    uint32_t outputChannels = 4;
};

// What the program service is asked for.
enum class ShaderProgramKind : uint8_t {
    BlendShader = 0,
    FilterOrJob = 1,
};

class ShaderProgramService {
public:
    virtual ~ShaderProgramService() = default;
    virtual std::shared_ptr<const ShaderProgram> program(ShaderDataObject& data, ShaderProgramKind kind,
                                                         bool fastPrecision) = 0;
};

class ShaderDataClass : public ClassClosure {
public:
    explicit ShaderDataClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ShaderDataObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    // TypeError NullArgument naming "byteCode" for null; the code itself is kept by
    // nobody on this platform.
    void _setByteCode(ByteArrayObject* code);

    // --- The program service ---

    // The program to run, or none (always none without an installed service).
    std::shared_ptr<const ShaderProgram> getProgram(ShaderProgramKind kind, bool fastPrecision);
    // A job tells the service what it writes into: a bitmap, or numbers. No effect here.
    void noteTarget(bool bitmapTarget) { (void)bitmapTarget; }

    // The service of the whole process; null restores the one that answers none.
    static void setProgramService(ShaderProgramService* service);
};

class ShaderInputClass : public ClassClosure {
public:
    explicit ShaderInputClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ShaderInputObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    ~ShaderInputObject() override;

    Atom get_input() const;
    // A BitmapData, ByteArray or Vector.<Number>; anything else, null included, raises
    // ArgumentError InvalidParameter.
    void set_input(Atom value);
    int32_t get_width() const { return m_width; }
    void set_width(int32_t value) { m_width = value; }
    int32_t get_height() const { return m_height; }
    void set_height(int32_t value) { m_height = value; }
    int32_t get_channels() const { return m_channels; }
    int32_t get_index() const { return m_index; }

private:
    // Counted.
    ScriptObject* m_input = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_channels = 0;
    int32_t m_index = 0;
};

class ShaderParameterClass : public ClassClosure {
public:
    explicit ShaderParameterClass(VTable* cvtable)
        : ClassClosure(cvtable)
    {
        newPlainObject();
    }
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class ShaderParameterObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    ~ShaderParameterObject() override;

    ArrayObject* get_value() const { return m_value; }
    void set_value(ArrayObject* value);
    String* get_type() const { return m_type; }
    int32_t get_index() const { return m_index; }

private:
    // Both counted; the byte code would give them.
    String* m_type = nullptr;
    ArrayObject* m_value = nullptr;
    int32_t m_index = 0;
};

inline ScriptObject* ShaderDataClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShaderDataObject(ivtable, prototype);
}
inline ScriptObject* ShaderInputClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShaderInputObject(ivtable, prototype);
}
inline ScriptObject* ShaderParameterClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ShaderParameterObject(ivtable, prototype);
}

} // namespace ovrik
