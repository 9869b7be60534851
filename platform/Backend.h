// What the application runs on: the screen and device it shows, the clock and event
// source its run loop uses, where presented frames and sound go, and the outside world.
// The headless backend serves tests and scripted runs; a windowed one serves people.
#pragma once

#include "platform/AudioOutput.h"
#include "platform/Device.h"
#include "platform/Geometry.h"
#include "platform/Ref.h"
#include "platform/Screen.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace platform {

class Clock;
class Clipboard;
class EventSource;
class Accelerometer;
class FileDialog;
class ImagePicker;
class CameraPicker;
class LocationService;
class Layer;
class MicrophoneList;
class RunLoop;
class SpeakerOutputFactory;
class CaptureInputFactory;
class CameraCapture;
class WebView;

enum class TouchPhase : int;

// One finger's part of an input event, at a screen point.
struct TouchInput {
    int finger = 0;
    Point point;
};

// A key of the keyboard: a printable character, or one of the named keys, on the main
// keyboard or on the numeric keypad.
enum class NamedKey { None, Enter, Escape, Tab, Backspace, Delete, Space };
enum class KeyLocation { Standard, NumPad };
struct KeyInput {
    NamedKey named = NamedKey::None;
    // The character, when `named` is None.
    char32_t character = 0;
    KeyLocation location = KeyLocation::Standard;

    bool operator==(const KeyInput&) const = default;
};

// The modifier keys, as bits of the set a backend holds down. They type nothing: they
// reach the application only as this set, which keys and touches are read with.
enum ModifierKey : uint32_t {
    kShiftKey = 1,
    kControlKey = 2,
    kAltKey = 4,
    kCommandKey = 8,
};

// What the keyboard does to the focused text control, or the keyboard itself showing
// (with its height in screen points) or hiding.
struct TextEdit {
    enum class Kind { Type, Select, Return, Backspace, Keyboard };
    Kind kind = Kind::Type;
    std::string text;             // Type: the characters typed (UTF-8)
    size_t start = 0, end = 0;    // Select: the range, in UTF-16 units
    std::optional<double> keyboardHeight; // Keyboard: shown with this height; none: hidden

    bool operator==(const TextEdit&) const = default;
};

enum class LifeCycleEvent {
    ResignActive,
    BecomeActive,
    MemoryWarning,
    Terminate,
};

// Where a backend delivers input (the application), on the run loop's thread.
class BackendClient {
public:
    // Fingers that changed together, all in one phase, at a clock time in seconds.
    virtual void touchesArrived(TouchPhase phase, std::span<const TouchInput> touches, double timestamp) = 0;
    // A key went down or up, at a clock time in seconds.
    virtual void keyArrived(const KeyInput& key, bool down, double timestamp) = 0;
    // A text edit for the first-responder text control, or a keyboard notice.
    virtual void textEditArrived(const TextEdit& edit) = 0;
    virtual void lifeCycleEvent(LifeCycleEvent event) = 0;
    virtual void deviceRotated(int orientation) = 0;
    // The backend's run is over.
    virtual void runEnded() = 0;

protected:
    ~BackendClient() = default;
};

class Backend {
public:
    virtual ~Backend() = default;

    virtual const ScreenConfig& screenConfig() const = 0;
    virtual const DeviceConfig& deviceConfig() const = 0;
    virtual double statusBarAnimationDuration() const { return 0.3; }

    virtual Clock& clock() = 0;
    virtual EventSource& eventSource() = 0;
    // Called once the application is ready to take input (null when it goes away).
    virtual void attach(BackendClient* client, RunLoop& loop) = 0;

    // A layer drew a new frame.
    virtual void presented(const Layer& layer) = 0;
    virtual AudioOutput& audioOutput() = 0;
    // Where live audio players get their outputs, and the microphones; null where the
    // backend has none.
    virtual SpeakerOutputFactory* speakerOutputs() { return nullptr; }
    virtual MicrophoneList* microphones() { return nullptr; }
    // The file dialogs; null where the backend shows none.
    virtual FileDialog* fileDialog() { return nullptr; }
    // The album picker and the camera screen; null where the backend has none.
    virtual ImagePicker* imagePicker() { return nullptr; }
    virtual CameraPicker* cameraPicker() { return nullptr; }
    // The machine's clipboard text; null where the backend has none.
    virtual Clipboard* clipboard() { return nullptr; }
    // Where microphones get their capture sources; null where nothing records.
    virtual CaptureInputFactory* captureInputs() { return nullptr; }
    // The machine's accelerometer and location service; null where it has none.
    virtual Accelerometer* accelerometer() { return nullptr; }
    virtual LocationService* locationService() { return nullptr; }
    // The machine's picture capture devices; null where it has none (the window's
    // backend has them only in a build with video capture, and with the run's consent).
    virtual CameraCapture* cameraCapture() { return nullptr; }
    // Whether frames may be paced by a thread waiting in real time (false when the
    // clock is virtual: such a thread would wait in real time for virtual time).
    virtual bool wantsPacingThread() const = 0;
    // Answers whether the URL was opened outside the application.
    virtual bool openURL(const std::string& url) = 0;
    // The modifier keys held now (`ModifierKey` bits), as the input delivered so far
    // left them.
    virtual uint32_t modifierKeys() const { return 0; }
    // A web view for the UI tree: one without a web engine, which fails every load,
    // unless the backend has a better one.
    virtual Ref<WebView> makeWebView();
};

} // namespace platform
