// The native half of vello.net.GroupSpecifier. The class is compiled whole but for two
// small statics: the random hexadecimal text that makes a specifier unique and the
// SHA-256 digest of a byte array that its password options carry. Its instances only hold
// the fifteen option fields the compiled members read and write.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/AvmBridgeObject.h"

#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class ByteArrayObject;
class String;

class GroupspecClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // `count` bytes of the kernel's generator as 2 x `count` lowercase hexadecimal
    // digits; null for a count above 32.
    String* GetCryptoRandomString(uint32_t count);
    // The SHA-256 digest of every byte of `bytes` (its position neither read nor moved)
    // as 64 lowercase hexadecimal digits; null for a null array.
    String* calcSHA256Digest(ByteArrayObject* bytes);
};

class GroupspecObject : public AvmBridgeObject {
public:
    GroupspecObject(VTable* vtable, ScriptObject* delegate);
    // Clears the fifteen fields, the last first.
    ~GroupspecObject() override;

    playerglobal::slots::GroupSpecifier_instance m_slots;
};

} // namespace ovrik
