#include "vm/abc/TraitRecords.h"

#include "vm/abc/PoolObject.h"
#include "vm/core/AbcBytes.h"

#include "platform/Assert.h"

namespace ovrik {
namespace {

// Instance flag: the record names a protected namespace.
constexpr uint8_t kInstanceProtectedNamespace = 0x08;

} // namespace

TraitRecords::TraitRecords(const PoolObject& pool, const uint8_t* position, TraitsKind kind)
    : m_pos(position)
    , m_end(pool.blockEnd())
{
    if (!m_pos)
        return;
    switch (kind) {
    case TraitsKind::Instance:
    case TraitsKind::Interface:
        skipInstanceHeader();
        skipU30s(readU30()); // the interfaces
        readU30();           // the instance initialiser
        break;
    case TraitsKind::Class:
    case TraitsKind::Script:
        readU30(); // the initialiser
        break;
    case TraitsKind::Activation:
        break;
    case TraitsKind::Catch:
    case TraitsKind::Singleton:
    case TraitsKind::RunTime:
        m_pos = nullptr;
        return;
    }
    m_count = readU30();
}

const uint8_t* TraitRecords::interfaceListOf(const PoolObject& pool, const uint8_t* instanceRecord)
{
    TraitRecords reader(pool, nullptr, TraitsKind::Catch);
    reader.m_pos = instanceRecord;
    reader.skipInstanceHeader();
    return reader.m_pos;
}

bool TraitRecords::next(TraitRecord& record)
{
    if (m_read >= m_count)
        return false;
    ++m_read;
    record = TraitRecord{};
    record.nameIndex = readU30();
    const uint8_t kindByte = readU8();
    record.kind = TraitKind(kindByte & 0x0F);
    record.attributes = kindByte & 0xF0;
    switch (record.kind) {
    case TraitKind::Slot:
    case TraitKind::Const:
        record.slotId = readU30();
        record.typeIndex = readU30();
        record.valueIndex = readU30();
        if (record.valueIndex != 0)
            record.valueKind = readU8();
        break;
    case TraitKind::Class:
        record.slotId = readU30();
        record.classIndex = readU30();
        break;
    case TraitKind::Method:
    case TraitKind::Getter:
    case TraitKind::Setter:
        readU30(); // the dispatch id, which the bindings decide
        record.methodIndex = readU30();
        break;
    default:
        // The reader refused every other kind when it made the type.
        unreadable();
    }
    if (record.hasMetadata()) {
        record.metadataPosition = m_pos;
        skipU30s(readU30());
    }
    return true;
}

void TraitRecords::skipInstanceHeader()
{
    readU30(); // name
    readU30(); // base name
    if (readU8() & kInstanceProtectedNamespace)
        readU30();
}

void TraitRecords::skipU30s(uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        readU30();
}

uint32_t TraitRecords::readU30()
{
    uint32_t value = 0;
    if (!decodeVarU32(m_pos, m_end, value) || value >= kU30Limit)
        unreadable();
    return value;
}

uint8_t TraitRecords::readU8()
{
    if (m_pos >= m_end)
        unreadable();
    return *m_pos++;
}

void TraitRecords::unreadable()
{
    TARMO_FATAL("a trait list the block reader accepted no longer reads");
}

} // namespace ovrik
