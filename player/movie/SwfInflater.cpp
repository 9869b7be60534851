#include "player/movie/SwfInflater.h"

namespace vello {

SwfInflater::SwfInflater()
{
    m_ready = inflateInit2(&m_stream, 15) == Z_OK;
    m_failed = !m_ready;
}

SwfInflater::~SwfInflater()
{
    if (m_ready)
        inflateEnd(&m_stream);
}

SwfInflater::Step SwfInflater::step(const uint8_t* input, int32_t length, uint8_t* output, int32_t room)
{
    if (m_failed)
        return {false, 0};
    if (m_finished || length <= 0 || room <= 0)
        return {true, 0};
    m_stream.next_in = const_cast<uint8_t*>(input);
    m_stream.avail_in = static_cast<uInt>(length);
    m_stream.next_out = output;
    m_stream.avail_out = static_cast<uInt>(room);
    const int status = inflate(&m_stream, Z_NO_FLUSH);
    const int32_t produced = room - static_cast<int32_t>(m_stream.avail_out);
    if (status == Z_STREAM_END) {
        m_finished = true;
        return {true, produced};
    }
    // A full output with input left is the end of what the buffer holds, not an error.
    if (status == Z_OK || (status == Z_BUF_ERROR && m_stream.avail_out == 0))
        return {true, produced};
    m_failed = true;
    return {false, produced};
}

} // namespace vello
