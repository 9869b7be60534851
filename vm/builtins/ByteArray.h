// ByteArray: the growable byte buffer behind vello.utils.ByteArray, and the byte stream
// the player's natives hand bytes to ActionScript in.
//
// `ByteArray` keeps its bytes outside the collected heap (the plain allocator), charged
// to the collector as external memory so that large arrays still drive collections. Its
// capacity at least doubles when it grows (4,096 bytes at least) and never shrinks; a
// request of 4,294,959,104 bytes (2^32 - 8,192) or more is MemoryError 1000, and every
// sum of a position or offset and a count is taken in 64 bits before that test. It can
// adopt another object's bytes without copying; the first change then copies them. Bytes
// another layer counts (a movie's buffer) are viewed while the array holds one count of
// them, given back through the release hook that layer passes once the array no longer
// uses them.
//
// It is the data stream of DataIO.h over its buffer (`read`, `write`; any position is
// allowed, also beyond the length), and a provider of domain memory: the domain
// environments subscribed to it (held weakly) are told each new (buffer, length) before
// the old buffer is freed, and a subscribed array is never cleared or shortened below
// 1,024 bytes (RangeError 1506). An operation that may move the buffer or change the
// length takes `before()` first and ends in `finishBufferChange`, which tells the
// subscribers and only then frees the old buffer.
//
// `ByteArrayObject` is the ActionScript object that embeds one, with the indexed access
// to its bytes; `ByteArrayClass` is the class object.
#pragma once

#include "vm/builtins/DataIO.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/GlobalMemoryProvider.h"
#include "vm/core/ScriptObject.h"

#include "memory/List.h"
#include "platform/Assert.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>
#include <cstring>

namespace ovrik {

class ByteArrayObject;
class Multiname;
class String;
class Toplevel;

// Gives back one count of a buffer that a higher layer shares with byte arrays
// (`ByteArray::attachSharedBuffer`); that layer passes its own, as only it knows how its
// buffers are counted.
using SharedBufferRelease = void (*)(void* owner);

class ByteArray final : public GlobalMemoryProvider,
                        public DataInput,
                        public DataOutput,
                        public TypedReads<ByteArray>,
                        public TypedWrites<ByteArray> {
public:
    // The fixed-size reads and writes over this class's own `read` and `write`.
    using TypedReads<ByteArray>::readBoolean;
    using TypedReads<ByteArray>::readByte;
    using TypedReads<ByteArray>::readUnsignedByte;
    using TypedReads<ByteArray>::readShort;
    using TypedReads<ByteArray>::readUnsignedShort;
    using TypedReads<ByteArray>::readInt;
    using TypedReads<ByteArray>::readUnsignedInt;
    using TypedReads<ByteArray>::readFloat;
    using TypedReads<ByteArray>::readDouble;
    using TypedWrites<ByteArray>::writeBoolean;
    using TypedWrites<ByteArray>::writeByte;
    using TypedWrites<ByteArray>::writeShort;
    using TypedWrites<ByteArray>::writeInt;
    using TypedWrites<ByteArray>::writeUnsignedInt;
    using TypedWrites<ByteArray>::writeFloat;
    using TypedWrites<ByteArray>::writeDouble;

    // The smallest request refused, 2^32 - 8,192: what is left of 32 bits keeps sums of a
    // length and a small count from wrapping.
    static constexpr uint64_t kMaxBufferRequest = 4294959104u;
    // The smallest buffer allocated.
    static constexpr uint32_t kMinimumCapacity = 4096;

    // The stream formats of compression.
    enum class Algorithm {
        Zlib,
        Deflate,
    };

    // An empty array raising its errors through `toplevel`: no buffer, big-endian, AMF3.
    // One outside a collected object must lie where the collector looks (the stack, a
    // root), as its subscriber list is collected memory.
    explicit ByteArray(Toplevel* toplevel);
    // Frees an own buffer; the subscribers are not told.
    ~ByteArray() override;

    ByteArray(const ByteArray&) = delete;
    ByteArray& operator=(const ByteArray&) = delete;

    // --- Domain memory ---

    // False when the array is shorter than 1,024 bytes; otherwise subscribes (once) and
    // tells the subscriber the buffer at once. The subscriber is a collected object.
    bool addSubscriber(GlobalMemorySubscriber* subscriber) override;
    bool removeSubscriber(GlobalMemorySubscriber* subscriber) override;

    // --- The stream ---

    Toplevel* toplevel() const override { return m_toplevel; }
    // The length minus the position, 0 when the position is beyond the length.
    uint32_t available() const override { return m_position < m_length ? m_length - m_position : 0; }
    // EOFError 2030, consuming nothing, when fewer bytes are available. `destination`
    // may lie in this array's own buffer.
    void read(void* destination, uint32_t count) override
    {
        // The fields are read before the test and the copy (which may write anywhere):
        // a loop of reads then loads them once.
        const uint32_t position = m_position;
        const uint32_t length = m_length;
        const uint8_t* array = m_array;
        if (uint64_t(position) + count > length) [[unlikely]]
            throwEOFError();
        if (count > 0)
            std::memmove(destination, array + position, count);
        m_position = position + count;
    }
    // Writes at the position, growing to hold the bytes; the length follows the position
    // past its end. `source` may lie in this array's own buffer.
    void write(const void* source, uint32_t count) override
    {
        const uint32_t position = m_position;
        const uint64_t end = uint64_t(position) + count;
        if (end >= m_writeLimit) [[unlikely]]
            writeMoving(source, count);
        else
            writeInPlace(source, count, position);
        // Stored last on every path, after any call: a loop of writes keeps the position
        // in a register rather than reloading it after each store of bytes (which may
        // alias it).
        m_position = uint32_t(end);
    }
    // `write` of a value's bytes, already in the stream's order; the value stays in a
    // register unless the buffer must grow.
    template <class U>
    void writeOrdered(U bytes)
    {
        const uint32_t position = m_position;
        const uint64_t end = uint64_t(position) + sizeof bytes;
        if (end >= m_writeLimit) [[unlikely]]
            writeMovingOrdered(bytes);
        else
            writeInPlace(&bytes, sizeof bytes, position);
        m_position = uint32_t(end);
    }
    // The length is read before it: a failing read leaves the position where it was.
    String* readUTF();

    // --- The buffer ---

    uint32_t length() const { return m_length; }
    uint32_t position() const { return m_position; }
    // Any position; reads beyond the length find nothing available.
    void setPosition(uint32_t position) { m_position = position; }
    uint32_t capacity() const { return m_capacity; }
    // The capacity when the buffer is the array's own, else 0.
    uint32_t ownedCapacity() const { return m_copyOnWriteOwner ? 0 : m_capacity; }
    // The bytes, null while there is no buffer; not to be written (see getWritableBuffer).
    const uint8_t* buffer() const { return m_array; }
    // The object whose bytes the array uses until its first change; null when the
    // buffer is the array's own.
    const void* copyOnWriteOwner() const { return m_copyOnWriteOwner; }

    // The new length; a position beyond it moves to it. Growing keeps what the buffer
    // holds past the old length (zeros unless earlier contents were cut off). RangeError
    // 1506 below 1,024 bytes while subscribed.
    void setLength(uint32_t length);
    // Capacity for `capacity` bytes.
    void ensureCapacity(uint32_t capacity);
    // The buffer, made the array's own first (a copy of an adopted one).
    uint8_t* getWritableBuffer();
    // Adopts `count` bytes of `owner` (a marker of its own when null) as the buffer and
    // the contents, copied on the first change; an own buffer is freed. RangeError 1506
    // while subscribed.
    void attachExternalBuffer(const void* owner, uint8_t* bytes, uint32_t count);
    // Views `count` bytes of the buffer `owner` counts, as attachExternalBuffer adopts
    // them, and takes over one count of it that the caller holds: the array keeps it while
    // it views the bytes and gives it back through `release` once it copied them, dropped
    // them or died. RangeError 1506 while subscribed, the count given back first.
    void attachSharedBuffer(void* owner, SharedBufferRelease release, const uint8_t* bytes, uint32_t count);
    // The owner of the shared buffer the array holds a count of; null when none.
    const void* sharedBufferOwner() const { return m_sharedOwner; }
    // No buffer, length and position 0. RangeError 1506 while subscribed; subscribers are
    // not told.
    void clear();

    // --- Compression and text ---

    // The contents deflated at level 9 into a zlib or raw stream; the position ends at
    // the end. An empty array stays so.
    void compress(Algorithm algorithm);
    // The contents inflated from a zlib or raw stream, the position at 0; what follows
    // the stream's end is ignored. An empty array stays so. IOError 2058, the contents
    // as they were, when the stream is not complete and valid.
    void uncompress(Algorithm algorithm);
    // The contents as text: UTF-8 after EF BB BF, UTF-16 after FE FF or FF FE (three
    // bytes at least), else the toplevel's native text, else UTF-8.
    String* toString() const;

    // --- For tests ---

    // Subscriber entries, those of collected subscribers included until the next change
    // drops them.
    uint32_t subscriberEntryCount() const { return m_subscribers.length(); }
    // The capacity a buffer of `capacity` bytes grows to for `request` bytes (below
    // kMaxBufferRequest): the request or double the capacity, whichever is larger, at
    // least kMinimumCapacity, and below kMaxBufferRequest.
    static uint64_t grownCapacity(uint32_t capacity, uint64_t request);

private:
    // What the completion of a change compares with: the buffer and length before it,
    // the buffer's capacity when it was the array's own (0 when it was not), and whether
    // it was a shared buffer the array holds a count of.
    struct Before {
        uint8_t* array;
        uint32_t length;
        uint32_t ownedCapacity;
        bool shared;
    };
    // The buffer, owner and counters an operation takes out to replace.
    struct Contents {
        uint8_t* array;
        const void* owner;
        uint32_t capacity;
        uint32_t length;
        uint32_t position;
    };
    class Restorer;

    Before before() const { return {m_array, m_length, ownedCapacity(), viewsSharedBuffer()}; }
    // Tells the subscribers of a new buffer or length, then frees the old own buffer
    // when it is not the current one, or gives back the count of an old shared one.
    void finishBufferChange(const Before& before);
    bool viewsSharedBuffer() const { return m_sharedOwner && m_copyOnWriteOwner == m_sharedOwner; }
    // Gives back the count of the shared buffer, when the array holds one.
    void releaseSharedBuffer();
    // Room for `request` bytes in a buffer of the array's own; the old buffer stays for
    // `finishBufferChange` to free.
    void growBuffer(uint64_t request);
    // `write` when the buffer must grow or be copied first.
    void writeMoving(const void* source, uint32_t count);
    template <class U>
    void writeMovingOrdered(U bytes);
    // `write` within the capacity of an own buffer, at `position` (the current one);
    // leaves the position to the caller.
    void writeInPlace(const void* source, uint32_t count, uint32_t position)
    {
        TARMO_ASSERT(m_writeLimit == (m_copyOnWriteOwner ? 0 : uint64_t(m_capacity) + 1));
        const uint64_t end = uint64_t(position) + count;
        const uint32_t length = m_length;
        if (count > 0)
            std::memmove(m_array + position, source, count);
        if (end > length) {
            m_length = uint32_t(end);
            if (!m_subscribers.isEmpty()) [[unlikely]]
                tellSubscribers();
        }
    }
    // The buffer, its capacity and the object it belongs to (null for the array's own).
    void setBuffer(uint8_t* array, uint32_t capacity, const void* owner);

    // Leaves the array empty and answers what it held.
    Contents takeContents();
    // Puts back what `takeContents` answered, dropping what the array holds now, and
    // tells the subscribers.
    void restoreContents(const Contents& contents);
    // What `takeContents` answered is no longer needed: an own buffer is freed, a shared
    // one's count given back.
    void dropTakenContents(const Contents& contents);
    // Frees `array` of `capacity` bytes, an own buffer, and uncharges it.
    void freeOwnBuffer(uint8_t* array, uint32_t capacity);
    // Frees an own buffer and leaves the array empty, its position 0.
    void releaseContents();

    // Whether a live subscriber remains; drops the entries of collected ones.
    bool hasSubscribers();
    [[noreturn]] void throwSubscribedRangeError() const;
    // Tells every live subscriber the buffer and length; drops the others.
    void tellSubscribers();
    GlobalMemorySubscriber* subscriberAt(uint32_t index) const;
    void removeSubscriberAt(uint32_t index);

    Toplevel* m_toplevel;
    Gelmo::GC* m_gc;
    // Weak references to the collected objects of the subscribers, and where inside each
    // object its subscriber part lies.
    Gelmo::WeakRefList<void> m_subscribers;
    Gelmo::List<uint32_t> m_subscriberOffsets;
    const void* m_copyOnWriteOwner = nullptr;
    // The shared buffer the array holds a count of, and how to give it back. The count is
    // kept while the buffer is the array's (it is then `m_copyOnWriteOwner`) or taken out
    // by an operation that may put it back; it goes as soon as neither holds.
    void* m_sharedOwner = nullptr;
    SharedBufferRelease m_sharedRelease = nullptr;
    uint8_t* m_array = nullptr;
    uint32_t m_capacity = 0;
    // One more than the capacity while the buffer is the array's own (which stays below
    // kMaxBufferRequest), else 0: a write in place ends below it. One unsigned test thus
    // also sends every write to a borrowed buffer, one of no bytes too, to the copy.
    uint32_t m_writeLimit = 1;
    uint32_t m_length = 0;
    uint32_t m_position = 0;
};

// The ActionScript object of a byte array. A property name that is an int atom of 0 or
// more, or a String spelling an array index, names a byte: reading one below the length
// gives it (0 to 255), any other undefined; storing one converts the value with ToInt32
// first, lengthens the array to the index when needed and keeps the low 8 bits. Other
// names are the script object's.
class ByteArrayObject : public ScriptObject {
public:
    ByteArrayObject(VTable* ivtable, ScriptObject* prototype);

    ByteArray& byteArray() { return m_byteArray; }
    const ByteArray& byteArray() const { return m_byteArray; }

    // --- The script-object operations it overrides ---

    // The script object's own size and the bytes of an own buffer.
    uint64_t bytesUsed() const override;
    Atom getAtomProperty(Atom name) const override;
    void setAtomProperty(Atom name, Atom value) override;
    // An index below the length has a byte. Other names: under the calling code's
    // ByteArrayPropertyTest switch, indexes answer that alone and other names as the
    // script object does; without it, what the script object finds or any name whose
    // read is not undefined.
    bool hasAtomProperty(Atom name) const override;
    // Public index names as `hasAtomProperty`; other names only on a dynamic type.
    bool hasMultinameProperty(const Multiname* name) const override;
    Atom getUintProperty(uint32_t index) const override;
    void setUintProperty(uint32_t index, Atom value) override;
    bool hasUintProperty(uint32_t index) const override { return index < m_byteArray.length(); }
    // The embedded byte array.
    GlobalMemoryProvider* getGlobalMemoryProvider() const override;

    // --- Natives ---

    // TypeError 2007 for a null array; a length of 0 reads all that is available.
    void readBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    // TypeError 2007 for a null array. A length of 0 means the source's length minus the
    // offset, computed without clamping (an offset past the end is RangeError 2006), and
    // where that is 0 too, what follows min(offset, length).
    void writeBytes(ByteArrayObject* bytes, uint32_t offset, uint32_t length);
    void writeBoolean(bool value) { m_byteArray.writeBoolean(value); }
    void writeByte(int32_t value) { m_byteArray.writeByte(value); }
    void writeShort(int32_t value) { m_byteArray.writeShort(value); }
    void writeInt(int32_t value) { m_byteArray.writeInt(value); }
    void writeUnsignedInt(uint32_t value) { m_byteArray.writeUnsignedInt(value); }
    void writeFloat(double value) { m_byteArray.writeFloat(value); }
    void writeDouble(double value) { m_byteArray.writeDouble(value); }
    // TypeError 2007 for a null value or character set.
    void writeMultiByte(String* value, String* charSet);
    // TypeError 2007 for a null value.
    void writeUTF(String* value);
    void writeUTFBytes(String* value);
    bool readBoolean() { return m_byteArray.readBoolean(); }
    int32_t readByte() { return m_byteArray.readByte(); }
    uint32_t readUnsignedByte() { return m_byteArray.readUnsignedByte(); }
    int32_t readShort() { return m_byteArray.readShort(); }
    uint32_t readUnsignedShort() { return m_byteArray.readUnsignedShort(); }
    int32_t readInt() { return m_byteArray.readInt(); }
    uint32_t readUnsignedInt() { return m_byteArray.readUnsignedInt(); }
    double readFloat() { return m_byteArray.readFloat(); }
    double readDouble() { return m_byteArray.readDouble(); }
    // TypeError 2007 for a null character set.
    String* readMultiByte(uint32_t length, String* charSet);
    String* readUTF() { return m_byteArray.readUTF(); }
    String* readUTFBytes(uint32_t length) { return m_byteArray.readUTFBytes(length); }
    uint32_t get_length() const { return m_byteArray.length(); }
    void set_length(uint32_t length) { m_byteArray.setLength(length); }
    void writeObject(Atom object) { m_byteArray.writeObject(object); }
    Atom readObject() { return m_byteArray.readObject(); }
    // "zlib" or "deflate"; TypeError 2007 for null, IOError 2058 for another name.
    void _compress(String* algorithm);
    void _uncompress(String* algorithm);
    String* _toString() const { return m_byteArray.toString(); }
    uint32_t get_bytesAvailable() const { return m_byteArray.available(); }
    uint32_t get_position() const { return m_byteArray.position(); }
    void set_position(uint32_t offset) { m_byteArray.setPosition(offset); }
    uint32_t get_objectEncoding() const { return m_byteArray.objectEncoding(); }
    // 0 or 3; ArgumentError 2008 for another value.
    void set_objectEncoding(uint32_t version);
    // "bigEndian" or "littleEndian", the core's constant Strings.
    String* get_endian() const;
    // Exactly "bigEndian" or "littleEndian": TypeError 2007 for null, ArgumentError 2008
    // for another text.
    void set_endian(String* type);
    void clear() { m_byteArray.clear(); }

private:
    // Whether `name` names a byte, and which.
    static bool toIndex(Atom name, uint32_t& index);
    ByteArray::Algorithm algorithmNamed(String* name) const;

    ByteArray m_byteArray;
};

class ByteArrayClass : public ClassClosure {
public:
    // A plain prototype; the default object encoding AMF3.
    explicit ByteArrayClass(VTable* cvtable);

    // An empty byte array of `ivtable`'s type in the class's default object encoding;
    // the toplevel is told of it.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new empty ByteArray, constructed as `new ByteArray()` is, for the natives of
    // other classes.
    ByteArrayObject* constructByteArray();

    uint32_t get_defaultObjectEncoding() const { return m_slots._defaultObjectEncoding; }
    void set_defaultObjectEncoding(uint32_t version) { m_slots._defaultObjectEncoding = version; }

    builtin::slots::ByteArray_class m_slots;
};

} // namespace ovrik
