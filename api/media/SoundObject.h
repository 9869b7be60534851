// The script objects of vello.media.Sound and SoundTransform. A sound holds the record the
// mixer plays in place (`SSound`), the byte array its "sampleData" listeners write into
// when script code generates it, and the context and movie of the code that made it. A
// transform is five levels (consecutive doubles: volume, left to left, left to right,
// right to right, right to left), stored as given; the mixer's integer form
// (`media::SoundXform`, percent) is made from it by `soundTransformToXform`.
#pragma once

#include "api/events/EventDispatcherObject.h"

#include "vm/builtins/ByteArray.h"

#include "media/audio/SSound.h"
#include "media/audio/SoundXform.h"

#include "memory/GCHiddenPointer.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>

namespace media {
class CSoundDecomp;
}

namespace vello {
class CorePlayer;
class ScriptPlayer;
class SecurityCallbackData;
class SecurityContext;
} // namespace vello

namespace ovrik {

class PlayerToplevel;

class SoundTransformClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // Instances are this class's native objects.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class SoundTransformObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;

    double get_volume() const { return m_volume; }
    void set_volume(double value) { m_volume = value; }
    double get_leftToLeft() const { return m_leftToLeft; }
    void set_leftToLeft(double value) { m_leftToLeft = value; }
    double get_leftToRight() const { return m_leftToRight; }
    void set_leftToRight(double value) { m_leftToRight = value; }
    double get_rightToRight() const { return m_rightToRight; }
    void set_rightToRight(double value) { m_rightToRight = value; }
    double get_rightToLeft() const { return m_rightToLeft; }
    void set_rightToLeft(double value) { m_rightToLeft = value; }

    // 0 until the compiled constructor sets the volume and the pan.
    double m_volume = 0;
    double m_leftToLeft = 0;
    double m_leftToRight = 0;
    double m_rightToRight = 0;
    double m_rightToLeft = 0;
};

// Each level × 100, truncated toward zero to 32 bits (NaN 0): the left-to-right share
// feeds the left input into the right output (`rl`), right-to-left the other way (`lr`).
media::SoundXform soundTransformToXform(const SoundTransformObject& transform);
// Each share ÷ 100 into the matching level.
void xformToSoundTransform(SoundTransformObject& transform, const media::SoundXform& xform);

class SoundChannelObject;
class SoundURLStream;
class URLRequestObject;

class SoundClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // A SoundObject of the running code's context and movie; SecurityError 2000 when no
    // script runs.
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

// A sound is empty until `_load` binds it to its class's library sound or starts loading
// MP3 data over a URL stream (SoundURLStream), or until it first plays with a
// "sampleData" listener and becomes one script code generates. A loading sound's data
// grows in a buffer of its own, doubled as it fills and swapped under the mixer's sound
// lock, which the record points into past any leading ID3v2 tag; its MP3 frames are
// counted as they arrive, for `length` and the buffering rule.
class SoundObject : public EventDispatcherObject {
public:
    // The record starts complete, of no known length, its data movable, of `context`.
    SoundObject(VTable* vtable, ScriptObject* delegate, vello::SecurityContext* context, vello::ScriptPlayer* movie);
    // The stream is closed and forgotten, the loaded data and the extract decoder freed.
    ~SoundObject() override;

    // The sound's length in frames until it is known.
    static constexpr int32_t kUnknownSampleCount = 0x7FFF'FFFF;
    // Loaded bytes between two looks at the buffered length.
    static constexpr int32_t kBufferCheckBytes = 2'304;
    static constexpr int32_t kFirstBufferBytes = 1'024;
    // The format of loaded MP3 data: MP3, 44,100 Hz, 16-bit, stereo, whatever the stream's
    // own rate and channels (the decoder converts).
    static constexpr uint32_t kLoadedMp3Format = 0x2F;
    // A sound script code generates: 44,100 Hz, 16-bit, stereo.
    static constexpr uint32_t kScriptSoundFormat = 0x10F;
    static constexpr int32_t kExtractFrames = 2'048;
    // From this SWF version a loading sound's length counts 44,100 Hz frames; before it,
    // frames of the stream's own rate.
    static constexpr int32_t kLengthAt44kVersion = 10;

    // --- Natives ---

    // Binds the library sound of the object's class (a null request), or starts loading.
    // IllegalOperationError 2037 once the sound has a stream, data or a script's bytes;
    // IOError 2042 for a request with a digest; the SecurityError of the URL filter.
    void _load(URLRequestObject* stream, bool checkPolicyFile, double bufferTime);
    // A new channel playing the sound, null when the mixer refused one. ArgumentError 2068
    // for a sound with neither stream nor data, unless a "sampleData" listener makes it
    // one script code generates.
    SoundChannelObject* play(double startTime, int32_t loops, SoundTransformObject* sndTransform);
    // IOError 2029 without a stream; the data loaded so far stays playable.
    void close();
    // Decoded frames as float pairs (left, right) at 44,100 Hz into `target`; answers
    // the frames written.
    double extract(ByteArrayObject* target, double length, double startPosition);
    // The final URL of the load; for code that may not read the sound, the site root of
    // a network URL, else "".
    String* get_url();
    bool get_isURLInaccessible();
    // Milliseconds.
    double get_length();
    bool get_isBuffering() const { return m_sound.m_buffering; }
    uint32_t get_bytesLoaded() const { return m_bytesLoaded; }
    int32_t get_bytesTotal() const { return m_bytesTotal; }
    // A new ID3Info of the MP3 data's tags (ID3v2 values over ID3v1 ones); the
    // SecurityError of the access answer for code that may not read the sound.
    ScriptObject* get_id3();

    // --- What the channel and the stream ask ---

    // Closes and forgets the stream.
    void detachStream();
    bool hasData() const { return m_stream || m_keepsClosedStream || m_sound.m_data; }
    // ArgumentError 2068 without stream or data.
    void checkPlayable() const;

    // The security steps before the transfer, each going on with the next or waiting for
    // a decision whose answer finds the sound again (findForCallback).
    void requestUploadDecision();
    void requestHeadersDecision();
    void requestPolicyFileDecision();
    void startStream();
    // The sound whose stream waits for `decision`, null when either is gone.
    static SoundObject* findForCallback(vello::SecurityCallbackData& decision);

    // A chunk of the body: into the buffer (under the sound lock), the buffering rule,
    // the format once an MP3 frame shows; "id3" when a leading tag completed.
    void appendData(const uint8_t* bytes, int32_t count);
    // The MP3 frames scanned so far, resumed where the last call stopped, in 44,100 Hz
    // frames (rounded up).
    int32_t countLoadedSamples();
    // The transfer finished: complete, the final count, "id3" for a trailer, "complete".
    void onLoadComplete();
    // "ioError" 2032 with the request URL.
    void dispatchStreamError(const char* requestUrl);
    // "progress" with bytes loaded and total.
    void dispatchProgress();
    // "securityError" with `errorId`, the requesting content's origin and `url`.
    void dispatchLoadSecurityError(int32_t errorId, vello::SecurityContext* requesting, const char* url);

    // The stream closed (`kept`: the sound keeps it, so one `close` still succeeds) or let
    // go of the sound.
    void streamClosed(bool kept);
    SoundURLStream* stream() const { return m_stream; }

    vello::SecurityContext* creatingContext() const { return m_creatingContext; }
    vello::ScriptPlayer* creatingMovie() const { return m_creatingMovie.value(); }
    // What "sampleData" listeners write into; null until the sound first plays as one a
    // script generates.
    ByteArrayObject* sampleData() const { return m_sampleData.value(); }
    void setSampleData(ByteArrayObject* bytes) { m_sampleData.set(gc(), this, bytes); }

    // The record the mixer reads in place.
    media::SSound m_sound;
    uint32_t m_bytesLoaded = 0;
    int32_t m_bytesTotal = 0;
    // The final URL of the load, and whether it differs from the requested one.
    Gelmo::WriteBarrierRC<String> m_url;
    bool m_redirected = false;
    // The rate of the first MP3 frame header of loaded data; 0 for a sound not loaded.
    int32_t m_streamSampleRate = 0;
    // Bytes of the leading ID3v2 tag, where the MP3 data starts.
    int32_t m_dataStart = 0;

private:
    PlayerToplevel* playerToplevel() const;
    vello::CorePlayer* corePlayer() const;
    // The SecurityError of a refused access of the running code to the sound's content.
    void checkReadAccess(const char* api);
    // Steps of appendData.
    void growBuffer(int32_t count);
    void applyBufferingRule();
    // Nothing while a leading ID3v2 tag is still incomplete; `id3Due` once it completed.
    void detectFormat(bool& id3Due);
    // Sets the ID3v1 then the ID3v2 properties of `info`.
    void readTrailerTags(ScriptObject* info);
    void readLeadingTags(ScriptObject* info);
    // A decision of the security steps for the stream, with its completion.
    vello::SecurityCallbackData* newDecision(void (*completion)(vello::SecurityCallbackData&, int32_t));
    static void onUploadDecision(vello::SecurityCallbackData& decision, int32_t allowed);
    static void onHeadersDecision(vello::SecurityCallbackData& decision, int32_t allowed);
    static void onPolicyFileDecision(vello::SecurityCallbackData& decision, int32_t allowed);

    // The stream loading the sound while it is open.
    SoundURLStream* m_stream = nullptr;
    // A stream that closed after its end (completion or failure): one `close` still
    // forgets it.
    bool m_keepsClosedStream = false;
    // Every byte received over the URL.
    uint8_t* m_loaded = nullptr;
    int32_t m_loadedBytes = 0;
    int32_t m_loadedCapacity = 0;
    // The resumable frame scan.
    int32_t m_scanPosition = 0;
    int32_t m_scannedSamples = 0;
    bool m_checkPolicyFile = false;
    bool m_loadedFromUrl = false;
    int32_t m_bytesUntilBufferCheck = 0;
    double m_bufferTime = 1'000;
    double m_bufferTarget = 1'000;
    Gelmo::WriteBarrierRC<ByteArrayObject> m_sampleData;
    vello::SecurityContext* const m_creatingContext;
    // Compared, never followed: the movie may go before the sound.
    Gelmo::GCHiddenPointer<vello::ScriptPlayer*> m_creatingMovie;
    // The next frame `extract` delivers, in frames of the sound's own rate.
    int64_t m_extractPosition = 0;
    std::unique_ptr<media::CSoundDecomp> m_extractDecomp;
    int16_t m_extractBuffer[kExtractFrames * 2] = {};
};

} // namespace ovrik
