// What the bitmap store asks of the movie that defined a bitmap: its player, the body
// buffer its tags lie in and the JPEG tables its DefineBits tags share. The movie answers;
// a bitmap made from a definition keeps its movie this way.
#pragma once

namespace vello {

class BitmapHost;
struct JpegDecoder;
struct SParserBuffer;

class BitmapMovie {
public:
    // The player the movie plays in, or null.
    virtual BitmapHost* bitmapHost() const = 0;
    // The buffer of the movie's body, or null.
    virtual SParserBuffer* bodyBuffer() const = 0;
    // The shared JPEG tables decoder, or null before a JPEGTables tag opened one.
    virtual JpegDecoder* sharedJpegTables() const = 0;

protected:
    ~BitmapMovie() = default;
};

} // namespace vello
