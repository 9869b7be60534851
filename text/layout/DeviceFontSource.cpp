#include "text/layout/DeviceFontSource.h"

#include "text/layout/FamilyNames.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace cts {

namespace {

constexpr uint32_t kUnitDeviceSource = 28;

DeviceFontSource* deviceOf(FontSource* source)
{
    return static_cast<DeviceFontSource*>(source);
}

// The UTF-8 form of a UTF-16 name; false for unpaired surrogates or a NUL.
bool utf8Name(const uint16_t* name, uint32_t length, std::string& out)
{
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t c = name[i];
        if (c == 0)
            return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= length || name[i + 1] < 0xDC00 || name[i + 1] > 0xDFFF)
                return false;
            c = 0x10000 + ((c & 0x3FF) << 10 | (name[++i] & 0x3FF));
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return !out.empty();
}

platform::Ref<platform::SfntFont> systemFontNamed(const char* name, bool bold, bool italic)
{
    // The phone's PostScript names stand for their family's face of that style here.
    const char* family = nullptr;
    bool faceBold = false;
    bool faceItalic = false;
    if (familyOfPostScriptName(name, std::strlen(name), &family, &faceBold, &faceItalic))
        return platform::SfntFont::named(family, faceBold, faceItalic);
    return platform::SfntFont::named(name, bold, italic);
}

DeviceTable* cachedTable(DeviceFontSource* source, uint32_t tag)
{
    for (DeviceTable* table = source->tables; table; table = table->next) {
        if (table->tag == tag)
            return table;
    }
    return nullptr;
}

// The cached copy of the table, fetched from the system on first use; null when the
// font has no such table or the copy fails (kind 1).
DeviceTable* fetchTable(ErrorCell* err, DeviceFontSource* source, uint32_t tag)
{
    if (DeviceTable* table = cachedTable(source, tag))
        return table;
    platform::Ref<platform::SfntFont> font = openDeviceFont(err, source);
    if (!font)
        return nullptr;
    std::vector<uint8_t> bytes;
    if (!font->copyTable(tag, bytes))
        return nullptr;
    ++source->tableCopies;
    auto* table = static_cast<DeviceTable*>(allocateBytes(source->allocator, sizeof(DeviceTable)));
    auto* data = static_cast<uint8_t*>(allocateBytes(source->allocator, bytes.empty() ? 1 : bytes.size()));
    if (!table || !data) {
        releaseBytes(source->allocator, table);
        releaseBytes(source->allocator, data);
        setError(err, errorCode(1, kUnitDeviceSource, kErrorMemory));
        return nullptr;
    }
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    *table = DeviceTable{tag, data, static_cast<uint32_t>(bytes.size()), source->tables};
    source->tables = table;
    return table;
}

const uint8_t* deviceTableData(ErrorCell* err, FontSource* source, uint32_t, uint32_t tag, uint32_t* length)
{
    *length = 0;
    if (*err != 0)
        return nullptr;
    DeviceTable* table = fetchTable(err, deviceOf(source), tag);
    if (!table)
        return nullptr;
    *length = table->length;
    return table->data;
}

uint32_t deviceTableLength(ErrorCell* err, FontSource* source, uint32_t face, uint32_t tag)
{
    uint32_t length = 0;
    deviceTableData(err, source, face, tag, &length);
    return length;
}

uint32_t deviceHasTable(ErrorCell* err, FontSource* source, uint32_t, uint32_t tag)
{
    DeviceFontSource* device = deviceOf(source);
    if (cachedTable(device, tag))
        return 1;
    platform::Ref<platform::SfntFont> font = openDeviceFont(err, device);
    if (!font)
        return 0;
    for (uint32_t present : font->tableTags()) {
        if (present == tag)
            return 1;
    }
    return 0;
}

// Releases every cached table; the next read copies it again.
void deviceClose(FontSource* source)
{
    DeviceFontSource* device = deviceOf(source);
    DeviceTable* table = device->tables;
    device->tables = nullptr;
    while (table) {
        DeviceTable* next = table->next;
        releaseBytes(device->allocator, table->data);
        releaseBytes(device->allocator, table);
        table = next;
    }
}

void deviceDestroy(FontSource* source)
{
    if (!source)
        return;
    DeviceFontSource* device = deviceOf(source);
    deviceClose(device);
    Allocator* allocator = device->allocator;
    releaseBytes(allocator, device->name);
    device->~DeviceFontSource();
    releaseBytes(allocator, device);
}

} // namespace

platform::Ref<platform::SfntFont> openDeviceFont(ErrorCell* err, const DeviceFontSource* source)
{
    platform::Ref<platform::SfntFont> font = systemFontNamed(source->name, source->bold, source->italic);
    if (!font)
        setError(err, errorCode(2, kUnitDeviceSource, kErrorNoSuchFont));
    return font;
}

platform::Ref<platform::SfntFont> DeviceFontSource::platformFont(ErrorCell* err, const DeviceFontSource* source)
{
    return openDeviceFont(err, source);
}

FontSource* createDeviceFontSource(Allocator* allocator, ErrorCell* err, const uint16_t* name, uint32_t length,
                                   bool bold, bool italic)
{
    std::string text;
    if (!name || !utf8Name(name, length, text)) {
        setError(err, errorCode(3, kUnitDeviceSource, kErrorNoSuchFont));
        return nullptr;
    }
    platform::Ref<platform::SfntFont> font = systemFontNamed(text.c_str(), bold, italic);
    if (!font) {
        setError(err, errorCode(4, kUnitDeviceSource, kErrorNoSuchFont));
        return nullptr;
    }
    bool outlines = false;
    for (uint32_t tag : font->tableTags())
        outlines = outlines || tag == tableTag('C', 'F', 'F', ' ') || tag == tableTag('g', 'l', 'y', 'f');
    if (!outlines) {
        setError(err, errorCode(5, kUnitDeviceSource, kErrorBadTable));
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(DeviceFontSource));
    auto* copy = static_cast<char*>(allocateBytes(allocator, text.size() + 1));
    if (!block || !copy) {
        releaseBytes(allocator, block);
        releaseBytes(allocator, copy);
        setError(err, errorCode(6, kUnitDeviceSource, kErrorMemory));
        return nullptr;
    }
    std::memcpy(copy, text.c_str(), text.size() + 1);
    auto* source = new (block) DeviceFontSource;
    source->kind = kFontSourceSystem;
    source->tableData = deviceTableData;
    source->hasTable = deviceHasTable;
    source->tableLength = deviceTableLength;
    source->openTable = memoryOpenTable;
    source->purge = deviceClose;
    source->destroy = deviceDestroy;
    source->allocator = allocator;
    source->name = copy;
    source->bold = bold;
    source->italic = italic;
    return source;
}

} // namespace cts
