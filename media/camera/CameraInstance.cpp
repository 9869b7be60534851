#include "media/camera/CameraInstance.h"

#include "media/camera/CameraNative.h"
#include "media/camera/PlatformCamera.h"
#include "media/camera/VideoPublishStream.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/display/VideoDecompressor.h"
#include "player/core/CString.h"
#include "player/display/SorensonVideo.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"

#include "memory/RuntimeClocks.h"
#include "net/http/security/SecurityContext.h"
#include "net/http/security/SecurityScopes.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace vello {

namespace {

ScriptAtom objectAtom(ScriptObject* object) { return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject); }

bool isString(const ScriptAtom& value) { return value.kind() == ScriptAtom::kString || value.kind() == ScriptAtom::kName; }

// The older object's prototype getters, numbered 100 on in this order.
constexpr const char* kGetters[] = {"nativeModes", "keyFrameInterval", "bandwidth", "motionLevel", "motionTimeout",
                                    "quality",     "loopback",         "width",     "height",      "fps",
                                    "activityLevel", "muted",          "currentFps", "name",       "index"};
constexpr uintptr_t kFirstGetter = 100;
// No setter: the native does nothing for this index.
constexpr uintptr_t kNoSetter = 1000;

// The character type of a video display object.
constexpr int32_t kVideoCharacter = 10;
// The message type of video.
constexpr uint8_t kVideoMessage = 9;

// The highest default index looked at.
constexpr int kLastDefaultIndex = 9998;

// Whether `id` is a plain decimal integer: its text is the decimal text of its value.
bool decimalId(const std::string& id, int32_t& value)
{
    const char* const end = id.data() + id.size();
    const auto [at, error] = std::from_chars(id.data(), end, value);
    return error == std::errc() && at == end && std::to_string(value) == id;
}

// The encoders' view of the camera's frame record.
CameraFrameInfo encoderFrame(const media::CameraFrameInfo& frame)
{
    CameraFrameInfo view;
    view.settings = &frame.m_settings->keyFrameInterval;
    view.width = frame.m_width;
    view.height = frame.m_height;
    view.framesPerSecond = frame.m_frameRate;
    view.pixels = frame.m_pixels;
    view.pixelFormat = frame.m_bytesPerPixel;
    return view;
}

} // namespace

// ---- The instance.

CameraInstance::CameraInstance(CorePlayer& player, media::CoreCamera* camera)
    : Gelmo::GCRoot(player.gc(), this, sizeof(CameraInstance))
    , m_player(player)
    , m_camera(camera)
{
    ThreadConsumerList::init(&m_threadConsumers);
    StreamConsumerList::init(&m_streamConsumers);
    m_deliveredHistory.init();
    m_camera->setOwner(&m_player);
    makeScriptObject();
}

CameraInstance::~CameraInstance()
{
    m_camera->setOwner(nullptr);
    // The pass that stops capture raises no event: the player is going.
    m_destroying = true;
    clearConsumers();
    releaseLoopbackDecoder();
    m_compressor.reset();
    m_scriptObject = nullptr;
    ThreadConsumerList::clear(&m_threadConsumers);
    StreamConsumerList::clear(&m_streamConsumers);
    m_deliveredHistory.clear();
    m_object.release();
}

void CameraInstance::makeScriptObject()
{
    ScriptObject* const object = m_player.newScriptObject();
    m_object.copy(objectAtom(object));
    object->ownNativeRecord()->m_nativeData = reinterpret_cast<uintptr_t>(this);
    m_player.scriptGlobals().setObjectClassByName(object, "Camera", false);
    object->setType(kObjectKind);
    ScriptObject* const prototype = object->getPrototype();
    if (!prototype || (prototype->objectFlags() & ScriptObject::kAccessorsInstalled))
        return;
    for (size_t i = 0; i < std::size(kGetters); ++i)
        prototype->addPropertyByName(kGetters[i], &cameraGetterEntry, kFirstGetter + i, kNoSetter, 0);
    prototype->setObjectFlags(prototype->objectFlags() | ScriptObject::kAccessorsInstalled);
}

int32_t CameraInstance::privacy(int32_t flag) { return m_player.privacyDecision(avm1Object(), flag); }

void CameraInstance::addVideoConsumer(DisplayTimeline* timeline, void* slot, bool)
{
    ThreadConsumerList::add(&m_threadConsumers, timeline, slot);
}

void CameraInstance::removeVideoConsumer(DisplayTimeline* timeline)
{
    ThreadConsumerList::remove(&m_threadConsumers, timeline);
    process();
}

void CameraInstance::addStreamConsumer(VideoPublishStream* stream, void* slot)
{
    StreamConsumerList::add(&m_streamConsumers, stream, slot);
}

void CameraInstance::removeStreamConsumer(VideoPublishStream* stream)
{
    StreamConsumerList::remove(&m_streamConsumers, stream);
    process();
}

void CameraInstance::clearConsumers()
{
    ThreadConsumerList::clear(&m_threadConsumers);
    StreamConsumerList::clear(&m_streamConsumers);
    process();
}

bool CameraInstance::process()
{
    bool changed = false;
    bool active = false;
    const bool delivered = service(changed, active);
    if (changed)
        setActive(active);
    return delivered;
}

int32_t CameraInstance::activityLevelForMeasure(int32_t measure)
{
    return std::clamp(int32_t(100.0 * (100 - measure) / 60), 0, 100);
}

bool CameraInstance::measureNeeded()
{
    if (m_camera->settings().motionLevel == 100)
        return false;
    if (m_scriptObject && m_scriptObject->hasActivityListener())
        return true;
    ScriptObject* const object = avm1Object();
    return object && object->findMemberByName("onActivity");
}

bool CameraInstance::service(bool& changed, bool& active)
{
    changed = false;
    active = false;
    const bool wanted = hasConsumers() && privacy(1) == 0;
    PlatformCamera::yield();
    Gelmo::CriticalSectionGuard settings(m_camera->settingsLock());
    if (m_camera->modeGeneration() != m_modeGeneration) {
        stopCapture();
        m_modeGeneration = m_camera->modeGeneration();
    }
    if (!wanted) {
        stopCapture();
        return false;
    }
    startCapture();
    media::FrameGuard guard(*m_camera);
    if (!guard.acquired())
        return false;
    const uint32_t frameTime = m_camera->lastFrameTime();
    if (int32_t(frameTime - m_lastFrameTime) <= 0 || !m_camera->frameBuffer())
        return false;
    m_lastFrameTime = frameTime;
    PlatformCamera* const platform = platformCamera();
    if (platform)
        platform->copyFrame();

    const bool loopback = m_camera->loopback();
    bool encodeNeeded = m_threadConsumers.head && loopback;
    for (StreamConsumerNode* node = m_streamConsumers.head; node && !encodeNeeded; node = node->next) {
        auto& stream = *static_cast<VideoPublishStream*>(const_cast<void*>(node->stream));
        if (stream.publishing() && stream.connected() && stream.streamId() != 0 && !skipStream(stream, true))
            encodeNeeded = true;
    }
    const bool measure = measureNeeded();
    std::unique_ptr<media::QKMessage> loopbackMessage;
    bool loopbackEmpty = false;
    if (encodeNeeded || measure) {
        ensureLoopbackDecoder();
        m_encodeContext->setPixels(m_camera->frameBuffer(), m_camera->bytesPerPixel());
        int32_t motion = publish();
        if (loopback || motion == -1) {
            if (!m_compressor)
                m_compressor = std::make_unique<SorensonVideoCompressor>(&m_player);
            std::unique_ptr<media::QKMessage> own = m_compressor->compressFrame(encoderFrame(*m_encodeContext), &motion);
            // Without loopback only the motion measure was wanted: the message goes at once.
            if (loopback) {
                loopbackEmpty = !own;
                loopbackMessage = std::move(own);
            }
        }
        m_activityLevel = activityLevelForMeasure(motion);
        if (m_camera->settings().motionLevel != 100) {
            changed = true;
            active = m_activityLevel >= m_camera->settings().motionLevel;
        }
    } else {
        countDroppedFrames();
    }
    releaseInfoStreams();
    if (loopbackEmpty)
        return true;
    m_deliveredHistory.record(loopbackMessage ? loopbackMessage->payloadLength() : 1, m_camera->requestedFps());
    return deliver(loopbackMessage.get());
}

bool CameraInstance::skipStream(VideoPublishStream& stream, bool tell)
{
    if (stream.videoFlowBlocked())
        return true;
    if (stream.directPublisherWithoutPeers()) {
        if (tell)
            stream.noteVideoFrameSkipped();
        return true;
    }
    return false;
}

int32_t CameraInstance::publish()
{
    int32_t motion = -1;
    for (StreamConsumerNode* node = m_streamConsumers.head; node; node = node->next) {
        auto& stream = *static_cast<VideoPublishStream*>(const_cast<void*>(node->stream));
        if (!stream.publishing() || stream.streamId() == 0)
            continue;
        if (!stream.connected()) {
            ++stream.m_droppedFrames;
            continue;
        }
        if (skipStream(stream, false))
            continue;
        if (!stream.m_videoCompressor)
            stream.m_videoCompressor = std::make_unique<SorensonVideoCompressor>(&m_player);
        std::unique_ptr<media::QKMessage> message =
            stream.m_videoCompressor->compressFrame(encoderFrame(*m_encodeContext), &motion);
        if (!message)
            continue;
        message->setStreamId(stream.streamId());
        uint32_t time = stream.mapTimestamp(message->timestamp());
        if (int32_t(time - stream.m_lastVideoTimestamp) < 0)
            time = stream.m_lastVideoTimestamp;
        stream.m_lastVideoTimestamp = time;
        message->setTimestamp(time);
        std::unique_ptr<media::QKMessage> info;
        if (stream.m_videoInfoState == VideoPublishStream::kVideoInfoWanted) {
            if (stream.m_videoInfoDelay >= 1) {
                info = std::make_unique<media::QKMessage>(1);
                info->setType(kVideoMessage);
                info->setDataSize(1);
                info->payload()[0] = m_camera->snapshotTagByte();
                info->setStreamId(stream.streamId());
                info->setTimestamp(time + uint32_t(stream.m_videoInfoDelay));
            }
            stream.m_videoInfoState = VideoPublishStream::kVideoInfoSent;
        }
        stream.sendMessage(std::move(message));
        if (info)
            stream.sendMessage(std::move(info));
        stream.noteVideoFrameSent();
    }
    return motion;
}

void CameraInstance::countDroppedFrames()
{
    for (StreamConsumerNode* node = m_streamConsumers.head; node; node = node->next) {
        auto& stream = *static_cast<VideoPublishStream*>(const_cast<void*>(node->stream));
        if (stream.publishing() && !stream.connected() && stream.streamId() != 0)
            ++stream.m_droppedFrames;
    }
}

void CameraInstance::releaseInfoStreams()
{
    for (StreamConsumerNode* node = m_streamConsumers.head; node;) {
        auto* const stream = static_cast<VideoPublishStream*>(const_cast<void*>(node->stream));
        if (stream->m_videoInfoState != VideoPublishStream::kVideoInfoSent) {
            node = node->next;
            continue;
        }
        stream->m_videoInfoState = 0;
        StreamConsumerList::remove(&m_streamConsumers, stream);
        node = m_streamConsumers.head;
    }
}

PlatformCamera* CameraInstance::platformCamera() const
{
    CameraInstanceManager* const manager = m_player.services().m_cameras.get();
    return manager ? manager->platformCamera(m_camera) : nullptr;
}

void CameraInstance::copyRawPicture(SObject* video, PlatformCamera* platform)
{
    const int32_t width = m_camera->width();
    const int32_t height = m_camera->height();
    VideoDecompressor::prepareOutput(m_loopbackDecoder, video, width, height, false, false);
    SBitmapCore* const bitmap = videoBitmapOf(video);
    if (!bitmap || !platform)
        return;
    bitmap->lockBits(true);
    if (!bitmap->m_bits)
        bitmap->ensureDecoded();
    if (bitmap->m_bits && bitmap->m_width == width && bitmap->m_height == height)
        platform->copyToBitmap(bitmap->m_bits, size_t(bitmap->m_rowBytes));
    bitmap->markChanged(0, width, 0, height);
    bitmap->unlockBits();
}

bool CameraInstance::deliver(const media::QKMessage* message)
{
    PlatformCamera* const platform = platformCamera();
    const int32_t width = m_camera->width();
    const int32_t height = m_camera->height();
    SObject* first = nullptr;
    bool served = false;
    for (ThreadConsumerNode* node = m_threadConsumers.head; node; node = node->next) {
        DisplayTimeline* const timeline = ThreadConsumerNode::target(node);
        SObject* const video = timeline ? timeline->rootObject : nullptr;
        if (!video || video->characterType != kVideoCharacter)
            continue;
        if (!message || !m_loopbackDecoder) {
            copyRawPicture(video, platform);
        } else if (!first) {
            first = video;
            m_loopbackDecoder->decodeMessage(video, *message, false, false);
        } else {
            VideoDecompressor::prepareOutput(m_loopbackDecoder, video, width, height, false, false);
            SBitmapCore* const bitmap = videoBitmapOf(video);
            SBitmapCore* const source = videoBitmapOf(first);
            if (bitmap && source && bitmap->m_format == SBitmapCore::kVideo) {
                bitmap->setDecompressor(source->decompressor());
            } else if (bitmap && source) {
                bitmap->setDecompressor(nullptr);
                bitmap->lockBits(true);
                source->lockBits(false);
                if (!bitmap->m_bits)
                    bitmap->ensureDecoded();
                if (!source->m_bits)
                    source->ensureDecoded();
                if (bitmap->m_bits && source->m_bits && bitmap->m_width == width && bitmap->m_height == height
                    && source->m_width == width && source->m_height == height) {
                    for (int32_t y = 0; y < height; ++y)
                        std::memcpy(bitmap->m_bits + size_t(y) * size_t(bitmap->m_rowBytes),
                                    source->m_bits + size_t(y) * size_t(source->m_rowBytes), size_t(width) * 4);
                }
                bitmap->markChanged(0, width, 0, height);
                source->unlockBits();
                bitmap->unlockBits();
            }
        }
        video->setModified(1);
        served = true;
    }
    return served;
}

void CameraInstance::startCapture()
{
    if (m_capturing) {
        m_camera->addUse(0);
        return;
    }
    m_capturing = true;
    // A stop let go of the camera's owner: a new capture wakes this player again.
    m_camera->setOwner(&m_player);
    m_camera->addUse(1);
    m_deliveredHistory.clear();
    m_encodeContext = std::make_unique<media::CameraFrameInfo>(m_camera->width(), m_camera->height(),
                                                               float(m_camera->requestedFps()), &m_camera->settings());
}

void CameraInstance::stopCapture()
{
    if (!m_capturing)
        return;
    m_capturing = false;
    m_camera->addUse(-1);
    m_camera->setOwner(nullptr);
    m_encodeContext.reset();
    m_activityLevel = -1;
    m_lastActivityTime = 0;
    setActive(false);
}

void CameraInstance::ensureLoopbackDecoder()
{
    if (!m_camera->loopback()) {
        releaseLoopbackDecoder();
        return;
    }
    if (m_loopbackDecoder)
        return;
    m_loopbackDecoder = new SorensonVideoDecompressor(nullptr, &m_player, nullptr);
    m_loopbackDecoder->addRef();
    // The next encoding starts a new stream for the new decoder.
    m_compressor.reset();
}

void CameraInstance::releaseLoopbackDecoder()
{
    if (VideoDecompressor* const decoder = std::exchange(m_loopbackDecoder, nullptr))
        decoder->release();
}

void CameraInstance::setActive(bool active)
{
    const uint32_t now = Gelmo::timerMilliseconds();
    if (active) {
        m_lastActivityTime = now;
        if (m_active)
            return;
        m_active = true;
    } else {
        if (!m_active || int32_t(now - m_lastActivityTime) < m_camera->settings().motionTimeout)
            return;
        m_active = false;
    }
    if (m_destroying || privacy(0) != 0)
        return;
    ScriptObject* const object = avm1Object();
    const StrictModeManager strict = StrictModeManager::StrictModeManagerForObject(m_player, object);
    if (m_scriptObject) {
        m_scriptObject->dispatchActivity(m_active);
        return;
    }
    if (!object)
        return;
    ScriptAtom argument;
    argument.setBoolean(m_active);
    // An abort has dropped the pending actions already.
    m_player.callMethodByName(object, "onActivity", &argument, 1);
}

// ---- The manager.

CameraInstanceManager::CameraInstanceManager(CorePlayer& player, PlatformCameraManager* cameras)
    : m_player(player)
    , m_cameras(cameras)
{
}

CameraInstanceManager::~CameraInstanceManager() { destroyAll(); }

void CameraInstanceManager::destroyAll()
{
    while (CameraInstance* instance = m_head) {
        m_head = instance->m_next;
        delete instance;
    }
}

CameraInstance* CameraInstanceManager::findByObject(const ScriptAtom& value) const
{
    if (value.kind() != ScriptAtom::kObject)
        return nullptr;
    const auto* object = static_cast<const ScriptObject*>(value.untaggedPointer());
    const ScriptObjectNativeRecord* native = object ? object->nativeRecord() : nullptr;
    if (!native)
        return nullptr;
    for (CameraInstance* instance = m_head; instance; instance = instance->m_next)
        if (reinterpret_cast<uintptr_t>(instance) == native->m_nativeData)
            return instance;
    return nullptr;
}

PlatformCameraManager* CameraInstanceManager::platformManager() const
{
    if (m_cameras)
        return m_cameras;
    CoreGlobals* const globals = m_player.globals();
    return globals ? globals->cameraManager : nullptr;
}

PlatformCamera* CameraInstanceManager::platformCamera(const media::CoreCamera* camera) const
{
    PlatformCameraManager* const cameras = platformManager();
    if (!cameras || !camera)
        return nullptr;
    for (PlatformCamera* each : cameras->cameras())
        if (&each->camera() == camera)
            return each;
    return nullptr;
}

void CameraInstanceManager::getCamera(ScriptAtom& out, const char* id)
{
    out.setNull();
    PlatformCameraManager* const cameras = platformManager();
    if (!cameras)
        return;
    const bool isDefault = !id;
    std::string wanted;
    if (id) {
        wanted = id;
    } else {
        for (CameraInstance* instance = m_head; instance && wanted.empty(); instance = instance->m_next)
            if (instance->isDefault())
                wanted = instance->camera()->id();
        if (wanted.empty())
            wanted = defaultCameraId();
    }
    cameras->scan(wanted);
    media::CoreCamera* const camera = cameras->findById(wanted);
    if (!camera)
        return;
    const ScopedSecurityWarnings noWarnings(m_player, false);
    const ScopedLocalSecurityDialogs noDialogs(m_player, false);
    const SecurityContext* const running = m_player.security().currentContext();
    const SecurityDomain* const domain = running ? running->getSecurityDomain(0) : nullptr;
    CameraInstance* found = nullptr;
    CameraInstance** tail = &m_head;
    for (CameraInstance* instance = m_head; instance; instance = instance->m_next) {
        tail = &instance->m_next;
        if (found || instance->camera() != camera || instance->isDefault() != isDefault)
            continue;
        const SecurityContext* const own = instance->avm1Object()->securityContext();
        if ((own ? own->getSecurityDomain(0) : nullptr) == domain)
            found = instance;
    }
    if (!found) {
        found = new CameraInstance(m_player, camera);
        found->setDefault(isDefault);
        *tail = found;
    }
    out.copy(objectAtom(found->avm1Object()));
}

std::string CameraInstanceManager::defaultCameraId()
{
    PlatformCameraManager* const cameras = platformManager();
    if (!cameras)
        return "0";
    ScriptAtom setting;
    m_player.readSetting("defaultcamera", setting);
    std::string stored;
    if (isString(setting)) {
        char* const text = setting.toUTF8CString();
        stored = text ? text : "";
        freeCString(text);
    }
    setting.release();
    for (int i = 0; i <= kLastDefaultIndex; ++i) {
        const std::string id = std::to_string(i);
        cameras->scan(id);
        media::CoreCamera* const camera = cameras->findById(id);
        if (!camera)
            return "0";
        PlatformCamera* const platform = platformCamera(camera);
        if (!platform)
            continue;
        const std::string name = platform->getName();
        if (!stored.empty()) {
            if (name == stored)
                return id;
            continue;
        }
        std::string lower = name;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        if (lower.find("vfw") == std::string::npos && lower.find("ati") == std::string::npos) {
            m_player.storeSetting("defaultcamera", name.c_str());
            return id;
        }
    }
    return "0";
}

void CameraInstanceManager::names(ScriptAtom& out)
{
    out.setNewArray(m_player);
    PlatformCameraManager* const cameras = platformManager();
    if (!cameras)
        return;
    cameras->scan("999999");
    ScriptObject* const array = out.object();
    for (PlatformCamera* each : cameras->cameras()) {
        int32_t index = 0;
        if (!array || !decimalId(each->camera().id(), index))
            continue;
        ScriptAtom name;
        name.setCString(m_player, each->getName().c_str(), m_player.version().currentSwfVersion());
        if (index >= 0) {
            array->setElement(index, name);
        } else {
            array->setMemberByName(each->camera().id().c_str(), name, 0);
        }
        name.release();
    }
}

void CameraInstanceManager::scanHardware()
{
    PlatformCameraManager* const cameras = platformManager();
    if (!cameras)
        return;
    std::vector<std::unique_ptr<PlatformCamera>> gone;
    cameras->rescan(gone);
    // Every camera handed back, not only the first: a used one stays reachable for its
    // instances, the others are closed.
    for (std::unique_ptr<PlatformCamera>& camera : gone) {
        bool used = false;
        for (CameraInstance* instance = m_head; instance && !used; instance = instance->m_next)
            used = instance->camera() == &camera->camera();
        if (used)
            cameras->keepDetached(std::move(camera));
        else
            camera.reset();
    }
}

bool CameraInstanceManager::serviceAll()
{
    bool delivered = false;
    for (CameraInstance* instance = m_head; instance; instance = instance->m_next)
        delivered = instance->process() || delivered;
    return delivered;
}

VideoPublishStream::~VideoPublishStream() = default;

} // namespace vello
