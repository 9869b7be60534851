// The inflater of a compressed movie body: one zlib stream fed push by push, inflating
// straight into the movie's body buffer.
#pragma once

#include <cstdint>
#include <zlib.h>

namespace vello {

class SwfInflater {
public:
    SwfInflater();
    ~SwfInflater();
    SwfInflater(const SwfInflater&) = delete;
    SwfInflater& operator=(const SwfInflater&) = delete;

    struct Step {
        bool proceed = true;   // false: the body is corrupt; every later step fails too
        int32_t produced = 0;  // bytes written to the output
    };

    // Inflates `input` into at most `room` bytes of `output`. Input beyond what fits is
    // dropped (the body buffer holds exactly the declared length), and input after the
    // end of the zlib stream is ignored.
    Step step(const uint8_t* input, int32_t length, uint8_t* output, int32_t room);

    bool failed() const { return m_failed; }
    bool finished() const { return m_finished; }

private:
    z_stream m_stream{};
    bool m_ready = false;
    bool m_finished = false;
    bool m_failed = false;
};

} // namespace vello
