#include "vm/core/Sampler.h"

#include "vm/core/AvmCore.h"
#include "vm/core/CallStackEntry.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/IntervalTimer.h"
#include "vm/core/MethodFrame.h"

#include "memory/GC.h"
#include "memory/SizeClassMalloc.h"
#include "memory/SystemAlloc.h"
#include "platform/Assert.h"
#include "platform/Clock.h"

#include <cstring>

namespace ovrik {

namespace {

// A record's parts, as they lie in the buffer.
struct Header {
    uint64_t time;
    uint32_t tag;
    uint32_t frameCount;
};

struct AllocationTail {
    uint64_t id;
    uintptr_t object;
    uintptr_t type;
    uint64_t size;
};

struct DeletionTail {
    uint64_t id;
    uint64_t size;
};

static_assert(sizeof(Header) % 8 == 0 && sizeof(Sampler::StackElement) % 8 == 0);
static_assert(sizeof(AllocationTail) % 8 == 0 && sizeof(DeletionTail) % 8 == 0);

// The most a record takes besides its stack elements.
constexpr size_t kLargestRecordBase = sizeof(Header) + sizeof(AllocationTail);

constexpr uint64_t kMicrosecondsPerSample = 1000;

uint64_t now()
{
    return platform::monotonicMicroseconds();
}

template <class T>
T readAt(const uint8_t*& position)
{
    T value;
    std::memcpy(&value, position, sizeof value);
    position += sizeof value;
    return value;
}

bool isAllocationTag(uint32_t tag)
{
    return tag == Sampler::kPendingAllocation || tag == Sampler::kAllocation;
}

// Whether an allocation record's object word still names a live object: a pending
// record's does; a completed one's while its collected object is not yet finalized.
bool objectLives(uintptr_t object, uintptr_t type)
{
    return (type & 7) == Sampler::kPendingType || Gelmo::GC::isFinalized(reinterpret_cast<const void*>(object));
}

} // namespace

void Sampler::BufferFree::operator()(uint8_t* buffer) const
{
    Gelmo::systemFree(buffer);
}

Sampler::Sampler(AvmCore* core, size_t bufferBytes)
    : GCRoot(core->gc(), this, sizeof(Sampler))
    , m_core(core)
    , m_fakeFunctionNames(core->gc(), Gelmo::ListBase::kFirstCapacity)
    , m_firstBufferBytes(bufferBytes)
{
    if (Gelmo::SizeClassMalloc* classes = Gelmo::SizeClassMalloc::global())
        classes->reportToSampler();
    core->gc()->setSampler(this);
}

Sampler::~Sampler()
{
    if (m_enabled)
        stopSampling();
    if (gc()->sampler() == this)
        gc()->setSampler(nullptr);
}

// --- States ------------------------------------------------------------------------

void Sampler::startSampling()
{
    if (!m_enabled || m_sampling)
        return;
    if (!m_write) {
        size_t bytes = m_firstBufferBytes;
        uint8_t* buffer = nullptr;
        for (;;) {
            buffer = static_cast<uint8_t*>(Gelmo::systemAlloc(bytes, Gelmo::AllocFlags::CanFail));
            if (buffer || bytes / 2 < kSmallestBufferBytes)
                break;
            bytes /= 2;
        }
        if (!buffer) {
            m_enabled = false;
            return;
        }
        m_buffer.reset(buffer);
        m_bufferSize = bytes;
        m_write = buffer;
    }
    m_sampling = true;
    m_lastSampleTime = now();
    if (!m_timer)
        m_timer = startIntervalTimer(kIntervalMilliseconds, &m_takeSample);
}

void Sampler::stopSampling()
{
    if (!m_enabled)
        return;
    m_buffer.reset();
    m_bufferSize = 0;
    m_timer.reset();
    m_sampling = false;
    m_sampleCount = 0;
    m_lastSampleTime = 0;
    m_write = nullptr;
    m_lastAllocation = nullptr;
    // The records these pointed into are gone with the buffer.
    m_objectRecords.reset();
    ++m_bufferVersion;
}

void Sampler::clearSamples()
{
    m_write = m_buffer.get();
    m_lastAllocation = nullptr;
    m_objectRecords.reset();
    m_sampleCount = 0;
    m_lastSampleTime = 0;
    ++m_bufferVersion;
}

void Sampler::pauseSampling()
{
    if (m_enabled && m_sampling)
        m_sampling = false;
}

void Sampler::setCallback(const void*) {}

void Sampler::addFakeFunctionName(const char* name)
{
    if (!m_enabled)
        return;
    String* label = m_core->internConstantString(name);
    for (uint32_t i = 0; i < m_fakeFunctionNames.length(); ++i) {
        if (m_fakeFunctionNames.get(i) == label)
            return;
    }
    m_fakeFunctionNames.add(label);
}

// --- Records -----------------------------------------------------------------------

uint32_t Sampler::currentDepth() const
{
    const CallStackEntry* top = m_core->callStackTop();
    return top && top->depth() > 0 ? uint32_t(top->depth()) : 0;
}

bool Sampler::ensureSpace()
{
    if (!m_buffer)
        return false;
    const size_t needed = kLargestRecordBase + sizeof(StackElement) * size_t(currentDepth());
    if (size_t(m_buffer.get() + m_bufferSize - m_write) >= needed)
        return true;
    stopSampling();
    return false;
}

template <class T>
void Sampler::write(const T& value)
{
    std::memcpy(m_write, &value, sizeof value);
    m_write += sizeof value;
}

void Sampler::writeStack()
{
    const uint32_t depth = currentDepth();
    uint32_t written = 0;
    for (const CallStackEntry* entry = m_core->callStackTop(); entry && written < depth; entry = entry->outer()) {
        StackElement element{};
        element.line = uintptr_t(uint32_t(entry->line()));
        if (entry->identifier() != 0) {
            element.method = 1;
            element.labelOrIdentifier = uintptr_t(entry->identifier());
        } else {
            element.method = reinterpret_cast<uintptr_t>(entry->method());
            element.labelOrIdentifier = reinterpret_cast<uintptr_t>(entry->label());
            element.fileName = reinterpret_cast<uintptr_t>(entry->fileName());
        }
        write(element);
        ++written;
    }
    // The header counted the depth; a shorter chain leaves empty elements.
    for (; written < depth; ++written)
        write(StackElement{});
}

void Sampler::takeSample(uint32_t tag, uint64_t time)
{
    write(Header{time ? time : now(), tag, currentDepth()});
    writeStack();
}

void Sampler::checkSample()
{
    if (!m_sampling)
        return;
    const uint64_t time = now();
    if (sampleRequested() && m_core->callStackTop()) {
        const uint64_t elapsed = m_lastSampleTime ? (time - m_lastSampleTime) / kMicrosecondsPerSample : 0;
        const uint64_t earlier = elapsed >= 2 ? elapsed - 1 : 0;
        // One sample per elapsed millisecond, the last one stamped now.
        for (uint64_t i = earlier + 1; i-- > 0;) {
            if (!ensureSpace())
                break;
            takeSample(kStackSample, time - i * kMicrosecondsPerSample);
            ++m_sampleCount;
        }
    }
    m_takeSample.store(0, std::memory_order_relaxed);
    // The clock moves on a grid of whole milliseconds from where sampling started.
    m_lastSampleTime = time - (time - m_lastSampleTime) % kMicrosecondsPerSample;
}

void Sampler::tick(AvmCore* core)
{
    if (Sampler* sampler = core->sampler()) [[unlikely]] {
        if (sampler->sampleRequested())
            sampler->checkSample();
    }
}

String* Sampler::internFrameName(const char* name)
{
    String* label = m_core->internStringUTF8(name);
    if (label && sampleRequested())
        checkSample();
    return label;
}

uint64_t Sampler::recordAllocation(const void* item, size_t size, bool, bool force)
{
    if (!m_sampling || (!force && !m_sampleInternalAllocs) || !ensureSpace())
        return 0;
    m_lastAllocation = m_write;
    takeSample(kPendingAllocation, 0);
    const uint64_t id = m_nextAllocationId++;
    m_objectIds.put(item, uint32_t(id));
    write(AllocationTail{id, reinterpret_cast<uintptr_t>(item), kPendingType, uint64_t(size)});
    ++m_sampleCount;
    return id;
}

void Sampler::recordDeallocation(const void* item, size_t size)
{
    const std::optional<uintptr_t> id = m_objectIds.get(item);
    if (id && ensureSpace()) {
        write(Header{now(), kDeletion, 0});
        write(DeletionTail{uint64_t(*id), uint64_t(size)});
        ++m_sampleCount;
    }
    if (m_buffer) {
        if (const std::optional<uintptr_t> objectWord = m_objectRecords.get(item)) {
            const uintptr_t none = 0;
            std::memcpy(reinterpret_cast<void*>(*objectWord), &none, sizeof none);
            m_objectRecords.remove(item);
        }
    }
    if (id)
        m_objectIds.remove(item);
}

uint64_t Sampler::completeObjectSample(const void* object, uintptr_t typeValue)
{
    if (!m_sampling)
        return 0;
    if (!m_sampleInternalAllocs) {
        m_sampleInternalAllocs = true;
        const uint64_t id = recordAllocation(object, 0, true, false);
        m_sampleInternalAllocs = false;
        if (id == 0)
            return 0;
    }
    if (!m_lastAllocation)
        return 0;

    const uint8_t* read = m_lastAllocation;
    const Header pending = readAt<Header>(read);
    TARMO_ASSERT(isAllocationTag(pending.tag));
    read += sizeof(StackElement) * size_t(pending.frameCount);
    const AllocationTail tail = readAt<AllocationTail>(read);
    const uintptr_t objectWord = tail.object && objectLives(tail.object, tail.type) ? tail.object : 0;

    // The record is rewritten in place and must keep its length: a construction whose
    // stack is not the allocation's keeps the stack the allocation recorded.
    uint8_t* const resume = m_write;
    m_write = m_lastAllocation;
    if (currentDepth() == pending.frameCount) {
        takeSample(kAllocation, 0);
    } else {
        write(Header{now(), kAllocation, pending.frameCount});
        m_write += sizeof(StackElement) * size_t(pending.frameCount);
    }
    write(tail.id);
    if (objectWord)
        m_objectRecords.put(reinterpret_cast<const void*>(objectWord), reinterpret_cast<uintptr_t>(m_write));
    write(objectWord);
    write(typeWord(typeValue));
    write(tail.size);
    m_write = resume;
    return tail.id;
}

uintptr_t Sampler::typeWord(uintptr_t typeValue) const
{
    const uintptr_t tag = typeValue & 7;
    if (tag != 1 && tag != 2)
        return typeValue;
    // A primitive's type is its kind in the toplevel of the innermost code that is not
    // the built-in library's.
    Toplevel* toplevel = nullptr;
    const MethodEnvQueries* queries = m_core->methodEnvQueries();
    for (const MethodFrame* frame = m_core->currentMethodFrame(); frame; frame = frame->previous()) {
        const CodeContext* context = frame->taggedCodeContext();
        if (!context) {
            const MethodEnv* env = frame->env();
            if (!env || !queries || queries->isLibraryCode(env))
                continue;
            context = queries->codeContext(env);
        }
        if (context && context->domainEnv())
            toplevel = context->domainEnv()->toplevel();
        break;
    }
    return reinterpret_cast<uintptr_t>(toplevel) | tag;
}

void Sampler::presweep()
{
    if (!m_buffer)
        return;
    Gelmo::GC* const collector = gc();
    const uint8_t* position = m_buffer.get();
    for (uint32_t i = 0; i < m_sampleCount && position < m_write; ++i) {
        Sample sample;
        readSample(position, sample);
        if (sample.tag != kAllocation || sample.type < 8)
            continue;
        const void* type = reinterpret_cast<const void*>(sample.type & ~uintptr_t(7));
        if (collector->ownsPage(type) && !Gelmo::GC::isMarked(type))
            collector->mark(type);
    }
    if (collector->markStackOverflowed())
        stopSampling();
}

void Sampler::readSample(const uint8_t*& position, Sample& sample)
{
    sample = Sample{};
    const Header header = readAt<Header>(position);
    sample.time = header.time;
    sample.tag = header.tag;
    if (header.tag == kDeletion) {
        const DeletionTail tail = readAt<DeletionTail>(position);
        sample.id = tail.id;
        sample.size = tail.size;
        return;
    }
    sample.frameCount = header.frameCount;
    sample.stack = reinterpret_cast<const StackElement*>(position);
    position += sizeof(StackElement) * size_t(header.frameCount);
    if (!isAllocationTag(header.tag))
        return;
    const AllocationTail tail = readAt<AllocationTail>(position);
    sample.id = tail.id;
    sample.type = tail.type;
    sample.size = tail.size;
    if (tail.object && objectLives(tail.object, tail.type))
        sample.object = reinterpret_cast<const void*>(tail.object);
}

} // namespace ovrik
