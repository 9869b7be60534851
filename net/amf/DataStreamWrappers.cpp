#include "net/amf/DataStreamWrappers.h"

#include "player/script3/ObjectCodec.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"

namespace ovrik {

namespace {

Atom readObjectFromStream(PlayerToplevel* toplevel, uint32_t objectEncoding, DataInput& input)
{
    DataInputWrapper wrapper(toplevel, input);
    return wrapper.readValue(objectEncoding);
}

void writeObjectToStream(PlayerToplevel* toplevel, uint32_t objectEncoding, DataOutput& output, Atom value)
{
    DataOutputWrapper wrapper(toplevel, output);
    wrapper.writeValue(objectEncoding, value);
}

constexpr ObjectCodec kAmfCodec = {&readObjectFromStream, &writeObjectToStream};

} // namespace

DataInputWrapper::DataInputWrapper(PlayerToplevel* toplevel, DataInput& stream)
    : OvrikObjectInput(toplevel)
    , ClassicObjectInput(toplevel)
    , m_stream(stream)
{
}

Toplevel* DataInputWrapper::toplevel() const
{
    return OvrikObjectInput::playerToplevel();
}

Atom DataInputWrapper::readValue(uint32_t objectEncoding)
{
    if (objectEncoding < kAmf3)
        return ClassicObjectInput::readAtom();
    return OvrikObjectInput::readAtom();
}

DataOutputWrapper::DataOutputWrapper(PlayerToplevel* toplevel, DataOutput& stream)
    : OvrikObjectOutput(toplevel)
    , ClassicObjectOutput(toplevel)
    , m_stream(stream)
{
}

Toplevel* DataOutputWrapper::toplevel() const
{
    return OvrikObjectOutput::playerToplevel();
}

void DataOutputWrapper::writeValue(uint32_t objectEncoding, Atom value)
{
    if (objectEncoding < kAmf3)
        ClassicObjectOutput::writeAtom(value);
    else
        OvrikObjectOutput::writeAtom(value);
}

void installAmfObjectCodec()
{
    installObjectCodec(&kAmfCodec);
}

void writeAmf3Value(PlayerToplevel* toplevel, ByteArray& bytes, Atom value)
{
    DataOutputWrapper wrapper(toplevel, bytes);
    wrapper.writeValue(DataIOBase::kAmf3, value);
}

Atom readAmf3Value(PlayerToplevel* toplevel, ByteArray& bytes)
{
    DataInputWrapper wrapper(toplevel, bytes);
    return wrapper.readValue(DataIOBase::kAmf3);
}

} // namespace ovrik
