// The native half of vello.sampler: the sample objects and their stack frames, the
// iterators over the sampler's records and over a type's bindings, and the package
// functions (`SamplerScript`). Every native works against the core's optional sampler;
// without one each answers its quiet value (-1, 0, undefined, null or false) and raises
// nothing. Most of them also want a trusted caller (the running code's sandbox
// local-trusted, the runtime's or the application's) and answer as without a sampler
// otherwise.
//
// Records are read only through `Sampler::readSample`; an iterator copies the sampler's
// buffer version and ends, without an error, once the sampler has cleared, stopped or
// lost its buffer.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/Sampler.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace ovrik {

class FunctionObject;
class PlayerToplevel;
class QNameObject;
class TraitsBindings;

// --- The sample classes ---

class StackFrameObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    // line, name, file, scriptID.
    playerglobal::slots::StackFrame_instance m_slots;
};

class StackFrameClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SampleObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    // stack (null for a sample without one), time.
    playerglobal::slots::Sample_instance m_slots;
};

class SampleClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class NewObjectSampleObject : public SampleObject {
public:
    using SampleObject::SampleObject;
    ~NewObjectSampleObject() override;

    // The sampled object when the sample holds it, else undefined.
    Atom get_object() const;
    // The recorded size when there is one, else the size of `object`.
    double get_size() const;

    // Holds the sampled object counted.
    void setObject(Atom object);
    void setSize(uint64_t bytes) { m_size = bytes; }

    // type, id.
    playerglobal::slots::NewObjectSample_instance m_newSlots;

private:
    // 0 for none.
    Atom m_object = 0;
    uint64_t m_size = 0;
};

class NewObjectSampleClass : public SampleClass {
public:
    using SampleClass::SampleClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class DeleteObjectSampleObject : public SampleObject {
public:
    using SampleObject::SampleObject;
    // id, size.
    playerglobal::slots::DeleteObjectSample_instance m_deleteSlots;
};

class DeleteObjectSampleClass : public SampleClass {
public:
    using SampleClass::SampleClass;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

// --- The iterators, seen by scripts only through for-each ---

// The samples held when it was made, as sample objects. A for-in over it ends at once.
class SampleIterator : public ScriptObject {
public:
    SampleIterator(VTable* vtable, ScriptObject* script, Sampler* sampler);
    ~SampleIterator() override;

    int32_t nextNameIndex(int32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;

private:
    // Whether the sampler still holds the buffer this iterator was made over; ends the
    // iteration when not.
    bool bufferHeld();

    // The sampler's buffer version when made.
    uint64_t m_bufferVersion;
    uint32_t m_remaining = 0;
    const uint8_t* m_cursor = nullptr;
    // The calling code's object, counted: its toplevel makes the samples.
    ScriptObject* m_script = nullptr;
};

// The bindings of a type and then of its bases, each as a QName. A for-in over it ends
// at once.
class SlotIterator : public ScriptObject {
public:
    SlotIterator(VTable* vtable, TraitsBindings* bindings);

    int32_t nextNameIndex(int32_t index) override;
    Atom nextName(int32_t index) override;
    Atom nextValue(int32_t index) override;

private:
    TraitsBindings* m_bindings;
};

// --- The package functions and their helpers ---

class SamplerScript {
public:
    // What the invocation count is asked of.
    enum CountType : uint32_t { kMethodCount = 0, kGetterCount = 1, kSetterCount = 2 };

    static void clearSamples(ScriptObject* self);
    static void startSampling(ScriptObject* self);
    static void stopSampling(ScriptObject* self);
    static void pauseSampling(ScriptObject* self);
    static void sampleInternalAllocs(ScriptObject* self, bool on);
    static void setSamplerCallback(ScriptObject* self, FunctionObject* callback);
    static double getSize(ScriptObject* self, Atom value);
    static Atom getMemberNames(ScriptObject* self, Atom value, bool instanceNames);
    static Atom getSamples(ScriptObject* self);
    static double getSampleCount(ScriptObject* self);
    static double getInvocationCount(ScriptObject* self, Atom object, QNameObject* qname, uint32_t type);
    static bool isGetterSetter(ScriptObject* self, Atom object, QNameObject* qname);
    static ScriptObject* getLexicalScopes(ScriptObject* self, FunctionObject* function);
    static Atom getSavedThis(ScriptObject* self, FunctionObject* function);
    static String* getMasterString(ScriptObject* self, String* text);

    // The sample object of `sample` made in the toplevel of `self`; null for a record
    // of no known kind, or when its stack could not be built.
    static ScriptObject* makeSample(ScriptObject* self, const Sampler::Sample& sample);
    // The instance of sample class `classId` (Sample, NewObjectSample or
    // DeleteObjectSample) with its time set; its script constructor does not run.
    static SampleObject* makeSampleObject(ScriptObject* self, const Sampler::Sample& sample, uint32_t classId);
    // The sample's stack as an Array of StackFrames; false when the sampler lost the
    // buffer the stack lies in while the frames were made.
    static bool setStack(ScriptObject* self, const Sampler::Sample& sample, SampleObject* into);
    // The class of an allocation, from its type word and (when alive) its object.
    static ClassClosure* getType(Toplevel* toplevel, uintptr_t typeWord, const void* object);
    // The byte size of a value: an object's, a String's or a Namespace's own report, 8
    // for a double, 4 for everything else.
    static double sizeOfAtom(Atom value);
};

} // namespace ovrik
