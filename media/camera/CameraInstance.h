// One player's use of one camera: the older engine's "Camera" object (kind 12, its
// native data this instance) that scripts of both engines reach the camera through, the
// video producer that displays attach to, and the per-tick worker that takes the
// camera's newest picture, measures its motion and raises the activity event. Each
// player keeps its instances in a `CameraInstanceManager`, serviced once a tick.
//
// Everything here runs on the main thread. A service pass holds the camera's settings
// lock for its whole length and tries the frame guard (never waits) while it copies and
// encodes; the platform cameras' manager lock is taken only outside a pass.
#pragma once

#include "media/audio/AudioMessage.h"
#include "media/camera/CameraFrameInfo.h"
#include "media/camera/CoreCamera.h"
#include "media/video/FrameSizeHistory.h"
#include "player/display/ConsumerLists.h"
#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vello {

class CorePlayer;
class PlatformCamera;
class PlatformCameraManager;
class ScriptObject;
class SObject;
class SorensonVideoCompressor;
class VideoDecompressor;

// The newest ActionScript 3 Camera object of an instance as the instance knows it (the
// script side answers). The instance is a root of its player's collector.
class CameraScriptLink {
public:
    virtual bool hasActivityListener() = 0;
    virtual void dispatchActivity(bool activating) = 0;

protected:
    ~CameraScriptLink() = default;
};

class CameraInstance final : public Gelmo::GCRoot, public VideoConsumerThreadList, public VideoConsumerStreamList {
public:
    // The older engine's object kind of a camera.
    static constexpr uint8_t kObjectKind = 12;

    CameraInstance(CorePlayer& player, media::CoreCamera* camera);
    ~CameraInstance() override;
    CameraInstance(const CameraInstance&) = delete;
    CameraInstance& operator=(const CameraInstance&) = delete;

    // ---- The consumer lists (main thread; replaceAll is not honoured).
    void addVideoConsumer(DisplayTimeline* timeline, void* slot, bool replaceAll) override;
    void removeVideoConsumer(DisplayTimeline* timeline) override;
    int32_t getProducerType() override { return kCamera; }
    void addStreamConsumer(VideoPublishStream* stream, void* slot) override;
    void removeStreamConsumer(VideoPublishStream* stream) override;
    void clearConsumers();

    // One pass, then the activity event when the motion state changed. True when a
    // frame was taken for the displays.
    bool process();
    bool service(bool& changed, bool& active);
    void startCapture();
    void stopCapture();
    void ensureLoopbackDecoder();
    void setActive(bool active);
    // Hands the picture to every display: the raw picture without a message; with the
    // loopback message, the first display decodes it and the others share or copy its
    // picture. True when a display was served.
    bool deliver(const media::QKMessage* message);

    // The activity level of an encoder's motion measure (-1: none measured).
    static int32_t activityLevelForMeasure(int32_t measure);

    CorePlayer& player() const { return m_player; }
    media::CoreCamera* camera() const { return m_camera; }
    ScriptObject* avm1Object() const { return m_object.object(); }
    CameraScriptLink* scriptObject() const { return m_scriptObject; }
    void setScriptObject(CameraScriptLink* object) { m_scriptObject = object; }
    bool isDefault() const { return m_isDefault; }
    void setDefault(bool isDefault) { m_isDefault = isDefault; }
    bool capturing() const { return m_capturing; }
    bool active() const { return m_active; }
    int32_t activityLevel() const { return m_activityLevel; }
    const media::FrameSizeHistory& deliveredHistory() const { return m_deliveredHistory; }
    const media::CameraFrameInfo* encodeContext() const { return m_encodeContext.get(); }
    VideoDecompressor* loopbackDecoder() const { return m_loopbackDecoder; }
    bool hasConsumers() const { return m_threadConsumers.head || m_streamConsumers.head; }

    CameraInstance* m_next = nullptr;

private:
    void makeScriptObject();
    int32_t privacy(int32_t flag);
    bool measureNeeded();
    // A stream of the publishing walk that gets no frame; `tell` lets a direct publisher
    // without peers hear of the frame.
    static bool skipStream(VideoPublishStream& stream, bool tell);
    // Encodes the frame for every publishing stream; the first motion measure given.
    int32_t publish();
    void countDroppedFrames();
    void releaseInfoStreams();
    PlatformCamera* platformCamera() const;
    // The raw picture into a video's bitmap.
    void copyRawPicture(SObject* video, PlatformCamera* platform);
    void releaseLoopbackDecoder();

    CorePlayer& m_player;
    CameraScriptLink* m_scriptObject = nullptr;
    ScriptAtom m_object;
    bool m_capturing = false;
    bool m_active = false;
    uint32_t m_lastActivityTime = 0;
    uint32_t m_lastFrameTime = 0;
    int32_t m_activityLevel = -1;
    media::FrameSizeHistory m_deliveredHistory;
    bool m_isDefault = false;
    bool m_destroying = false;
    int32_t m_modeGeneration = 0;
    std::unique_ptr<media::CameraFrameInfo> m_encodeContext;
    std::unique_ptr<SorensonVideoCompressor> m_compressor;
    // One use of the decoder while loopback is on.
    VideoDecompressor* m_loopbackDecoder = nullptr;
    ThreadConsumerList m_threadConsumers{};
    StreamConsumerList m_streamConsumers{};
    media::CoreCamera* m_camera;
};

class CameraInstanceManager {
public:
    // Over the globals' platform cameras, or over `cameras` when given.
    explicit CameraInstanceManager(CorePlayer& player, PlatformCameraManager* cameras = nullptr);
    ~CameraInstanceManager();
    CameraInstanceManager(const CameraInstanceManager&) = delete;
    CameraInstanceManager& operator=(const CameraInstanceManager&) = delete;

    // Deletes every instance (player shutdown).
    void destroyAll();
    // The instance of this manager whose older object the value is; null otherwise.
    CameraInstance* findByObject(const ScriptAtom& value) const;
    // The older object of the instance for the device id (null: the default device),
    // made on first request for the caller's security domain; null for an unknown id.
    void getCamera(ScriptAtom& out, const char* id);
    // The decimal id of the default device: the stored "defaultcamera" by name, else the
    // first device whose name names neither "vfw" nor "ati" (then stored); "0" otherwise.
    std::string defaultCameraId();
    // A new older-engine array of the device names under their decimal ids ("-1" too).
    void names(ScriptAtom& out);
    // Lists the devices again: a gone camera an instance still uses is kept detached.
    void scanHardware();
    // Once a tick: every instance's pass; true when any took a frame.
    bool serviceAll();

    // The camera behind the device's core camera, or null.
    PlatformCamera* platformCamera(const media::CoreCamera* camera) const;
    PlatformCameraManager* platformManager() const;
    CameraInstance* instances() const { return m_head; }
    CorePlayer& player() const { return m_player; }

private:
    CorePlayer& m_player;
    PlatformCameraManager* m_cameras;
    CameraInstance* m_head = nullptr;
};

} // namespace vello
