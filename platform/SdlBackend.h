// The backend that shows the application to a person: the screen in an SDL2 window of
// its size in pixels (never resized: the screen it stands for never changes size), each
// presented layer's contents uploaded into a streaming texture and shown, the left mouse
// button as one finger, the keyboard as keys (the modifiers as the set held down), the
// window's focus and minimising as the application's resignation and activation, its
// closing (or a stop signal, `StopSignals.h`, or the loss of its X display) as the
// termination, the real clock, and
// sound through the SDL2 audio device.
//
// Every SDL video call runs on the thread that made the backend (the main thread); the
// event source's `wake` is the one call other threads make (the frame pacer's requests
// through the run loop). Built when SDL2 is found; without it nothing is available.
#pragma once

#include "platform/Backend.h"
#include "platform/Clock.h"
#include "platform/EventSource.h"
#include "platform/Clipboard.h"
#include "platform/FileDialog.h"
#include "platform/MediaPickers.h"
#include "platform/MicrophoneList.h"
#include "platform/RealtimeAudioOutput.h"
#include "platform/CaptureInput.h"
#include "platform/CameraCapture.h"
#include "platform/SpeakerOutput.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Image;
struct SdlKeyState;

struct SdlConfig {
    ScreenConfig screen;
    DeviceConfig device;
    std::string title = "Tarmo";
    // Takes each log line (without its newline); null writes them to standard error.
    std::function<void(const std::string&)> log;
    // Called after each presented frame is shown: its number (from 1), its image (null
    // without contents) and the image's checksum.
    std::function<void(uint64_t frame, const Image* image, uint32_t checksum)> framePresented;
    // Whether the run may record from the machine's microphone; without it every
    // microphone fails to open.
    bool allowMicrophone = false;
    // Whether the run may open the machine's video devices (a device is opened to be
    // listed): without it, or in a build without TARMO_CAMERA_V4L2, there is no camera.
    bool allowCamera = false;
};

class SdlBackend final : public Backend, private SpeakerOutputFactory, private CaptureInputFactory {
public:
    // The finger the mouse stands for.
    static constexpr int kMouseFinger = 1;

    // Whether a video device can be initialised (false in a build without SDL2).
    static bool available();
    // The window, its renderer and the sound output; null (with the reason logged) when
    // one of them cannot be made.
    static std::unique_ptr<SdlBackend> create(SdlConfig config);
    ~SdlBackend() override;

    SdlBackend(const SdlBackend&) = delete;
    SdlBackend& operator=(const SdlBackend&) = delete;

    const ScreenConfig& screenConfig() const override { return m_config.screen; }
    const DeviceConfig& deviceConfig() const override { return m_config.device; }

    Clock& clock() override { return RealClock::instance(); }
    EventSource& eventSource() override { return m_source; }
    void attach(BackendClient* client, RunLoop& loop) override;

    // Uploads the contents into the texture and shows them at the window's top left.
    void presented(const Layer& layer) override;
    AudioOutput& audioOutput() override { return m_audio; }
    // Each live audio player plays on an SDL2 device of its own.
    SpeakerOutputFactory* speakerOutputs() override { return this; }
    MicrophoneList* microphones() override { return &m_microphones; }
    FileDialog* fileDialog() override { return &m_fileDialog; }
    ImagePicker* imagePicker() override { return &m_picker; }
    CameraPicker* cameraPicker() override { return &m_picker; }
    // SDL's clipboard text.
    Clipboard* clipboard() override { return &m_clipboard; }
    CaptureInputFactory* captureInputs() override { return this; }
    // The machine's video devices, made on the first ask when the run allows them.
    CameraCapture* cameraCapture() override;
    // The clock is real: a thread may wait for frames in real time.
    bool wantsPacingThread() const override { return true; }
    // Logs the URL and refuses it: nothing outside is started.
    bool openURL(const std::string& url) override;
    // The window's: Shift, Control, Alt and the GUI key (as command) as its last key
    // event found them.
    uint32_t modifierKeys() const override;

    SdlAudioOutput& sdlAudioOutput() { return m_audio; }
    uint64_t framesPresented() const { return m_frames; }
    // Contents uploaded into the texture (a frame without contents uploads none).
    uint64_t texturesUploaded() const { return m_uploads; }
    // The window's size in pixels.
    uint32_t windowWidth() const { return m_windowWidth; }
    uint32_t windowHeight() const { return m_windowHeight; }
    // The SDL window's id (what its events carry) and the window itself, as SDL's
    // `SDL_Window*`, for whoever reads the shown pixels back.
    uint32_t windowId() const;
    void* nativeWindow() const { return m_window; }
    // Whether the connection to the window's X server broke (the server went, or the
    // window was killed): the run ends as its termination, and nothing more is shown.
    bool displayLost() const;

private:
    // SDL's clipboard; every call runs after the backend's video started, on its thread.
    class SdlClipboard final : public Clipboard {
    public:
        void setText(const std::string& text) override;
        std::optional<std::string> text() override;
        bool hasText() override;
        void clear() override;
    };

    class Source final : public EventSource {
    public:
        explicit Source(SdlBackend& backend)
            : m_backend(backend)
        {
        }
        void waitUntil(uint64_t deadlineNanoseconds) override;
        // Pushes the backend's wake event, or writes to the wake pipe of a watched
        // display (one while an earlier one is still unseen).
        void wake() override;
        void pumpEvents() override;

    private:
        // The wait of a watched display: on its connection and the wake pipe.
        void waitOnDisplay(uint64_t deadlineNanoseconds);

        // Not used by a build without SDL2.
        [[maybe_unused]] SdlBackend& m_backend;
        std::atomic<bool> m_wakePending{false};
    };

    explicit SdlBackend(SdlConfig config);
    bool open();
    void log(const std::string& line);
    // One SDL event, translated for the client.
    void dispatch(const void* event);
    // A key event; `typed` is the character the key typed as text, or 0.
    void deliverKey(char32_t typed, const void* keyEvent, bool down);
    void setActive(bool active);
    // While a text control is the first responder the keyboard edits it: typed text,
    // Return and Backspace become its edits and no key reaches the application. Answers
    // whether the event was taken.
    bool editText(const void* event);
    // The window closed, a stop signal or the display lost: the termination (told once),
    // and the run's end.
    void terminate();
    bool ensureTexture(const Image& image);
    void closeVideo();
    std::unique_ptr<SpeakerOutput> makeSpeakerOutput() override { return std::make_unique<SdlSpeakerOutput>(); }
    std::unique_ptr<CaptureInput> makeCaptureInput() override;

    SdlConfig m_config;
    Source m_source{*this};
    SdlAudioOutput m_audio;
    SdlMicrophoneList m_microphones;
    CancellingFileDialog m_fileDialog;
    CancellingPicker m_picker;
    SdlClipboard m_clipboard;
    std::unique_ptr<CameraCapture> m_cameras;
    bool m_noCameraLogged = false;
    BackendClient* m_client = nullptr;
    bool m_videoStarted = false;
    // Its X display is watched for a broken connection (SdlX11Display_p.h), and the
    // event loop waits on it and on this pipe, written by `wake`.
    bool m_displayWatched = false;
    int m_wakePipe[2] = {-1, -1};
    // SDL's window, renderer and texture, kept opaque here.
    void* m_window = nullptr;
    void* m_renderer = nullptr;
    void* m_texture = nullptr;
    uint32_t m_textureWidth = 0;
    uint32_t m_textureHeight = 0;
    uint32_t m_textureFormat = 0;
    uint32_t m_windowWidth = 0;
    uint32_t m_windowHeight = 0;
    // The left button is down: the finger touches the screen.
    bool m_fingerDown = false;
    std::unique_ptr<SdlKeyState> m_keys;
    // Whether the application was last told it is active (focus and minimising both
    // speak for it, so each change is told once).
    bool m_active = true;
    bool m_terminationTold = false;
    // A text control was the first responder at the last event.
    bool m_editing = false;
    uint64_t m_frames = 0;
    uint64_t m_uploads = 0;
};

} // namespace platform
