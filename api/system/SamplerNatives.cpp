#include "api/system/SamplerNatives.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/MethodInfo.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/abc/TraitsResolution.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Binding.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/QNameObject.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/MethodClosure.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"

#include <cmath>
#include <limits>

namespace ovrik {

namespace {

namespace cid = playerglobal::cid;

// The two primitive kinds a type word may carry in its tag, with the allocating
// toplevel in its other bits.
constexpr uintptr_t kStringAllocation = 1;
constexpr uintptr_t kNamespaceAllocation = 2;
constexpr uintptr_t kTypeTagMask = 7;
// A stack element that shows its entry by a script id instead of a method.
constexpr uintptr_t kScriptIdElement = 1;

Sampler* samplerOf(const ScriptObject* self)
{
    return self->core()->sampler();
}

bool callerTrusted(const ScriptObject* self)
{
    return PlayerToplevel::of(self)->isCallerTrusted();
}

// The sampler, when there is one and the caller is trusted.
Sampler* trustedSampler(const ScriptObject* self)
{
    Sampler* sampler = samplerOf(self);
    return sampler && callerTrusted(self) ? sampler : nullptr;
}

// Whether the sampler holds samples: sampling or paused, with at least one record.
bool holdsSamples(const Sampler& sampler)
{
    uint32_t count = 0;
    return sampler.getSamples(count) != nullptr && count != 0;
}

// A final type of `size`-byte native instances without traits of their own, in the pool
// of the calling code, and its dispatch table.
VTable* newIteratorVTable(ScriptObject* self, size_t size, const char* name)
{
    AvmCore* core = self->core();
    Traits* type = newTraits(core, self->traits()->pool(), nullptr, uint16_t(size), uint16_t(size), nullptr,
                             TraitsKind::Instance);
    type->m_flags |= kTraitsFinal;
    type->m_name = core->internConstantString(name);
    getTraitsBindings(*type, nullptr, true);
    resolveSignatures(*type, nullptr);
    return newVTable(core, type, nullptr, self->toplevel());
}

// The environment a value calls, when it is a function.
MethodEnv* envCalledBy(Atom value)
{
    return isObject(value) && !isNull(value) ? atomPtr<ScriptObject>(value)->getCallMethodEnv() : nullptr;
}

double countOf(const MethodEnv* env)
{
    return env ? double(env->invocationCount()) : -1;
}

} // namespace

// --- The sample classes ---

// A sample object of class `T` of `owner`, with the class's own prototype and no stack.
template <class T>
T* newSample(ClassClosure* owner, VTable* ivtable)
{
    auto* sample = new (owner->gc(), ivtable) T(ivtable, owner->prototypePtr());
    sample->m_slots.stack = nullptr;
    return sample;
}

ScriptObject* StackFrameClass::createInstance(VTable* ivtable, ScriptObject*)
{
    auto* frame = new (gc(), ivtable) StackFrameObject(ivtable, prototypePtr());
    frame->m_slots.name = nullptr;
    frame->m_slots.file = nullptr;
    return frame;
}

ScriptObject* SampleClass::createInstance(VTable* ivtable, ScriptObject*)
{
    return newSample<SampleObject>(this, ivtable);
}

ScriptObject* NewObjectSampleClass::createInstance(VTable* ivtable, ScriptObject*)
{
    NewObjectSampleObject* sample = newSample<NewObjectSampleObject>(this, ivtable);
    sample->m_newSlots.type = nullptr;
    return sample;
}

ScriptObject* DeleteObjectSampleClass::createInstance(VTable* ivtable, ScriptObject*)
{
    return newSample<DeleteObjectSampleObject>(this, ivtable);
}

NewObjectSampleObject::~NewObjectSampleObject()
{
    releaseAtomField(&m_object);
}

Atom NewObjectSampleObject::get_object() const
{
    return m_object ? m_object : undefinedAtom;
}

double NewObjectSampleObject::get_size() const
{
    return m_size != 0 ? double(m_size) : SamplerScript::sizeOfAtom(get_object());
}

void NewObjectSampleObject::setObject(Atom object)
{
    atomWriteBarrier(gc(), this, &m_object, object);
}

// --- The iterators ---

SampleIterator::SampleIterator(VTable* vtable, ScriptObject* script, Sampler* sampler)
    : ScriptObject(vtable, nullptr)
    , m_bufferVersion(sampler->bufferVersion())
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_script, script);
    m_cursor = sampler->getSamples(m_remaining);
}

SampleIterator::~SampleIterator()
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_script, static_cast<ScriptObject*>(nullptr));
}

bool SampleIterator::bufferHeld()
{
    const Sampler* sampler = core()->sampler();
    if (!sampler || sampler->bufferVersion() != m_bufferVersion) {
        m_remaining = 0;
        return false;
    }
    return true;
}

int32_t SampleIterator::nextNameIndex(int32_t index)
{
    if (m_remaining == 0 || !bufferHeld())
        return 0;
    return index + 1;
}

Atom SampleIterator::nextName(int32_t)
{
    // A for-in loop over the samples ends at once; for-each reads the values.
    m_remaining = 0;
    return undefinedAtom;
}

Atom SampleIterator::nextValue(int32_t)
{
    if (m_remaining == 0 || !bufferHeld())
        return undefinedAtom;
    Sampler::Sample sample;
    Sampler::readSample(m_cursor, sample);
    --m_remaining;
    ScriptObject* made = SamplerScript::makeSample(m_script, sample);
    if (!made) {
        m_remaining = 0;
        return undefinedAtom;
    }
    return made->atom();
}

SlotIterator::SlotIterator(VTable* vtable, TraitsBindings* bindings)
    : ScriptObject(vtable, nullptr)
    , m_bindings(nullptr)
{
    Gelmo::GC::writeBarrier(gc(), this, &m_bindings, bindings);
}

int32_t SlotIterator::nextNameIndex(int32_t index)
{
    uint32_t cursor = uint32_t(index);
    while (m_bindings) {
        if (const uint32_t next = m_bindings->table()->nextIndex(cursor))
            return int32_t(next);
        Gelmo::GC::writeBarrier(gc(), this, &m_bindings, m_bindings->base());
        cursor = 0;
    }
    return 0;
}

Atom SlotIterator::nextName(int32_t)
{
    // A for-in loop over the names ends at once; for-each reads the values.
    Gelmo::GC::writeBarrier(gc(), this, &m_bindings, static_cast<TraitsBindings*>(nullptr));
    return undefinedAtom;
}

Atom SlotIterator::nextValue(int32_t index)
{
    if (!m_bindings || index < 1 || uint32_t(index) > m_bindings->table()->capacity())
        return undefinedAtom;
    const BindingTable::Entry& entry = m_bindings->table()->entryAt(uint32_t(index));
    if (!entry.name)
        return undefinedAtom;
    return QNameObject::create(toplevel()->qnameClass(), entry.ns, stringAtom(entry.name), false)->atom();
}

// --- The switches and readings ---

void SamplerScript::clearSamples(ScriptObject* self)
{
    if (Sampler* sampler = trustedSampler(self))
        sampler->clearSamples();
}

void SamplerScript::startSampling(ScriptObject* self)
{
    if (Sampler* sampler = trustedSampler(self))
        sampler->startSampling();
}

void SamplerScript::stopSampling(ScriptObject* self)
{
    if (Sampler* sampler = trustedSampler(self))
        sampler->stopSampling();
}

void SamplerScript::pauseSampling(ScriptObject* self)
{
    if (Sampler* sampler = trustedSampler(self))
        sampler->pauseSampling();
}

void SamplerScript::sampleInternalAllocs(ScriptObject* self, bool on)
{
    if (Sampler* sampler = trustedSampler(self))
        sampler->sampleInternalAllocs(on);
}

void SamplerScript::setSamplerCallback(ScriptObject* self, FunctionObject* callback)
{
    if (Sampler* sampler = trustedSampler(self))
        sampler->setCallback(callback);
}

double SamplerScript::getSize(ScriptObject* self, Atom value)
{
    return samplerOf(self) ? sizeOfAtom(value) : 0;
}

double SamplerScript::getSampleCount(ScriptObject* self)
{
    const Sampler* sampler = samplerOf(self);
    if (!sampler)
        return -1;
    uint32_t count = 0;
    sampler->getSamples(count);
    return double(count);
}

Atom SamplerScript::getSamples(ScriptObject* self)
{
    Sampler* sampler = trustedSampler(self);
    if (!sampler || !holdsSamples(*sampler))
        return undefinedAtom;
    VTable* vtable = sampler->sampleIteratorVTable();
    if (!vtable) {
        vtable = newIteratorVTable(self, sizeof(SampleIterator), "SampleIterator");
        sampler->setSampleIteratorVTable(vtable);
    }
    return (new (self->gc(), vtable) SampleIterator(vtable, self, sampler))->atom();
}

Atom SamplerScript::getMemberNames(ScriptObject* self, Atom value, bool instanceNames)
{
    Sampler* sampler = trustedSampler(self);
    if (!sampler || !isObject(value) || isNull(value))
        return undefinedAtom;
    ScriptObject* object = atomPtr<ScriptObject>(value);
    Traits* type = object->traits();
    if (instanceNames) {
        if (auto* classObject = dynamic_cast<ClassClosure*>(object); classObject && type->itraits())
            type = type->itraits();
    }
    VTable* vtable = sampler->slotIteratorVTable();
    if (!vtable) {
        vtable = newIteratorVTable(self, sizeof(SlotIterator), "SlotIterator");
        sampler->setSlotIteratorVTable(vtable);
    }
    return (new (self->gc(), vtable) SlotIterator(vtable, getTraitsBindings(*type)))->atom();
}

// --- Invocation counts and accessors ---

double SamplerScript::getInvocationCount(ScriptObject* self, Atom objectAtom, QNameObject* qname, uint32_t type)
{
    if (!trustedSampler(self))
        return -1;
    Toplevel* toplevel = self->toplevel();
    AvmCore* core = self->core();
    Multiname name;
    if (qname)
        name = qname->getMultiname();

    ScriptObject* object = toplevel->mainScriptEnv() ? toplevel->mainScriptEnv()->global() : nullptr;
    if (!isObject(objectAtom) || isNull(objectAtom)) {
        // A global function or variable: the object is the global of the script that
        // defines it in the running code's domain.
        CodeContext* context = core->currentCodeContext();
        DomainEnv* domain = context ? context->domainEnv() : nullptr;
        AbcEnv* abcEnv = toplevel->abcEnv();
        if (qname && domain && abcEnv && core->domainMgr()) {
            ScriptEnv* script = domain->findScriptEnv(*core->domainMgr(), abcEnv, name);
            if (isAmbiguous(script))
                toplevel->throwReferenceErrorWithName(errors::kAmbiguousBinding, &name);
            if (script)
                object = runScriptOnce(script);
        }
    } else {
        object = atomPtr<ScriptObject>(objectAtom);
        if (!qname) {
            if (auto* classObject = dynamic_cast<ClassClosure*>(object))
                return countOf(classObject->ivtable() ? classObject->ivtable()->init() : nullptr);
        }
    }
    if (!object || !qname)
        return -1;

    const MethodEnv* env = nullptr;
    VTable* vtable = object->vtable();
    for (bool firstPass = true; vtable && !env; firstPass = false) {
        const Binding binding = getBinding(toplevel, vtable->traits(), &name);
        switch (bindingKind(binding)) {
        case BindingKind::Method:
            env = vtable->methodEnv(bindingIndex(binding));
            break;
        case BindingKind::Var:
        case BindingKind::Const:
            if (firstPass)
                env = envCalledBy(getSlotAtom(object, bindingIndex(binding)));
            break;
        case BindingKind::Getter:
        case BindingKind::Setter:
        case BindingKind::GetSet:
            if (type == kGetterCount && hasGetter(binding))
                env = vtable->methodEnv(getterIndex(binding));
            else if (type == kSetterCount && hasSetter(binding))
                env = vtable->methodEnv(setterIndex(binding));
            break;
        case BindingKind::None:
            if (binding == kBindingNone) {
                env = envCalledBy(object->getAtomProperty(stringAtom(name.getName())));
                if (!env) {
                    vtable = vtable->ivtable();
                    continue;
                }
            }
            break;
        default:
            break;
        }
        break;
    }
    return countOf(env);
}

bool SamplerScript::isGetterSetter(ScriptObject* self, Atom objectAtom, QNameObject* qname)
{
    if (!samplerOf(self))
        return false;
    Toplevel* toplevel = self->toplevel();
    if (!isObject(objectAtom) || isNull(objectAtom))
        toplevel->throwArgumentErrorWithName(errors::kInvalidArgument, "object");
    if (!qname)
        toplevel->throwArgumentError(errors::kInvalidArgument);
    const Multiname& name = qname->getMultiname();
    Binding binding = kBindingNone;
    for (VTable* vtable = atomPtr<ScriptObject>(objectAtom)->vtable(); vtable && binding == kBindingNone;
         vtable = vtable->ivtable())
        binding = getBinding(toplevel, vtable->traits(), &name);
    return isAccessorBinding(binding);
}

// --- Functions and strings ---

ScriptObject* SamplerScript::getLexicalScopes(ScriptObject* self, FunctionObject* function)
{
    if (!trustedSampler(self) || !function)
        return nullptr;
    const MethodEnv* env = function->getCallMethodEnv();
    const ScopeChain* scope = env ? env->scope() : nullptr;
    const int32_t size = scope ? scope->scopeTraits()->size() : 0;
    if (size == 0)
        return nullptr;
    ArrayObject* scopes = static_cast<ArrayClass*>(self->toplevel()->arrayClass())->newArray(uint32_t(size));
    for (int32_t i = 0; i < size; ++i)
        scopes->setUintProperty(uint32_t(i), scope->scope(size - 1 - i));
    return scopes;
}

Atom SamplerScript::getSavedThis(ScriptObject* self, FunctionObject* function)
{
    if (!trustedSampler(self) || !function || !function->isMethodClosure())
        return undefinedAtom;
    return static_cast<MethodClosure*>(function)->receiver();
}

String* SamplerScript::getMasterString(ScriptObject* self, String* text)
{
    if (!trustedSampler(self) || !text)
        return nullptr;
    return text->getMasterString();
}

// --- Samples ---

SampleObject* SamplerScript::makeSampleObject(ScriptObject* self, const Sampler::Sample& sample, uint32_t classId)
{
    ClassClosure* sampleClass = PlayerToplevel::of(self)->getPlayerClass(classId);
    auto* made = static_cast<SampleObject*>(sampleClass->createInstance(sampleClass->ivtable(), nullptr));
    made->m_slots.time = double(sample.time);
    return made;
}

ScriptObject* SamplerScript::makeSample(ScriptObject* self, const Sampler::Sample& sample)
{
    if (!samplerOf(self))
        return nullptr;
    switch (sample.tag) {
    case Sampler::kStackSample: {
        SampleObject* made = makeSampleObject(self, sample, cid::Sample);
        return setStack(self, sample, made) ? made : nullptr;
    }
    case Sampler::kAllocation:
    case Sampler::kPendingAllocation: {
        auto* made = static_cast<NewObjectSampleObject*>(makeSampleObject(self, sample, cid::NewObjectSample));
        made->m_newSlots.id = double(sample.id);
        if (!setStack(self, sample, made))
            return nullptr;
        if (sample.tag == Sampler::kAllocation) {
            if (sample.object) {
                const uintptr_t tag = sample.type & kTypeTagMask;
                const AtomKind kind = tag == kStringAllocation      ? kStringType
                                      : tag == kNamespaceAllocation ? kNamespaceType
                                                                    : kObjectType;
                made->setObject(reinterpret_cast<uintptr_t>(sample.object) | kind);
            }
            ClassClosure* type = getType(self->toplevel(), sample.type, sample.object);
            Gelmo::GC::writeBarrierRC(made->gc(), made, &made->m_newSlots.type, static_cast<ScriptObject*>(type));
        }
        made->setSize(sample.size);
        return made;
    }
    case Sampler::kDeletion: {
        auto* made = static_cast<DeleteObjectSampleObject*>(makeSampleObject(self, sample, cid::DeleteObjectSample));
        made->m_deleteSlots.id = double(sample.id);
        made->m_deleteSlots.size = double(sample.size);
        return made;
    }
    default:
        return nullptr;
    }
}

bool SamplerScript::setStack(ScriptObject* self, const Sampler::Sample& sample, SampleObject* into)
{
    if (sample.frameCount == 0)
        return true;
    Sampler* sampler = samplerOf(self);
    const uint64_t version = sampler->bufferVersion();
    PlayerToplevel* toplevel = PlayerToplevel::of(self);
    ClassClosure* frameClass = toplevel->getPlayerClass(cid::StackFrame);
    ArrayObject* stack = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(sample.frameCount);
    for (uint32_t i = 0; i < sample.frameCount; ++i) {
        auto* frame = static_cast<StackFrameObject*>(frameClass->createInstance(frameClass->ivtable(), nullptr));
        // Making the frame may have let the sampler drop or reuse its buffer, which the
        // element lies in.
        uint32_t count = 0;
        if (!sampler->getSamples(count) || sampler->bufferVersion() != version)
            return false;
        const Sampler::StackElement& element = sample.stack[i];
        frame->m_slots.line = uint32_t(element.line);
        if (element.method == kScriptIdElement) {
            frame->m_slots.scriptID = double(uint64_t(element.labelOrIdentifier));
        } else {
            String* name = reinterpret_cast<String*>(element.labelOrIdentifier);
            if (!name && element.method)
                name = reinterpret_cast<MethodInfo*>(element.method)->getName();
            Gelmo::GC::writeBarrierRC(frame->gc(), frame, &frame->m_slots.name, name);
            Gelmo::GC::writeBarrierRC(frame->gc(), frame, &frame->m_slots.file,
                                      reinterpret_cast<String*>(element.fileName));
            frame->m_slots.scriptID = 0;
        }
        stack->setUintProperty(i, frame->atom());
    }
    Gelmo::GC::writeBarrierRC(into->gc(), into, &into->m_slots.stack, static_cast<ScriptObject*>(stack));
    return true;
}

ClassClosure* SamplerScript::getType(Toplevel* toplevel, uintptr_t typeWord, const void* object)
{
    const uintptr_t tag = typeWord & kTypeTagMask;
    if (tag == kStringAllocation || tag == kNamespaceAllocation) {
        auto* owner = reinterpret_cast<Toplevel*>(typeWord & ~kTypeTagMask);
        Toplevel* classes = owner ? owner : toplevel;
        return tag == kStringAllocation ? classes->stringClass() : classes->namespaceClass();
    }
    // A record no construction completed carries no table.
    auto* vtable = tag == 0 ? reinterpret_cast<VTable*>(typeWord) : nullptr;
    Toplevel* classes = vtable && vtable->toplevel() ? vtable->toplevel() : toplevel;
    if (object) {
        auto* live = static_cast<const ScriptObject*>(object);
        if (dynamic_cast<const ClassClosure*>(live))
            return classes->classClass();
        if (dynamic_cast<const FunctionObject*>(live))
            return classes->functionClass();
        if (live->traits()->kind() == TraitsKind::Activation)
            return classes->objectClass();
    }
    const MethodEnv* constructor = vtable ? vtable->init() : nullptr;
    const ScopeChain* scope = constructor ? constructor->scope() : nullptr;
    const int32_t size = scope ? scope->scopeTraits()->size() : 0;
    if (size == 0)
        return classes->objectClass();
    if (size == 1)
        return classes->classClass();
    const Atom innermost = scope->scope(size - 1);
    if (!isObject(innermost) || isNull(innermost))
        return classes->objectClass();
    if (auto* declaring = dynamic_cast<ClassClosure*>(atomPtr<ScriptObject>(innermost)))
        return declaring;
    return classes->classClass();
}

double SamplerScript::sizeOfAtom(Atom value)
{
    switch (atomKind(value)) {
    case kObjectType:
        return isNull(value) ? 4 : double(atomPtr<ScriptObject>(value)->bytesUsed());
    case kStringType:
        return isNull(value) ? 4 : double(atomPtr<String>(value)->bytesUsed());
    case kNamespaceType:
        return isNull(value) ? 4 : double(uint64_t(atomPtr<Namespace>(value)->bytesUsed()));
    case kDoubleType:
        return 8;
    default:
        return 4;
    }
}

// --- The package natives ---

namespace playerglobal::natives {

void clearSamples(ScriptObject* global)
{
    SamplerScript::clearSamples(global);
}

void startSampling(ScriptObject* global)
{
    SamplerScript::startSampling(global);
}

void stopSampling(ScriptObject* global)
{
    SamplerScript::stopSampling(global);
}

void pauseSampling(ScriptObject* global)
{
    SamplerScript::pauseSampling(global);
}

void sampleInternalAllocs(ScriptObject* global, bool b)
{
    SamplerScript::sampleInternalAllocs(global, b);
}

void _setSamplerCallback(ScriptObject* global, FunctionObject* f)
{
    SamplerScript::setSamplerCallback(global, f);
}

double getSize(ScriptObject* global, Atom o)
{
    return SamplerScript::getSize(global, o);
}

Atom getMemberNames(ScriptObject* global, Atom o, bool instanceNames)
{
    return SamplerScript::getMemberNames(global, o, instanceNames);
}

Atom getSamples(ScriptObject* global)
{
    return SamplerScript::getSamples(global);
}

double getSampleCount(ScriptObject* global)
{
    return SamplerScript::getSampleCount(global);
}

double _getInvocationCount(ScriptObject* global, Atom obj, QNameObject* qname, std::uint32_t type)
{
    return SamplerScript::getInvocationCount(global, obj, qname, type);
}

bool isGetterSetter(ScriptObject* global, Atom obj, QNameObject* qname)
{
    return SamplerScript::isGetterSetter(global, obj, qname);
}

ScriptObject* getLexicalScopes(ScriptObject* global, FunctionObject* f)
{
    return SamplerScript::getLexicalScopes(global, f);
}

Atom getSavedThis(ScriptObject* global, FunctionObject* f)
{
    return SamplerScript::getSavedThis(global, f);
}

String* getMasterString(ScriptObject* global, String* s)
{
    return SamplerScript::getMasterString(global, s);
}

} // namespace playerglobal::natives

} // namespace ovrik
