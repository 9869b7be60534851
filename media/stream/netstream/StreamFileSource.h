// What a net stream asks of the source that plays a local media file for it. The local
// media loader implements it and installs the factory that makes one for a stream;
// until then no stream plays a local file.
#pragma once

#include <cstdint>
#include <string>

namespace vello {

class NetStream;
class SecurityContext;

class StreamFileSource {
public:
    virtual ~StreamFileSource() = default;

    // Starts reading the file from its beginning.
    virtual bool play() = 0;
    // The stream asks to continue from that time (milliseconds).
    virtual void requestSeek(double timeMs) = 0;
    // Drops what was read and not yet handed to the stream.
    virtual void clear() = 0;
    // Both first-frame flags: the next video frame is shown even while buffering.
    virtual void setFirstFrameFlags() = 0;
    // Flag 0 restarts the clock at the first frame shown while paused; flag 1 lets a
    // paused stream show a frame at all.
    virtual bool firstFrameFlag(int which) const = 0;
    virtual void clearFirstFrameFlag(int which) = 0;
    // The file's size and the bytes read so far; `complete` once every byte is there.
    virtual double bytesTotal() const = 0;
    virtual double bytesLoaded() const = 0;
    virtual bool complete() const = 0;
    virtual SecurityContext* securityContext() const = 0;
    // The context a local file plays in, decided by the play command; a source that
    // keeps none of its own ignores it.
    virtual void setSecurityContext(SecurityContext*) {}
    virtual const std::string& url() const = 0;
    // The per-frame service's three operations: read on, hand messages to the stream,
    // and report its events.
    virtual void serviceRead() = 0;
    virtual void serviceDeliver() = 0;
    virtual void serviceEvents() = 0;
    // What the per-frame service runs instead while the stream's play status is
    // pending: only the data messages go on.
    virtual void serviceDataOnly() = 0;
};

// Makes a file source for the stream and the URL; null when none can be made.
using StreamFileSourceFactory = StreamFileSource* (*)(NetStream& stream, const char* url);
// Null removes it; without a factory no file source is made.
void installStreamFileSourceFactory(StreamFileSourceFactory factory);
StreamFileSourceFactory streamFileSourceFactory();

} // namespace vello
