// The object readers and writers over any other byte stream: what the player toplevel's
// readObject and writeObject build around a ByteArray, a socket, a URL or file stream,
// one per value. A wrapper is both codecs over one stream (each with its own tables);
// the values' own numbers are big-endian whatever the stream's byte order, and the
// AMF0 side never writes strict arrays. Destroying a wrapper leaves the stream alone.
//
// `installAmfObjectCodec` makes these the codec of every player toplevel (the program's
// start does it), and the AMF3 pair over a ByteArray serves the sandbox bridge, which
// copies values from one toplevel's world into another's.
#pragma once

#include "net/amf/ClassicObjectStreams.h"
#include "net/amf/OvrikObjectStreams.h"

#include <cstdint>

namespace ovrik {

class ByteArray;

class DataInputWrapper final : public OvrikObjectInput, public ClassicObjectInput {
public:
    DataInputWrapper(PlayerToplevel* toplevel, DataInput& stream);

    uint32_t available() const override { return m_stream.available(); }
    void read(void* destination, uint32_t count) override { m_stream.read(destination, count); }
    Toplevel* toplevel() const override;

    // One value: AMF0 below encoding 3, AMF3 from it.
    Atom readValue(uint32_t objectEncoding);

private:
    DataInput& m_stream;
};

class DataOutputWrapper final : public OvrikObjectOutput, public ClassicObjectOutput {
public:
    DataOutputWrapper(PlayerToplevel* toplevel, DataOutput& stream);

    void write(const void* source, uint32_t count) override { m_stream.write(source, count); }
    Toplevel* toplevel() const override;

    // One value: AMF0 below encoding 3, AMF3 from it.
    void writeValue(uint32_t objectEncoding, Atom value);

private:
    DataOutput& m_stream;
};

// Installs the wrappers as every player toplevel's readObject and writeObject.
void installAmfObjectCodec();

// One AMF3 value written onto `bytes` (at its position), and one read from it, in the
// world of `toplevel`.
void writeAmf3Value(PlayerToplevel* toplevel, ByteArray& bytes, Atom value);
Atom readAmf3Value(PlayerToplevel* toplevel, ByteArray& bytes);

} // namespace ovrik
