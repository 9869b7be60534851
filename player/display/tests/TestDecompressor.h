// A decompressor for the display tests: frames are bytes whose first byte is 'K' for a
// key frame; decoding records the frames it was handed and answers what the test asks.
// It may tell when it goes.
#pragma once

#include "player/display/VideoDecompressor.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vello::test {

class TestDecompressor : public VideoDecompressor {
public:
    explicit TestDecompressor(DisplayHost* player = nullptr, bool* gone = nullptr)
        : VideoDecompressor(player, nullptr)
        , m_gone(gone)
    {
    }
    ~TestDecompressor() override
    {
        if (m_gone)
            *m_gone = true;
    }

    int32_t getCodecId(int32_t variant) const override { return variant == 0 ? 9 : -1; }
    bool decodeMessage(SObject*, const media::QKMessage&, bool, bool) override { return decodes; }
    bool decodeFrame(SObject*, const uint8_t* data, int32_t length) override
    {
        handed.emplace_back(reinterpret_cast<const char*>(data), size_t(length));
        if (decodes)
            ++m_decodedFrames;
        return decodes;
    }
    bool isKeyFrame(SObject*, const uint8_t* data, int32_t length) override { return length > 0 && data[0] == 'K'; }
    const media::YuvFrame* getFrame() const override { return frame; }

    bool decodes = true;
    const media::YuvFrame* frame = nullptr;
    std::vector<std::string> handed;

private:
    bool* m_gone;
};

} // namespace vello::test
