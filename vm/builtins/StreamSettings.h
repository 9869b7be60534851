// The two settings every script-facing stream class offers (ByteArray, URLStream,
// Socket): the object encoding and the byte order, with the checks of their setters.
#pragma once

#include "vm/builtins/DataIO.h"

#include <cstdint>

namespace ovrik {

class AvmCore;
class String;
class Toplevel;

// `version` when it is AMF0 or AMF3; ArgumentError 2008 naming "objectEncoding" else.
uint32_t checkedObjectEncoding(Toplevel* toplevel, uint32_t version);
// "bigEndian" or "littleEndian", interned.
String* endianName(AvmCore* core, Endian endian);
// The byte order the interned name gives: TypeError 2007 naming `nullName` for null,
// ArgumentError 2008 naming "type" for another text.
Endian endianFromName(Toplevel* toplevel, String* type, const char* nullName);

} // namespace ovrik
