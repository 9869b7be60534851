// The class object of vello.xml.XMLNode. XMLNode is compiled (its instances are plain
// script objects); the class object only carries the native half of its text form, the
// escaping of values, which is the player's own XML escaping.
#pragma once

#include "vm/core/ClassClosure.h"

namespace ovrik {

class String;

class XMLNodeClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;

    // --- Natives ---

    // `value` with '"', '&', '\'', '<' and '>' written as their entities, through the
    // player's 16-bit text (which ends at a U+0000); null gives the empty String.
    String* escapeXML(String* value);
};

} // namespace ovrik
