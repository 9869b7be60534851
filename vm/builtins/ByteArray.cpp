#include "vm/builtins/ByteArray.h"
#include "vm/builtins/StreamSettings.h"

#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"
#include "platform/Assert.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace ovrik {

namespace {

// Stands for the owner of adopted bytes when the caller names none.
constexpr char kUnnamedOwner = 0;

// The bytes inflate writes into before they are appended.
constexpr uint32_t kInflatePass = 8192;

constexpr uint8_t kUtf8Bom[] = {0xEF, 0xBB, 0xBF};

// A zlib stream for one call, ended when it goes.
class ZStream {
public:
    // Raw deflate streams have no header or checksum: negative window bits.
    static int windowBits(ByteArray::Algorithm algorithm) { return algorithm == ByteArray::Algorithm::Zlib ? 15 : -15; }

    static ZStream deflater(ByteArray::Algorithm algorithm)
    {
        ZStream z(true);
        z.m_ready = deflateInit2(&z.m_stream, 9, Z_DEFLATED, windowBits(algorithm), 8, Z_DEFAULT_STRATEGY) == Z_OK;
        return z;
    }
    static ZStream inflater(ByteArray::Algorithm algorithm)
    {
        ZStream z(false);
        z.m_ready = inflateInit2(&z.m_stream, windowBits(algorithm)) == Z_OK;
        return z;
    }
    ZStream(ZStream&& other) noexcept
        : m_stream(other.m_stream)
        , m_deflating(other.m_deflating)
        , m_ready(other.m_ready)
    {
        other.m_ready = false;
    }
    ZStream& operator=(ZStream&&) = delete;
    ~ZStream()
    {
        if (!m_ready)
            return;
        if (m_deflating)
            deflateEnd(&m_stream);
        else
            inflateEnd(&m_stream);
    }

    // Whether zlib set the stream up (it fails only for want of memory).
    bool ready() const { return m_ready; }
    z_stream& stream() { return m_stream; }

private:
    explicit ZStream(bool deflating)
        : m_deflating(deflating)
    {
    }

    z_stream m_stream{};
    bool m_deflating;
    bool m_ready = false;
};

struct SystemFree {
    void operator()(uint8_t* block) const { Gelmo::systemFree(block); }
};

// A String's text cannot pass 2^31 - 1 units; longer text is the collector's
// too-large abort, as for every String.
int32_t textLength(uint64_t bytes)
{
    if (bytes > uint64_t(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    return int32_t(bytes);
}

} // namespace

// What the array held before a compression replaced it, put back when the operation
// does not complete.
class ByteArray::Restorer {
public:
    Restorer(ByteArray& array, const Contents& contents)
        : m_array(array)
        , m_contents(contents)
    {
    }
    ~Restorer()
    {
        if (m_armed)
            m_array.restoreContents(m_contents);
    }
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;

    void restoreNow()
    {
        m_armed = false;
        m_array.restoreContents(m_contents);
    }
    // The operation completed: the old contents are the caller's to free.
    void dismiss() { m_armed = false; }

private:
    ByteArray& m_array;
    const Contents m_contents;
    bool m_armed = true;
};

// --- ByteArray ---

ByteArray::ByteArray(Toplevel* toplevel)
    : m_toplevel(toplevel)
    , m_gc(toplevel->core()->gc())
    , m_subscribers(m_gc)
{
}

ByteArray::~ByteArray()
{
    m_subscribers.clear();
    m_subscriberOffsets.clear();
    releaseContents();
}

void ByteArray::releaseContents()
{
    if (!m_copyOnWriteOwner && m_array)
        freeOwnBuffer(m_array, m_capacity);
    setBuffer(nullptr, 0, nullptr);
    m_length = 0;
    m_position = 0;
    releaseSharedBuffer();
}

void ByteArray::releaseSharedBuffer()
{
    if (void* const owner = std::exchange(m_sharedOwner, nullptr))
        std::exchange(m_sharedRelease, nullptr)(owner);
}

uint64_t ByteArray::grownCapacity(uint32_t capacity, uint64_t request)
{
    TARMO_ASSERT(request < kMaxBufferRequest);
    const uint64_t doubled = uint64_t(capacity) * 2;
    const uint64_t size = std::max<uint64_t>(doubled < request ? request : doubled, kMinimumCapacity);
    // Doubling a buffer of more than 2 GB would pass 32 bits; the largest buffer allowed
    // still holds every request that is.
    return std::min(size, kMaxBufferRequest - 1);
}

void ByteArray::setBuffer(uint8_t* array, uint32_t capacity, const void* owner)
{
    TARMO_ASSERT(owner || capacity < kMaxBufferRequest);
    m_array = array;
    m_capacity = capacity;
    m_copyOnWriteOwner = owner;
    m_writeLimit = owner ? 0 : capacity + 1;
}

void ByteArray::growBuffer(uint64_t request)
{
    if (request >= kMaxBufferRequest)
        throwMemoryError();
    if (m_capacity >= request && !m_copyOnWriteOwner)
        return;
    const uint64_t size = grownCapacity(m_capacity, request);
    auto* block = static_cast<uint8_t*>(Gelmo::systemAlloc(size, Gelmo::AllocFlags::Zero | Gelmo::AllocFlags::CanFail));
    if (!block)
        throwMemoryError();
    if (m_length > 0)
        std::memcpy(block, m_array, m_length);
    setBuffer(block, uint32_t(size), nullptr);
    // Charging may collect: the array is consistent by now.
    m_gc->addExternalMemory(size);
}

void ByteArray::finishBufferChange(const Before& before)
{
    if (m_array != before.array || m_length != before.length)
        tellSubscribers();
    if (before.ownedCapacity > 0 && before.array != m_array)
        freeOwnBuffer(before.array, before.ownedCapacity);
    if (before.shared && !viewsSharedBuffer())
        releaseSharedBuffer();
}

void ByteArray::freeOwnBuffer(uint8_t* array, uint32_t capacity)
{
    Gelmo::systemFree(array);
    m_gc->removeExternalMemory(capacity);
}

void ByteArray::writeMoving(const void* source, uint32_t count)
{
    const Before old = before();
    const uint64_t end = uint64_t(m_position) + count;
    growBuffer(end);
    // `source` may lie in the old buffer, which lives until the completion.
    if (count > 0)
        std::memmove(m_array + m_position, source, count);
    m_position = uint32_t(end);
    m_length = std::max(m_length, m_position);
    finishBufferChange(old);
}

template <class U>
void ByteArray::writeMovingOrdered(U bytes)
{
    writeMoving(&bytes, sizeof bytes);
}

template void ByteArray::writeMovingOrdered(uint8_t);
template void ByteArray::writeMovingOrdered(uint16_t);
template void ByteArray::writeMovingOrdered(uint32_t);
template void ByteArray::writeMovingOrdered(uint64_t);

String* ByteArray::readUTF()
{
    checkAvailable(2);
    uint16_t prefix;
    std::memcpy(&prefix, m_array + m_position, sizeof prefix);
    checkAvailable(2 + uint32_t(ordered(prefix)));
    return DataInput::readUTF();
}

void ByteArray::setLength(uint32_t length)
{
    if (length < kMinimumSize && hasSubscribers())
        throwSubscribedRangeError();
    const Before old = before();
    if (m_capacity < length)
        growBuffer(length);
    m_length = length;
    m_position = std::min(m_position, length);
    finishBufferChange(old);
}

void ByteArray::ensureCapacity(uint32_t capacity)
{
    const Before old = before();
    growBuffer(capacity);
    finishBufferChange(old);
}

uint8_t* ByteArray::getWritableBuffer()
{
    if (m_copyOnWriteOwner) {
        const Before old = before();
        growBuffer(m_length);
        finishBufferChange(old);
    }
    return m_array;
}

void ByteArray::attachExternalBuffer(const void* owner, uint8_t* bytes, uint32_t count)
{
    if (hasSubscribers())
        throwSubscribedRangeError();
    if (!m_copyOnWriteOwner && m_array)
        freeOwnBuffer(m_array, m_capacity);
    setBuffer(bytes, count, owner ? owner : &kUnnamedOwner);
    m_length = count;
    releaseSharedBuffer();
}

void ByteArray::attachSharedBuffer(void* owner, SharedBufferRelease release, const uint8_t* bytes, uint32_t count)
{
    TARMO_ASSERT(owner && release);
    if (hasSubscribers()) {
        release(owner);
        throwSubscribedRangeError();
    }
    if (!m_copyOnWriteOwner && m_array)
        freeOwnBuffer(m_array, m_capacity);
    // Never written through: the first change copies the bytes.
    setBuffer(const_cast<uint8_t*>(bytes), count, owner);
    m_length = count;
    releaseSharedBuffer();
    m_sharedOwner = owner;
    m_sharedRelease = release;
}

void ByteArray::clear()
{
    if (hasSubscribers())
        throwSubscribedRangeError();
    releaseContents();
}

ByteArray::Contents ByteArray::takeContents()
{
    const Contents contents{m_array, m_copyOnWriteOwner, m_capacity, m_length, m_position};
    setBuffer(nullptr, 0, nullptr);
    m_length = 0;
    m_position = 0;
    return contents;
}

void ByteArray::dropTakenContents(const Contents& contents)
{
    if (!contents.owner && contents.array)
        freeOwnBuffer(contents.array, contents.capacity);
    else if (contents.owner && contents.owner == m_sharedOwner)
        releaseSharedBuffer();
}

void ByteArray::restoreContents(const Contents& contents)
{
    // The subscribers hear of the old buffer before the replacement goes.
    const Before replacement = before();
    setBuffer(contents.array, contents.capacity, contents.owner);
    m_length = contents.length;
    m_position = contents.position;
    finishBufferChange(replacement);
}

// --- Compression ---

void ByteArray::compress(Algorithm algorithm)
{
    if (m_length == 0)
        return;
    const Contents old = takeContents();
    Restorer restorer(*this, old);
    const Before empty = before();
    ZStream z = ZStream::deflater(algorithm);
    if (!z.ready())
        throwMemoryError();
    z_stream& stream = z.stream();
    growBuffer(deflateBound(&stream, old.length));
    stream.next_in = old.array;
    stream.avail_in = old.length;
    stream.next_out = m_array;
    stream.avail_out = m_capacity;
    // The bound holds the whole output, so one call with the finishing flush ends the
    // stream; zlib answers anything else only when it has no memory.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throwMemoryError();
    m_length = uint32_t(stream.total_out);
    m_position = m_length;
    restorer.dismiss();
    finishBufferChange(empty);
    dropTakenContents(old);
}

void ByteArray::uncompress(Algorithm algorithm)
{
    if (m_length == 0)
        return;
    const Contents old = takeContents();
    Restorer restorer(*this, old);
    const Before empty = before();
    growBuffer(std::max(old.capacity, kMinimumCapacity));
    finishBufferChange(empty);
    // Without the plain allocator's CanFail: a failure asks the heap to release memory
    // once, then aborts the heap.
    const std::unique_ptr<uint8_t, SystemFree> pass(static_cast<uint8_t*>(Gelmo::systemAlloc(kInflatePass)));
    ZStream z = ZStream::inflater(algorithm);
    if (!z.ready())
        throwMemoryError();
    z_stream& stream = z.stream();
    stream.next_in = old.array;
    stream.avail_in = old.length;
    int answer = Z_OK;
    do {
        stream.next_out = pass.get();
        stream.avail_out = kInflatePass;
        answer = inflate(&stream, Z_NO_FLUSH);
        write(pass.get(), kInflatePass - stream.avail_out);
    } while (answer == Z_OK);
    if (answer != Z_STREAM_END) {
        restorer.restoreNow();
        toplevel()->throwIOError(errors::kDecompressionFailed);
    }
    m_position = 0;
    restorer.dismiss();
    dropTakenContents(old);
}

// --- Text ---

String* ByteArray::toString() const
{
    AvmCore* core = m_toplevel->core();
    if (m_length >= 3) {
        if (std::equal(std::begin(kUtf8Bom), std::end(kUtf8Bom), m_array))
            return core->newStringUTF8(reinterpret_cast<const char*>(m_array + 3), textLength(m_length - 3));
        const bool bigEndian = m_array[0] == 0xFE && m_array[1] == 0xFF;
        if (bigEndian || (m_array[0] == 0xFF && m_array[1] == 0xFE)) {
            const int32_t units = textLength((m_length - 2) / 2);
            const uint8_t* text = m_array + 2;
            // Adopted bytes may start at an odd address; 16-bit units are read aligned.
            if (reinterpret_cast<uintptr_t>(text) % alignof(char16_t) == 0)
                return core->newStringUTF16WithOrder(!bigEndian, reinterpret_cast<const char16_t*>(text), units);
            std::u16string aligned(size_t(units), u'\0');
            std::memcpy(aligned.data(), text, size_t(units) * 2);
            return core->newStringUTF16WithOrder(!bigEndian, aligned.data(), units);
        }
    }
    if (String* native = m_toplevel->stringFromNativeText(m_array, m_length))
        return native;
    return core->newStringUTF8(reinterpret_cast<const char*>(m_array), textLength(m_length));
}

// --- Domain memory ---

bool ByteArray::addSubscriber(GlobalMemorySubscriber* subscriber)
{
    if (m_length < kMinimumSize)
        return false;
    removeSubscriber(subscriber);
    void* object = m_gc->findObjectStart(subscriber);
    TARMO_ASSERT(object && "a subscriber of domain memory is a collected object");
    m_subscribers.add(object);
    m_subscriberOffsets.add(uint32_t(reinterpret_cast<uintptr_t>(subscriber) - reinterpret_cast<uintptr_t>(object)));
    subscriber->setGlobalMemory(m_array, m_length);
    return true;
}

bool ByteArray::removeSubscriber(GlobalMemorySubscriber* subscriber)
{
    for (uint32_t i = 0; i < m_subscribers.length(); ++i) {
        if (subscriberAt(i) == subscriber) {
            removeSubscriberAt(i);
            return true;
        }
    }
    return false;
}

GlobalMemorySubscriber* ByteArray::subscriberAt(uint32_t index) const
{
    auto* object = static_cast<uint8_t*>(m_subscribers.get(index));
    return object ? reinterpret_cast<GlobalMemorySubscriber*>(object + m_subscriberOffsets.get(index)) : nullptr;
}

void ByteArray::removeSubscriberAt(uint32_t index)
{
    m_subscribers.removeAt(index);
    m_subscriberOffsets.removeAt(index);
}

bool ByteArray::hasSubscribers()
{
    for (uint32_t i = 0; i < m_subscribers.length();) {
        if (subscriberAt(i))
            return true;
        removeSubscriberAt(i);
    }
    return false;
}

void ByteArray::tellSubscribers()
{
    for (uint32_t i = 0; i < m_subscribers.length();) {
        GlobalMemorySubscriber* subscriber = subscriberAt(i);
        if (!subscriber) {
            removeSubscriberAt(i);
            continue;
        }
        subscriber->setGlobalMemory(m_array, m_length);
        ++i;
    }
}

void ByteArray::throwSubscribedRangeError() const
{
    m_toplevel->throwRangeError(errors::kInvalidRange);
}

// --- ByteArrayObject ---

ByteArrayObject::ByteArrayObject(VTable* ivtable, ScriptObject* prototype)
    : ScriptObject(ivtable, prototype)
    , m_byteArray(ivtable->toplevel())
{
}

uint64_t ByteArrayObject::bytesUsed() const
{
    return ScriptObject::bytesUsed() + m_byteArray.ownedCapacity();
}

GlobalMemoryProvider* ByteArrayObject::getGlobalMemoryProvider() const
{
    return const_cast<ByteArray*>(&m_byteArray);
}

bool ByteArrayObject::toIndex(Atom name, uint32_t& index)
{
    if (isInteger(name)) {
        const int32_t value = atomGetInt(name);
        if (value < 0)
            return false;
        index = uint32_t(value);
        return true;
    }
    return isString(name) && atomPtr<String>(name)->parseArrayIndex(index);
}

Atom ByteArrayObject::getAtomProperty(Atom name) const
{
    uint32_t index = 0;
    if (toIndex(name, index))
        return getUintProperty(index);
    return ScriptObject::getAtomProperty(name);
}

void ByteArrayObject::setAtomProperty(Atom name, Atom value)
{
    uint32_t index = 0;
    if (toIndex(name, index)) {
        setUintProperty(index, value);
        return;
    }
    ScriptObject::setAtomProperty(name, value);
}

bool ByteArrayObject::hasAtomProperty(Atom name) const
{
    uint32_t index = 0;
    const bool isIndex = toIndex(name, index);
    const CompatibilityFlags* flags = core()->currentCompatibilityFlags();
    if (flags && flags->isSet(CompatibilityFlag::ByteArrayPropertyTest))
        return isIndex ? index < m_byteArray.length() : ScriptObject::hasAtomProperty(name);
    return ScriptObject::hasAtomProperty(name) || getAtomProperty(name) != undefinedAtom;
}

bool ByteArrayObject::hasMultinameProperty(const Multiname* name) const
{
    String* local = name->getName();
    if (name->isAttr() || !local)
        return false;
    bool isPublic = name->namespaceCount() == 0;
    for (uint32_t i = 0; i < name->namespaceCount() && !isPublic; ++i) {
        const Namespace* ns = name->namespaceAt(i);
        isPublic = ns && ns->isPublic();
    }
    if (!isPublic)
        return false;
    uint32_t index = 0;
    if (local->parseArrayIndex(index) || traits()->isDynamic())
        return hasAtomProperty(stringAtom(local));
    return false;
}

Atom ByteArrayObject::getUintProperty(uint32_t index) const
{
    if (index >= m_byteArray.length())
        return undefinedAtom;
    return makeIntAtom(int32_t(m_byteArray.buffer()[index]));
}

void ByteArrayObject::setUintProperty(uint32_t index, Atom value)
{
    // The conversion may run script code that changes the array: the length is read
    // after it.
    const int32_t byte = AvmCore::toInt32(value);
    if (index >= m_byteArray.length()) {
        const uint64_t length = uint64_t(index) + 1;
        if (length >= ByteArray::kMaxBufferRequest)
            m_byteArray.throwMemoryError();
        m_byteArray.setLength(uint32_t(length));
    }
    m_byteArray.getWritableBuffer()[index] = uint8_t(byte);
}

// --- Natives ---

void ByteArrayObject::readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    m_byteArray.readBytes(bytes->m_byteArray, offset, length == 0 ? m_byteArray.available() : length);
}

void ByteArrayObject::writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length)
{
    if (!bytes)
        toplevel()->throwNullArgumentError("bytes");
    const ByteArray& source = bytes->m_byteArray;
    if (length == 0) {
        // Unclamped, so that an offset past the end wraps to a count no source holds.
        length = source.length() - offset;
        if (length == 0)
            length = source.length() - std::min(offset, source.length());
    }
    m_byteArray.writeBytes(source, offset, length);
}

void ByteArrayObject::writeMultiByte(String* value, String* charSet)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    m_byteArray.writeMultiByte(value, charSet);
}

void ByteArrayObject::writeUTF(String* value)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    m_byteArray.writeUTF(value);
}

void ByteArrayObject::writeUTFBytes(String* value)
{
    if (!value)
        toplevel()->throwNullArgumentError("value");
    m_byteArray.writeUTFBytes(value);
}

String* ByteArrayObject::readMultiByte(uint32_t length, String* charSet)
{
    if (!charSet)
        toplevel()->throwNullArgumentError("charSet");
    return m_byteArray.readMultiByte(length, charSet);
}

ByteArray::Algorithm ByteArrayObject::algorithmNamed(String* name) const
{
    if (!name)
        toplevel()->throwNullArgumentError("algorithm");
    if (name->equalsLatin1("zlib"))
        return ByteArray::Algorithm::Zlib;
    if (name->equalsLatin1("deflate"))
        return ByteArray::Algorithm::Deflate;
    toplevel()->throwIOError(errors::kDecompressionFailed);
}

void ByteArrayObject::_compress(String* algorithm)
{
    m_byteArray.compress(algorithmNamed(algorithm));
}

void ByteArrayObject::_uncompress(String* algorithm)
{
    m_byteArray.uncompress(algorithmNamed(algorithm));
}

void ByteArrayObject::set_objectEncoding(uint32_t version)
{
    m_byteArray.setObjectEncoding(checkedObjectEncoding(toplevel(), version));
}

String* ByteArrayObject::get_endian() const
{
    return endianName(core(), m_byteArray.endian());
}

void ByteArrayObject::set_endian(String* type)
{
    m_byteArray.setEndian(endianFromName(toplevel(), type, "endian"));
}

// --- ByteArrayClass ---

ByteArrayClass::ByteArrayClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    newPlainObject();
    m_slots._defaultObjectEncoding = DataIOBase::kAmf3;
}

ScriptObject* ByteArrayClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* object = new (gc(), ivtable) ByteArrayObject(ivtable, prototype);
    object->byteArray().setObjectEncoding(m_slots._defaultObjectEncoding);
    toplevel()->byteArrayCreated(object);
    return object;
}

ByteArrayObject* ByteArrayClass::constructByteArray()
{
    Atom argv[] = {nullObjectAtom};
    return static_cast<ByteArrayObject*>(atomPtr<ScriptObject>(construct(0, argv)));
}

} // namespace ovrik
