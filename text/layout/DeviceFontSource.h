// The font source of a device font: a system font named by the movie (a PostScript name
// or a family), whose sfnt tables are copied from the system on first use and kept
// until the source is purged or closed. The source keeps only the name and the style it
// was asked in (a family names the face of that style where it has one); the system
// font is opened again whenever a table is fetched.
#pragma once

#include "text/layout/FontSource.h"

#include "platform/Font.h"
#include "platform/Ref.h"

#include <cstdint>

namespace cts {

struct DeviceTable {
    uint32_t tag;
    uint8_t* data;
    uint32_t length;
    DeviceTable* next;
};

struct DeviceFontSource : FontSource {
    Allocator* allocator = nullptr;
    // The name as given, UTF-8 and NUL-terminated, and the style a family is asked in.
    char* name = nullptr;
    bool bold = false;
    bool italic = false;
    // Newest first.
    DeviceTable* tables = nullptr;
    // How often a table was copied from the system, for the tests of the cache.
    uint32_t tableCopies = 0;

    // A new system font for the source's name (kind 16 when there is none); the caller
    // holds the reference.
    static platform::Ref<platform::SfntFont> platformFont(ErrorCell* err, const DeviceFontSource* source);
};

// The system font for the source's name; kind 16 when none.
platform::Ref<platform::SfntFont> openDeviceFont(ErrorCell* err, const DeviceFontSource* source);

// A source for the UTF-16 name (a family in the style asked): kind 16 when the name is
// not text or the system has no such font, kind 7 when the font has neither 'CFF ' nor
// 'glyf', kind 1 when memory runs out. Null on any error.
FontSource* createDeviceFontSource(Allocator* allocator, ErrorCell* err, const uint16_t* name, uint32_t length,
                                   bool bold = false, bool italic = false);

} // namespace cts
