// How the player's toplevel reads and writes serialised objects (readObject and
// writeObject of every stream: ByteArray, sockets, URL and file streams). The AMF codecs
// live above the player (net/amf) and install themselves here when the program starts;
// until they do, a toplevel answers as any toplevel does (ArgumentError 1508).
#pragma once

#include "vm/core/Atom.h"

#include <cstdint>

namespace ovrik {

class DataInput;
class DataOutput;
class PlayerToplevel;

struct ObjectCodec {
    // One value of `input` in `objectEncoding`.
    Atom (*readObject)(PlayerToplevel* toplevel, uint32_t objectEncoding, DataInput& input);
    // `value` onto `output` in `objectEncoding`.
    void (*writeObject)(PlayerToplevel* toplevel, uint32_t objectEncoding, DataOutput& output, Atom value);
};

// Installs the codec every player toplevel uses; null takes it away.
void installObjectCodec(const ObjectCodec* codec);

} // namespace ovrik
