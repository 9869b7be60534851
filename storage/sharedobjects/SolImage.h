// The shared-object image: the persistent form of a shared object's data, one file per
// object (".sol", ".ssl", ".sor", ".ssr"), also built in memory for the size scripts
// read and for the change test of a flush.
//
//   u16 0x00BF   tag 2, long form      u32 its content length
//   "QKSO"       magic                 u16 version (written as 4)
//   u32          header word           u16 + bytes  the object's name
//   u32          body word             records to the end of tag 2
//   [u16 0x00FF  tag 3, long form      u32 length    u16 + bytes  the long path]
//
// Everything is big-endian. A record is a name, a value and one state byte; the object
// writes and reads its own records (`SharedObject::writeData` / `readData`). This file
// has the container checks, which read stored files: outside data, every read bounded
// by the file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vello {

class QKDataParser;

namespace solimage {
inline constexpr uint16_t kImageTag = 2;
inline constexpr uint16_t kLongPathTag = 3;
inline constexpr uint32_t kMagic = 0x514B534F; // "QKSO"
inline constexpr uint16_t kVersion = 4;
// Files shorter than this are not parsed at all.
inline constexpr uint32_t kMinParsedSize = 10;
} // namespace solimage

// What the container checks found.
enum class SolContainer {
    // The object's own image: the body runs from the position to `bodyEnd`.
    Accepted,
    // The name stored differs from the object's (ASCII case ignored).
    OtherName,
    // Wrong first tag, a length past the file, wrong magic or an unsupported version.
    Rejected,
};

struct SolHeader {
    uint16_t version = 0;
    // Read from a version-4 file only.
    uint32_t headerWord = 0;
    bool hasHeaderWord = false;
    std::string name;
    int32_t bodyEnd = 0;
};

// Steps 2 to 7 of a read over `in` (a reader of the whole file, at its start): the first
// tag in either form, its end inside the file, the magic, versions 2 to 4, the header
// word of version 4, the name compared with `objectName`. On Accepted the parser stands
// at the body word.
SolContainer readSolContainer(QKDataParser& in, std::string_view objectName, SolHeader& out);

// Whether the image carries `longPath` (ASCII case ignored) in a tag 3: the tags are
// walked while the next starts inside the file, the first tag 3 decides. Images of
// fewer than 10 bytes carry none.
bool imageHoldsLongPath(std::span<const uint8_t> image, std::string_view longPath);

} // namespace vello
