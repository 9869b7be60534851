// The type markers of AMF0, which both engines' serialisers write and read: the older
// engine's values (QKScriptVariableParser), the newer engine's (ClassicObjectOutput and
// ClassicObjectInput) and the shared objects' records.
#pragma once

#include <cstdint>

namespace ovrik::amf0 {

enum Marker : uint8_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    // Read as a string; never written.
    kMovieClip = 4,
    kNull = 5,
    kUndefined = 6,
    kReference = 7,
    kEcmaArray = 8,
    kObjectEnd = 9,
    kStrictArray = 10,
    kDate = 11,
    kLongString = 12,
    kUnsupported = 13,
    // Never written; read as nothing.
    kRecordSet = 14,
    kXmlDocument = 15,
    kTypedObject = 16,
    // The value that follows is AMF3.
    kAvmPlusSwitch = 17,
};

// The bytes that end an object's properties: the empty name, then kObjectEnd.
inline constexpr uint8_t kObjectEndBytes[] = {0, 0, kObjectEnd};

} // namespace ovrik::amf0
