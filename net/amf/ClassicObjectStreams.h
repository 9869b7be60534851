// AMF0 for the newer engine's values: `ClassicObjectOutput` writes values,
// `ClassicObjectInput` reads them back. The markers are the older engine's:
//
//   0 number (int and Number, as a double)   1 Boolean        2 String, 16-bit length
//   3 object, properties up to 00 00 09      5 null           6 undefined (functions,
//   7 reference, 16-bit object index         8 Array (ECMA)     MovieClips, holes)
//   10 strict Array, its elements only       11 Date          12 String, 32-bit length
//   13 a Namespace (no value of its own)     15 XML document  16 object of an aliased
//                                                                class, the alias first
//
// A property is its name (16-bit length, UTF-8) and a value. Names, aliases and strings
// whose 16-bit length would not hold them are never cut: a name or alias of 65,536 bytes
// or more raises RangeError 2006 unwritten, and such a string value goes as marker 12.
// Objects past the reach of a 16-bit reference are written in full again, entered anew
// as the reader enters them. Both check the native stack for every nested value.
#pragma once

#include "net/amf/Amf0Markers.h"
#include "net/amf/ObjectStreams.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;

class ClassicObjectOutput : public ObjectOutput {
public:
    // The most objects a reference can name.
    static constexpr uint32_t kMaxReference = 0xFFFF;

    using ObjectOutput::ObjectOutput;

    // One value.
    void writeAtom(Atom value);

    // The name as an AMF0 property name, then the value.
    void writeDynamicProperty(String* name, Atom value) override;
    // Whether a dense array may go as a strict array: not unless the concrete writer
    // says so.
    virtual bool useStrictArrays() const { return false; }

private:
    // A name with its 16-bit length; RangeError 2006 for 65,536 bytes or more.
    void writeName(String* name);
    void writeObject(ScriptObject* object, Atom value);
    void writeArray(ArrayObject* array);
    // The properties of `object` and the end sequence 00 00 09.
    void writeBody(ScriptObject* object, bool isArray);
    bool isStrictArray(ArrayObject* array);
};

class ClassicObjectInput : public ObjectInput {
public:
    // The marker that ends an object's properties.
    static constexpr uint8_t kObjectEnd = amf0::kObjectEnd;

    using ObjectInput::ObjectInput;

    // One value; the marker read goes to `marker` when given (the end of an object, 9,
    // or the switch to AMF3, 17, read as undefined). EOFError 2030 at the end of the
    // data; RangeError 2006 for a reference to no object read.
    Atom readAtom(uint8_t* marker = nullptr);

private:
    Atom readObject(uint8_t kind);
    Atom readStrictArray();
    Atom readDate();
    String* readName();
};

} // namespace ovrik
