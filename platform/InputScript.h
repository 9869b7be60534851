// The input script of a headless run: what happens at which virtual time, which frames
// to dump, and when the run ends.
//
// One command a line, times in virtual seconds:
//     T down|move|up|cancel FINGER X Y     a finger at a screen point
//     T key down|up K [numpad]             a key: a printable character, or enter,
//                                          escape, tab, backspace, delete or space;
//                                          with numpad, the numeric keypad's (a digit,
//                                          . + - * / = or enter)
//     T key down|up shift|control|alt|command
//                                          a modifier key, held from its down to its
//                                          up: it types nothing, the backend holds it
//                                          (`Backend::modifierKeys`)
//     T resign|activate|memwarn|terminate  a life-cycle message
//     T rotate O                           the device turns to orientation O (0..6)
//     T type TEXT                          the keyboard types TEXT (the rest of the
//                                          line) into the focused text control
//     T select A B                         the user selects its units A to B
//     T return                             Return pressed in it
//     T keyboard HEIGHT|hide               the keyboard shows with that height in
//                                          points, or hides
//     dump every N | dump at N             frames to write as PNG files (where the
//                                          backend writes frames: the command's --png)
//     end T                                the run ends at T
//     microphone NAME                      a microphone of that name (the rest of the
//                                          line); the first is the default
//     capture tone HZ AMPLITUDE            what the microphones record: a sine tone
//                                          (without it, nothing records)
//     capture wav PATH                     what they record: a WAV file's samples,
//                                          looped (the path is the rest of the line,
//                                          from the script's directory when relative;
//                                          `loadCaptureFile` reads it)
//     camera NAME [back]                   a camera of that name (the rest of the line;
//                                          a last word 'back' makes it face back); the
//                                          first is the default
//     camera picture PATH                  what the cameras show: a PNG file's picture
//                                          (the path as for 'capture wav';
//                                          `loadCameraPicture` reads it)
//     camera pattern                       what they show: a bar moving a column a
//                                          picture (also without either line)
//     dialog open PATH... | dialog save PATH | dialog cancel
//                                          the answer of the next file dialog that
//                                          opens: the files picked, the destination
//                                          picked, or a cancel (with no line left, a
//                                          dialog is cancelled)
//     T web finish | T web fail CODE TEXT | T web navigate URL | T web title TEXT |
//     T web tls HOST                       what the headless web views report: the
//                                          current load finished, failed with that
//                                          code and description, the page asks for
//                                          URL, the page's title is TEXT, the current
//                                          load met a certificate of HOST that is not
//                                          trusted (TEXT and URL: the rest of the line)
//     trust HOST accept|refuse|unreachable how the server HOST answers a certificate
//                                          check: its trust proceeds, fails (the user
//                                          is asked), or it cannot be reached (a host
//                                          without a line cannot)
//     alert continue|cancel                the answer of the next web view alert (with
//                                          no line left, an alert is cancelled)
//     pick image PATH | pick cancel        the answer of the next album pick: the
//                                          picture file picked, or a cancel (with no
//                                          line left, a pick is cancelled)
//     cameraui picture PATH | cameraui video PATH | cameraui cancel
//                                          the answer of the next camera screen: the
//                                          picture taken, the video recorded, or a
//                                          cancel; with such a line the machine has a
//                                          camera screen
// In place of a time T, @N puts the command right after frame N is presented (`end @N`:
// the run ends right after frame N). A script uses times or frame numbers, not both: the
// two cannot be ordered against each other.
// Blank lines and lines starting with '#' are skipped. Commands of one moment and one
// touch phase make one event. The script is outside data: a bad line is refused with
// its number, and nothing of the script runs.
#pragma once

#include "platform/Backend.h"
#include "platform/CameraCapture.h"
#include "platform/CaptureInput.h"
#include "platform/FileDialog.h"
#include "platform/MediaPickers.h"
#include "platform/Sensors.h"
#include "platform/Touch.h"
#include "platform/WebView.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ScriptEvent {
    enum class Kind { Touches, Key, Modifier, LifeCycle, Rotate, TextEdit, Sensor, Web };

    uint64_t timeNanoseconds = 0;
    // When set, the event comes right after this frame is presented instead of at a time.
    std::optional<uint64_t> afterFrame;
    Kind kind = Kind::Touches;
    TouchPhase phase = TouchPhase::Began;
    std::vector<TouchInput> touches;
    KeyInput key;
    // Key and Modifier: whether it went down or up.
    bool keyDown = true;
    // Modifier: the key, one `ModifierKey` bit.
    uint32_t modifier = 0;
    LifeCycleEvent lifeCycle = LifeCycleEvent::ResignActive;
    int orientation = 0;
    TextEdit textEdit;
    // Sensor: the reading (its timestamp set when it is delivered).
    SensorReading sensor;
    // Web: the report.
    WebScriptEvent web;
};

struct InputScript {
    static constexpr size_t kMaxLineBytes = 1024;
    static constexpr double kMaxSeconds = 1e7;      // keeps every time within the clock's range
    static constexpr double kMaxCoordinate = 1e6;   // screen points
    static constexpr int64_t kMaxFinger = 1'000'000;
    static constexpr int64_t kMaxFrame = 1'000'000'000;
    static constexpr size_t kMaxMicrophones = 16;
    static constexpr double kMaxToneHz = 20'000;
    static constexpr int64_t kMaxTextOffset = 1'000'000'000;
    static constexpr size_t kMaxDialogAnswers = 1024;
    static constexpr double kMaxReading = 1e9; // a sensor reading's magnitude
    static constexpr size_t kMaxCameras = 16;
    static constexpr size_t kMaxWebAnswers = 1024;
    static constexpr size_t kMaxPickAnswers = 1024;

    std::vector<ScriptEvent> events; // in time order, or in frame order
    // The script's end, at a time or right after a frame (at most one is set).
    std::optional<uint64_t> endNanoseconds;
    std::optional<uint64_t> endAfterFrame;
    uint64_t dumpEvery = 0; // 0: none
    std::vector<uint64_t> dumpAt;
    // The microphones the run's machine has, in their order.
    std::vector<std::string> microphones;
    // What the microphones record; none: nothing.
    std::optional<CaptureScript> capture;
    // The WAV file of a 'capture wav' line, as written; its samples are in `capture`
    // once `loadCaptureFile` has read it.
    std::string captureFile;
    // The file dialogs' answers, in the order the dialogs take them.
    std::vector<DialogAnswer> dialogAnswers;
    // The sensors the run's machine has.
    bool accelerometer = false;
    bool geolocation = false;
    // The cameras the run's machine has and what they show.
    CameraScript camera;
    bool cameraPattern = false;
    // The web views' certificate checks and alerts.
    WebAnswers web;
    // The album picks' answers and the camera screen's, in the order the requests take
    // them.
    std::vector<PickAnswer> pickAnswers;
    std::vector<PickAnswer> cameraAnswers;

    bool dumps(uint64_t frame) const;
    bool hasDumps() const { return dumpEvery != 0 || !dumpAt.empty(); }
    bool hasEnd() const { return endNanoseconds || endAfterFrame; }
};

struct InputScriptResult {
    InputScript script;
    // "line N: why" when the script was refused.
    std::optional<std::string> error;
};

InputScriptResult parseInputScript(std::string_view text);

// Reads the WAV file the script's 'capture wav' line names into its capture samples (a
// relative path from `scriptDirectory`); nothing to do without such a line. The error
// names the file and why it cannot be played.
std::optional<std::string> loadCaptureFile(InputScript& script, const std::string& scriptDirectory);

// Reads the PNG file the script's 'camera picture' line names into its camera picture,
// the same way; nothing to do without such a line.
std::optional<std::string> loadCameraPicture(InputScript& script, const std::string& scriptDirectory);

} // namespace platform
