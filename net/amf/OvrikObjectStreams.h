// AMF3 for the newer engine's values: `OvrikObjectOutput` writes values, `OvrikObjectInput`
// reads them back. Strings, class descriptions and objects met again are written as
// references into the tables of one writer; objects are entered before their contents,
// so a value may refer to an object that contains it.
//
// Lengths, indices and integers travel as U29, a variable-length 29-bit integer:
//
//   0 to 127                  v
//   128 to 16,383             (v >> 7) | 0x80, v & 0x7F
//   16,384 to 2,097,151       (v >> 14) | 0x80, ((v >> 7) & 0x7F) | 0x80, v & 0x7F
//   2,097,152 to 2^29 - 1     (v >> 22) | 0x80, ((v >> 15) & 0x7F) | 0x80,
//                             ((v >> 8) & 0x7F) | 0x80, v & 0xFF
//
// and the markers are 0 undefined, 1 null, 2 false, 3 true, 4 int, 5 Number, 6 String,
// 7 XML document, 8 Date, 9 Array, 10 Object, 11 E4X XML, 12 ByteArray, 13 to 15
// Vector.<int>, Vector.<uint>, Vector.<Number>, 16 any other vector, 17 Dictionary.
// Vectors and dictionaries are read only where the SWF version in force is above 9.
//
// Both nest by recursion and check the native stack for every nested value (Error 1023
// when it runs out). A count read from the stream that promises a byte or more per item
// is held against the bytes available before anything is allocated for it.
#pragma once

#include "net/amf/ObjectStreams.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class ByteArrayObject;
class DateObject;
class ObjectVectorObject;
class VectorBaseObject;

// Whether a Dictionary holds its keys weakly: the dictionary's native half answers, and
// installs the answer when the program starts; until then a dictionary is written as
// holding its keys strongly.
using DictionaryWeakKeys = bool (*)(ScriptObject* dictionary);
void installDictionaryWeakKeys(DictionaryWeakKeys query);

class OvrikObjectOutput : public ObjectOutput {
public:
    static constexpr uint32_t kMaxU29 = (1u << 29) - 1;

    using ObjectOutput::ObjectOutput;

    // One value. ArgumentError 2004 for a Namespace; RangeError 2006 for a length past
    // the U29 range.
    void writeAtom(Atom value);
    // A String through the string table: the empty String is U29 1 and never entered.
    void writeString(String* text);
    // RangeError 2006 past 2^29 - 1.
    void writeU29(uint32_t value);

    // The name as an AMF3 string, then the value.
    void writeDynamicProperty(String* name, Atom value) override;

private:
    // An inline header: (count << 1) | 1, RangeError 2006 past the U29 range.
    void writeInlineHeader(uint64_t count);
    // True when `object` was written before: its reference is written. Otherwise it is
    // entered.
    bool writeReference(Atom object);
    void writeUtf8Body(String* text);
    void writeObject(ScriptObject* object);
    void writeArray(ArrayObject* array);
    void writeDate(DateObject* date);
    void writeByteArray(ByteArrayObject* bytes);
    void writeVector(VectorBaseObject* vector);
    void writeDictionary(ScriptObject* dictionary);
    void writeDynamicPart(ScriptObject* object);
    bool isFunction(Atom value);
};

class OvrikObjectInput : public ObjectInput {
public:
    using ObjectInput::ObjectInput;

    // One value. EOFError 2030 at the end of the data; RangeError 2006 for a reference
    // to nothing read and for markers past 17 (and 13 to 17 at SWF 9 and below).
    Atom readAtom();
    // A String of the string table or a new one (interned, and entered).
    String* readString();
    uint32_t readU29();

private:
    Atom readXml(bool document);
    Atom readDate();
    Atom readArray();
    Atom readObject();
    Atom readByteArray();
    Atom readVector(uint8_t marker);
    // The elements of a Vector.<int>, Vector.<uint> or Vector.<Number> made empty.
    template <class Vector, class ReadElement>
    Atom readNumberVector(Vector* vector, uint32_t length, bool fixed, ReadElement&& readElement);
    Atom readDictionary();
    // `length` bytes as UTF-8 text (interned when `intern`).
    String* readText(uint32_t length, bool intern);
    // Whether vectors and dictionaries may be read.
    bool readsSwf10Types() const;
};

} // namespace ovrik
