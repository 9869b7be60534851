// What both object codecs ask of a value and of the player (private to net/amf).
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class DataInput;
class PlayerToplevel;
class String;

namespace amf {

// Whether `value` is a function (a method closure included): neither codec carries one.
bool isFunction(PlayerToplevel* toplevel, Atom value);
// The SWF version in force for the running code.
int swfVersion(const PlayerToplevel* toplevel);
// `length` bytes of `input` decoded as UTF-8 (interned when `intern`): EOFError 2030
// when fewer are available, MemoryError 1000 when no buffer can be had.
String* readUtf8(DataInput& input, uint32_t length, bool intern);

// Whether `value` is a legacy XML document (vello.xml.XMLDocument): both codecs carry it
// as the text its toString() gives, and read it back as a new document of that text.
bool isXmlDocument(PlayerToplevel* toplevel, Atom value);
String* xmlDocumentText(PlayerToplevel* toplevel, Atom document);
// new XMLDocument(text): the text's parse errors propagate.
Atom newXmlDocument(PlayerToplevel* toplevel, String* text);

} // namespace amf
} // namespace ovrik
