#include "text/layout/FontSource.h"

#include <cstring>
#include <new>

namespace cts {
namespace {

constexpr uint32_t kUnitReader = 0x02;
constexpr uint32_t kUnitMemorySource = 0x0A;

constexpr uint32_t kCollectionTag = tableTag('t', 't', 'c', 'f');

MemoryFontSource* memoryOf(FontSource* source)
{
    return static_cast<MemoryFontSource*>(source);
}

// The raw bytes of a memory source, for its header and directory.
uint16_t memoryReadU16(ErrorCell* err, FontSource* source, uint64_t offset)
{
    const MemoryFontSource* memory = memoryOf(source);
    if (offset + 2 > memory->length) {
        setError(err, errorCode(0x34, kUnitMemorySource, kErrorDataEnded));
        return 0;
    }
    const uint8_t* p = memory->data + offset;
    return uint16_t(p[0] << 8 | p[1]);
}

uint32_t memoryReadU32(ErrorCell* err, FontSource* source, uint64_t offset)
{
    const MemoryFontSource* memory = memoryOf(source);
    if (offset + 4 > memory->length) {
        setError(err, errorCode(0x49, kUnitMemorySource, kErrorDataEnded));
        return 0;
    }
    const uint8_t* p = memory->data + offset;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

bool acceptedSfntKind(uint32_t word)
{
    return word == 0x00010000 || word == tableTag('O', 'T', 'T', 'O') || word == tableTag('t', 'r', 'u', 'e')
        || word == tableTag('t', 'y', 'p', '1');
}

TableRecord memoryRecord(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag)
{
    return findTableRecord(err, source, &memoryReadU16, &memoryReadU32, memoryOf(source)->isCollection, face, tag);
}

} // namespace

SfntHeader readSfntHeader(ErrorCell* err, FontSource* source, SourceReadU16 readU16, SourceReadU32 readU32,
                          uint32_t face)
{
    SfntHeader header;
    header.fontCount = 1;
    uint32_t word = readU32(err, source, 0);
    if (word == kCollectionTag) {
        header.isCollection = 1;
        header.fontCount = readU32(err, source, 8);
        // A face past the count reads the collection header again, which is refused below.
        header.directoryOffset = face < header.fontCount ? readU32(err, source, 12 + uint64_t(face) * 4) : 0;
        word = readU32(err, source, header.directoryOffset);
    }
    if (acceptedSfntKind(word)) {
        header.kind = word;
        header.faceIndex = face;
        header.tableCount = readU16(err, source, uint64_t(header.directoryOffset) + 4);
    } else {
        header.kind = 0;
        header.faceIndex = 0;
        header.tableCount = 0;
    }
    return header;
}

TableRecord findTableRecord(ErrorCell* err, FontSource* source, SourceReadU16 readU16, SourceReadU32 readU32,
                            uint32_t collectionFlag, uint32_t face, uint32_t tag)
{
    const SfntHeader header = readSfntHeader(err, source, readU16, readU32, collectionFlag ? face : 0);
    const uint64_t records = uint64_t(header.directoryOffset) + 12;
    for (uint32_t i = 0; i < header.tableCount && *err == 0; ++i) {
        const uint64_t record = records + uint64_t(i) * 16;
        if (readU32(err, source, record) == tag) {
            TableRecord found;
            found.tag = tag;
            found.offset = readU32(err, source, record + 8);
            found.length = readU32(err, source, record + 12);
            if (*err != 0)
                return TableRecord{};
            return found;
        }
    }
    return TableRecord{};
}

FontSource* fontSourceFromMemory(Allocator* allocator, ErrorCell* err, const uint8_t* bytes, uint32_t length,
                                 uint32_t kindWord, uint32_t* fontCountOut)
{
    if (*err != 0)
        return nullptr;
    void* block = allocateBytes(allocator, sizeof(MemoryFontSource));
    if (!block) {
        setError(err, errorCode(0xB1, kUnitMemorySource, kErrorMemory));
        return nullptr;
    }
    auto* source = new (block) MemoryFontSource;
    source->kind = kindWord;
    source->allocator = allocator;
    source->data = bytes;
    source->length = bytes ? length : 0;
    source->tableData = &memoryTableData;
    source->hasTable = &memoryHasTable;
    source->tableLength = &memoryTableLength;
    source->openTable = &memoryOpenTable;
    source->purge = &memorySourcePurge;
    source->destroy = &memorySourceDestroy;

    const SfntHeader header = readSfntHeader(err, source, &memoryReadU16, &memoryReadU32, 0);
    if (fontCountOut)
        *fontCountOut = header.fontCount;
    if (header.fontCount == 0)
        setError(err, errorCode(0xCB, kUnitMemorySource, kErrorBadTable));
    if (*err != 0) {
        memorySourceDestroy(source);
        return nullptr;
    }
    source->isCollection = header.isCollection;
    return source;
}

FontSource* createBuiltinFontSource(Allocator* allocator, ErrorCell* err)
{
    if (*err != 0)
        return nullptr;
    return fontSourceFromMemory(allocator, err, builtinFontData(), builtinFontLength(), 0, nullptr);
}

const uint8_t* memoryTableData(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag, uint32_t* length)
{
    const TableRecord record = memoryRecord(err, source, face, tag);
    if (record.tag == 0)
        return nullptr;
    const MemoryFontSource* memory = memoryOf(source);
    if (record.offset >= memory->length || record.length > memory->length - record.offset) {
        setError(err, errorCode(0x86, kUnitMemorySource, kErrorBadTable));
        return nullptr;
    }
    if (length)
        *length = record.length;
    return memory->data + record.offset;
}

uint32_t memoryHasTable(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag)
{
    return memoryRecord(err, source, face, tag).tag != 0 ? 1 : 0;
}

uint32_t memoryTableLength(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag)
{
    return memoryRecord(err, source, face, tag).length;
}

TableReader* memoryOpenTable(Allocator* allocator, ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag)
{
    if (source->loadBracket != 0) {
        setError(err, errorCode(0x143, kUnitReader, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(TableReader));
    if (!block) {
        setError(err, errorCode(0x149, kUnitReader, kErrorMemory));
        return nullptr;
    }
    auto* reader = new (block) TableReader;
    reader->source = source;
    reader->client = face;
    reader->tag = tag;
    reader->allocator = allocator;
    if (!source->hasTable(err, source, face, tag)) {
        reader->release();
        return nullptr;
    }
    return reader;
}

void memorySourcePurge(FontSource*)
{
    // The bytes are the owner's: there is nothing cached to drop.
}

void memorySourceDestroy(FontSource* source)
{
    if (!source)
        return;
    MemoryFontSource* memory = memoryOf(source);
    Allocator* allocator = memory->allocator;
    memory->~MemoryFontSource();
    releaseBytes(allocator, memory);
}

TableReader* tableReaderOverMemory(Allocator* allocator, ErrorCell* err, const uint8_t* data, int64_t length)
{
    if (length < 0) {
        setError(err, errorCode(0x183, kUnitReader, kErrorMissing));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(TableReader));
    if (!block) {
        setError(err, errorCode(0x189, kUnitReader, kErrorMemory));
        return nullptr;
    }
    auto* reader = new (block) TableReader;
    reader->allocator = allocator;
    reader->data = data;
    reader->size = data ? length : 0;
    return reader;
}

void TableReader::release()
{
    Allocator* owner = allocator;
    this->~TableReader();
    releaseBytes(owner, this);
}

bool TableReader::fetch(ErrorCell* err)
{
    if (data)
        return true;
    if (!source)
        return false;
    uint32_t fetched = 0;
    data = source->tableData(err, source, client, tag, &fetched);
    if (!data)
        return false;
    size = fetched;
    return true;
}

const uint8_t* TableReader::at(ErrorCell* err, uint64_t offset, uint32_t bytes, uint32_t code)
{
    if (!fetch(err) || size < 0 || offset > uint64_t(size) || uint64_t(size) - offset < bytes) {
        setError(err, code);
        return nullptr;
    }
    return data + offset;
}

uint8_t TableReader::readU8(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 1, errorCode(0x70, kUnitReader, kErrorDataEnded));
    return p ? p[0] : 0;
}

int8_t TableReader::readS8(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 1, errorCode(0x75, kUnitReader, kErrorDataEnded));
    return p ? int8_t(p[0]) : 0;
}

uint16_t TableReader::readU16(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 2, errorCode(0x8B, kUnitReader, kErrorDataEnded));
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
}

int16_t TableReader::readS16(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 2, errorCode(0x90, kUnitReader, kErrorDataEnded));
    return p ? int16_t(uint16_t(p[0] << 8 | p[1])) : 0;
}

uint32_t TableReader::readU24(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 3, errorCode(0xA8, kUnitReader, kErrorDataEnded));
    return p ? uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2] : 0;
}

uint32_t TableReader::readU32(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 4, errorCode(0xC2, kUnitReader, kErrorDataEnded));
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3] : 0;
}

int32_t TableReader::readS32(ErrorCell* err, uint64_t offset)
{
    const uint8_t* p = at(err, offset, 4, errorCode(0xC7, kUnitReader, kErrorDataEnded));
    return p ? int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]) : 0;
}

bool TableReader::acquireSpan(ErrorCell* err, TableSpan* span)
{
    if (span->base)
        releaseSpan(span);
    if (!fetch(err) || size < 0) {
        setError(err, errorCode(0xF5, kUnitReader, kErrorDataEnded));
        span->length = 0;
        return false;
    }
    const uint64_t total = uint64_t(size);
    if (span->offset > total) {
        setError(err, errorCode(0x101, kUnitReader, kErrorDataEnded));
        span->length = 0;
        return false;
    }
    const uint64_t rest = total - span->offset;
    const uint64_t granted = span->length < 0 || uint64_t(span->length) > rest ? rest : uint64_t(span->length);
    span->length = int64_t(granted);
    if (granted == 0) {
        span->data = nullptr;
        return false;
    }
    span->data = data + span->offset;
    span->base = data;
    ++pins;
    return true;
}

void TableReader::releaseSpan(TableSpan* span)
{
    if (pins > 0)
        --pins;
    span->base = nullptr;
}

void TableReader::forgetData()
{
    if (source)
        data = nullptr;
}

int64_t TableReader::length(ErrorCell* err)
{
    if (size < 0 && source)
        size = source->tableLength(err, source, client, tag);
    return size < 0 ? 0 : size;
}

} // namespace cts
