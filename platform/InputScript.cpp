#include "platform/InputScript.h"

#include "platform/FileData.h"
#include "platform/Png.h"
#include "platform/WavReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

namespace platform {

bool InputScript::dumps(uint64_t frame) const
{
    if (dumpEvery && frame % dumpEvery == 0)
        return true;
    return std::find(dumpAt.begin(), dumpAt.end(), frame) != dumpAt.end();
}

namespace {

std::vector<std::string_view> splitWords(std::string_view line)
{
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r'))
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r')
            ++at;
        if (at > start)
            words.push_back(line.substr(start, at - start));
    }
    return words;
}

// A finite number within ±limit written as a whole word, or nothing.
std::optional<double> parseNumber(std::string_view word, double limit)
{
    double value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || !std::isfinite(value) || std::fabs(value) > limit)
        return std::nullopt;
    return value;
}

std::optional<int64_t> parseInteger(std::string_view word, int64_t low, int64_t high)
{
    int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// When a command happens: at a virtual time, or right after a presented frame.
struct Moment {
    uint64_t timeNanoseconds = 0;
    std::optional<uint64_t> afterFrame;

    bool operator==(const Moment&) const = default;
};

class Reader {
public:
    std::optional<std::string> readLine(std::string_view line);
    InputScript take() { return std::move(m_script); }

private:
    enum class Clock { Unknown, Times, Frames };

    std::optional<std::string> readMoment(std::string_view word, Moment& moment);
    std::optional<std::string> readTimed(std::string_view line, const std::vector<std::string_view>& words);
    static std::optional<std::string> readTextEdit(ScriptEvent& event, std::string_view line,
                                                   const std::vector<std::string_view>& words);
    static std::optional<std::string> readWeb(ScriptEvent& event, std::string_view line,
                                              const std::vector<std::string_view>& words);
    std::optional<std::string> readTouch(const Moment& moment, TouchPhase phase,
                                         const std::vector<std::string_view>& words);
    std::optional<std::string> readKey(ScriptEvent& event, const std::vector<std::string_view>& words);
    static std::optional<std::string> readSensor(ScriptEvent& event, const std::vector<std::string_view>& words);
    // Times and frame numbers cannot be ordered against each other: one script keeps to one.
    std::optional<std::string> useClock(Clock clock);
    void append(ScriptEvent event);

    InputScript m_script;
    Clock m_clock = Clock::Unknown;
    uint64_t m_last = 0; // the last time, or the last frame
    std::set<int64_t> m_fingersDown;
};

const std::map<std::string_view, TouchPhase, std::less<>> kTouchCommands{
    {"down", TouchPhase::Began},
    {"move", TouchPhase::Moved},
    {"up", TouchPhase::Ended},
    {"cancel", TouchPhase::Cancelled},
};

const std::map<std::string_view, NamedKey, std::less<>> kNamedKeys{
    {"enter", NamedKey::Enter},
    {"escape", NamedKey::Escape},
    {"tab", NamedKey::Tab},
    {"backspace", NamedKey::Backspace},
    {"delete", NamedKey::Delete},
    {"space", NamedKey::Space},
};

const std::map<std::string_view, ModifierKey, std::less<>> kModifierKeys{
    {"shift", kShiftKey},
    {"control", kControlKey},
    {"alt", kAltKey},
    {"command", kCommandKey},
};

// What the numeric keypad types besides Enter.
constexpr std::string_view kKeypadCharacters = "0123456789.+-*/=";

const std::map<std::string_view, LifeCycleEvent, std::less<>> kLifeCycleCommands{
    {"resign", LifeCycleEvent::ResignActive},
    {"activate", LifeCycleEvent::BecomeActive},
    {"memwarn", LifeCycleEvent::MemoryWarning},
    {"terminate", LifeCycleEvent::Terminate},
};

std::optional<std::string> Reader::readLine(std::string_view line)
{
    if (line.size() > InputScript::kMaxLineBytes)
        return "line longer than 1024 bytes";
    const std::vector<std::string_view> words = splitWords(line);
    if (words.empty() || words[0].front() == '#')
        return std::nullopt;
    if (words[0] == "dump") {
        const auto frame = words.size() == 3 ? parseInteger(words[2], 1, InputScript::kMaxFrame) : std::nullopt;
        if (!frame || (words[1] != "every" && words[1] != "at"))
            return "expected 'dump every N' or 'dump at N'";
        if (words[1] == "every")
            m_script.dumpEvery = uint64_t(*frame);
        else
            m_script.dumpAt.push_back(uint64_t(*frame));
        return std::nullopt;
    }
    if (words[0] == "trust") {
        if (words.size() != 3 || m_script.web.trust.size() >= InputScript::kMaxWebAnswers)
            return "expected 'trust HOST accept|refuse|unreachable'";
        WebAnswers::Trust trust;
        if (words[2] == "accept")
            trust = WebAnswers::Trust::Accept;
        else if (words[2] == "refuse")
            trust = WebAnswers::Trust::Refuse;
        else if (words[2] == "unreachable")
            trust = WebAnswers::Trust::Unreachable;
        else
            return "expected 'trust HOST accept|refuse|unreachable'";
        m_script.web.trust[std::string(words[1])] = trust;
        return std::nullopt;
    }
    if (words[0] == "alert") {
        if (words.size() != 2 || (words[1] != "continue" && words[1] != "cancel")
            || m_script.web.alertContinues.size() >= InputScript::kMaxWebAnswers)
            return "expected 'alert continue|cancel'";
        m_script.web.alertContinues.push_back(words[1] == "continue");
        return std::nullopt;
    }
    if (words[0] == "dialog") {
        if (m_script.dialogAnswers.size() >= InputScript::kMaxDialogAnswers)
            return "more than 1024 dialog answers";
        DialogAnswer answer;
        if (words.size() >= 3 && words[1] == "open")
            answer.kind = DialogAnswer::Kind::Open;
        else if (words.size() == 3 && words[1] == "save")
            answer.kind = DialogAnswer::Kind::Save;
        else if (words.size() != 2 || words[1] != "cancel")
            return "expected 'dialog open PATH...', 'dialog save PATH' or 'dialog cancel'";
        for (size_t n = 2; n < words.size(); ++n)
            answer.paths.emplace_back(words[n]);
        m_script.dialogAnswers.push_back(std::move(answer));
        return std::nullopt;
    }
    if (words[0] == "pick" || words[0] == "cameraui") {
        const bool pick = words[0] == "pick";
        std::vector<PickAnswer>& answers = pick ? m_script.pickAnswers : m_script.cameraAnswers;
        if (answers.size() >= InputScript::kMaxPickAnswers)
            return pick ? "more than 1024 pick answers" : "more than 1024 cameraui answers";
        PickAnswer answer;
        if (words.size() == 3 && pick && words[1] == "image")
            answer.kind = PickAnswer::Kind::Image;
        else if (words.size() == 3 && !pick && words[1] == "picture")
            answer.kind = PickAnswer::Kind::Picture;
        else if (words.size() == 3 && !pick && words[1] == "video")
            answer.kind = PickAnswer::Kind::Video;
        else if (words.size() != 2 || words[1] != "cancel")
            return pick ? "expected 'pick image PATH' or 'pick cancel'"
                        : "expected 'cameraui picture PATH', 'cameraui video PATH' or 'cameraui cancel'";
        if (words.size() == 3)
            answer.path = std::string(words[2]);
        answers.push_back(std::move(answer));
        return std::nullopt;
    }
    if (words[0] == "accelerometer" || words[0] == "geolocation") {
        if (words.size() != 1)
            return "unexpected words after '" + std::string(words[0]) + "'";
        (words[0] == "accelerometer" ? m_script.accelerometer : m_script.geolocation) = true;
        return std::nullopt;
    }
    if (words[0] == "microphone") {
        // The name is the rest of the line, its inner spaces kept.
        std::string_view name = line.substr(line.find("microphone") + 10);
        name.remove_prefix(std::min(name.find_first_not_of(" \t"), name.size()));
        name.remove_suffix(name.size() - (name.find_last_not_of(" \t\r") + 1));
        if (name.empty())
            return "expected 'microphone NAME'";
        if (m_script.microphones.size() >= InputScript::kMaxMicrophones)
            return "more than 16 microphones";
        m_script.microphones.emplace_back(name);
        return std::nullopt;
    }
    if (words[0] == "camera") {
        if (words.size() == 2 && words[1] == "pattern") {
            if (m_script.cameraPattern || !m_script.camera.picturePath.empty())
                return "a second camera picture";
            m_script.cameraPattern = true;
            return std::nullopt;
        }
        if (words.size() >= 3 && words[1] == "picture") {
            if (m_script.cameraPattern || !m_script.camera.picturePath.empty())
                return "a second camera picture";
            // The path is the rest of the line, its inner spaces kept.
            std::string_view path = line.substr(size_t(words[2].data() - line.data()));
            path.remove_suffix(path.size() - (path.find_last_not_of(" \t\r") + 1));
            m_script.camera.picturePath = std::string(path);
            return std::nullopt;
        }
        const bool back = words.size() >= 3 && words.back() == "back";
        if (words.size() < 2)
            return "expected 'camera NAME [back]', 'camera picture PATH' or 'camera pattern'";
        // The name runs from the second word to the last one kept, its inner spaces kept.
        const std::string_view last = back ? words[words.size() - 2] : words.back();
        const size_t from = size_t(words[1].data() - line.data());
        const std::string_view name = line.substr(from, size_t(last.data() - line.data()) + last.size() - from);
        if (m_script.camera.devices.size() >= InputScript::kMaxCameras)
            return "more than 16 cameras";
        m_script.camera.devices.push_back({std::string(name), back});
        return std::nullopt;
    }
    if (words[0] == "capture") {
        if (m_script.capture)
            return "a second 'capture'";
        if (words.size() >= 3 && words[1] == "wav") {
            // The path is the rest of the line, its inner spaces kept.
            std::string_view path = line.substr(size_t(words[2].data() - line.data()));
            path.remove_suffix(path.size() - (path.find_last_not_of(" \t\r") + 1));
            m_script.captureFile = std::string(path);
            m_script.capture = CaptureScript{};
            return std::nullopt;
        }
        // A missing or unreadable frequency reads as 0, which is refused with the others.
        const double hz = words.size() == 4 && words[1] == "tone"
            ? parseNumber(words[2], InputScript::kMaxToneHz).value_or(0.0)
            : 0.0;
        const auto amplitude = words.size() == 4 ? parseInteger(words[3], 0, 32'767) : std::nullopt;
        if (hz <= 0 || !amplitude)
            return "expected 'capture tone HZ AMPLITUDE' or 'capture wav PATH'";
        CaptureScript capture;
        capture.toneHz = hz;
        capture.toneAmplitude = int16_t(*amplitude);
        m_script.capture = std::move(capture);
        return std::nullopt;
    }
    if (words[0] == "end") {
        if (words.size() != 2)
            return "expected 'end T' or 'end @N'";
        if (m_script.hasEnd())
            return "a second 'end'";
        Moment moment;
        if (auto error = readMoment(words[1], moment))
            return error;
        if (moment.afterFrame)
            m_script.endAfterFrame = moment.afterFrame;
        else
            m_script.endNanoseconds = moment.timeNanoseconds;
        return std::nullopt;
    }
    return readTimed(line, words);
}

std::optional<std::string> Reader::useClock(Clock clock)
{
    if (m_clock != Clock::Unknown && m_clock != clock)
        return "a script uses times or frame numbers, not both";
    m_clock = clock;
    return std::nullopt;
}

std::optional<std::string> Reader::readMoment(std::string_view word, Moment& moment)
{
    if (word.front() == '@') {
        const auto frame = parseInteger(word.substr(1), 0, InputScript::kMaxFrame);
        if (!frame)
            return "expected a frame number in range after '@'";
        if (auto error = useClock(Clock::Frames))
            return error;
        if (uint64_t(*frame) < m_last)
            return "frame goes back";
        moment.afterFrame = uint64_t(*frame);
        m_last = uint64_t(*frame);
        return std::nullopt;
    }
    const auto seconds = parseNumber(word, InputScript::kMaxSeconds);
    if (!seconds || *seconds < 0)
        return "expected a time in range";
    if (auto error = useClock(Clock::Times))
        return error;
    const auto time = uint64_t(std::llround(*seconds * 1e9));
    if (time < m_last)
        return "time goes back";
    moment.timeNanoseconds = time;
    m_last = time;
    return std::nullopt;
}

std::optional<std::string> Reader::readTimed(std::string_view line, const std::vector<std::string_view>& words)
{
    if (m_script.hasEnd())
        return "command after 'end'";
    Moment moment;
    if (auto error = readMoment(words[0], moment))
        return error;
    if (words.size() < 2)
        return "expected a command after the time";

    if (auto touch = kTouchCommands.find(words[1]); touch != kTouchCommands.end())
        return readTouch(moment, touch->second, words);
    ScriptEvent event;
    event.timeNanoseconds = moment.timeNanoseconds;
    event.afterFrame = moment.afterFrame;
    if (auto lifeCycle = kLifeCycleCommands.find(words[1]); lifeCycle != kLifeCycleCommands.end()) {
        if (words.size() != 2)
            return "unexpected words after the command";
        event.kind = ScriptEvent::Kind::LifeCycle;
        event.lifeCycle = lifeCycle->second;
    } else if (words[1] == "rotate") {
        const auto orientation = words.size() == 3 ? parseInteger(words[2], 0, 6) : std::nullopt;
        if (!orientation)
            return "expected 'rotate O' with O from 0 to 6";
        event.kind = ScriptEvent::Kind::Rotate;
        event.orientation = int(*orientation);
    } else if (words[1] == "key") {
        if (auto error = readKey(event, words))
            return error;
    } else if (words[1] == "acceleration" || words[1] == "location" || words[1] == "heading") {
        if (auto error = readSensor(event, words))
            return error;
    } else if (words[1] == "type" || words[1] == "select" || words[1] == "return" || words[1] == "keyboard") {
        if (auto error = readTextEdit(event, line, words))
            return error;
    } else if (words[1] == "web") {
        if (auto error = readWeb(event, line, words))
            return error;
    } else {
        return "unknown command '" + std::string(words[1].substr(0, 32)) + "'";
    }
    append(std::move(event));
    return std::nullopt;
}

std::optional<std::string> Reader::readWeb(ScriptEvent& event, std::string_view line,
                                           const std::vector<std::string_view>& words)
{
    event.kind = ScriptEvent::Kind::Web;
    WebScriptEvent& web = event.web;
    const std::string_view what = words.size() > 2 ? words[2] : std::string_view();
    // The rest of the line from word `index`, inner spaces kept.
    auto rest = [&](size_t index) {
        const std::string_view tail = line.substr(size_t(words[index].data() - line.data()));
        return std::string(tail.substr(0, tail.find_last_not_of(" \t\r") + 1));
    };
    if (what == "finish" && words.size() == 3) {
        web.kind = WebScriptEvent::Kind::Finish;
        return std::nullopt;
    }
    if (what == "fail" && words.size() >= 5) {
        const auto code = parseInteger(words[3], INT32_MIN, INT32_MAX);
        if (!code)
            return "expected 'web fail CODE TEXT'";
        web.kind = WebScriptEvent::Kind::Fail;
        web.code = int32_t(*code);
        web.text = rest(4);
        return std::nullopt;
    }
    if ((what == "navigate" || what == "title") && words.size() >= 4) {
        web.kind = what == "navigate" ? WebScriptEvent::Kind::Navigate : WebScriptEvent::Kind::Title;
        web.text = rest(3);
        return std::nullopt;
    }
    if (what == "tls" && words.size() == 4) {
        web.kind = WebScriptEvent::Kind::Tls;
        web.text = std::string(words[3]);
        return std::nullopt;
    }
    return "expected 'web finish', 'web fail CODE TEXT', 'web navigate URL', 'web title TEXT' or 'web tls HOST'";
}

std::optional<std::string> Reader::readTextEdit(ScriptEvent& event, std::string_view line,
                                                const std::vector<std::string_view>& words)
{
    event.kind = ScriptEvent::Kind::TextEdit;
    TextEdit& edit = event.textEdit;
    if (words[1] == "type") {
        if (words.size() < 3)
            return "expected 'type TEXT'";
        // The rest of the line, inner spaces kept.
        const std::string_view rest = line.substr(size_t(words[2].data() - line.data()));
        edit.kind = TextEdit::Kind::Type;
        edit.text = std::string(rest.substr(0, rest.find_last_not_of(" \t\r") + 1));
        return std::nullopt;
    }
    if (words[1] == "select") {
        const auto start = words.size() == 4 ? parseInteger(words[2], 0, InputScript::kMaxTextOffset) : std::nullopt;
        const auto end = words.size() == 4 ? parseInteger(words[3], 0, InputScript::kMaxTextOffset) : std::nullopt;
        if (!start || !end || *end < *start)
            return "expected 'select A B' with 0 <= A <= B";
        edit.kind = TextEdit::Kind::Select;
        edit.start = size_t(*start);
        edit.end = size_t(*end);
        return std::nullopt;
    }
    if (words[1] == "return") {
        if (words.size() != 2)
            return "unexpected words after the command";
        edit.kind = TextEdit::Kind::Return;
        return std::nullopt;
    }
    edit.kind = TextEdit::Kind::Keyboard;
    if (words.size() == 3 && words[2] == "hide")
        return std::nullopt;
    const auto height = words.size() == 3 ? parseNumber(words[2], InputScript::kMaxCoordinate) : std::nullopt;
    if (!height || *height < 0)
        return "expected 'keyboard HEIGHT' or 'keyboard hide'";
    edit.keyboardHeight = *height;
    return std::nullopt;
}

std::optional<std::string> Reader::readSensor(ScriptEvent& event, const std::vector<std::string_view>& words)
{
    using Kind = SensorReading::Kind;
    event.kind = ScriptEvent::Kind::Sensor;
    SensorReading& reading = event.sensor;
    // The numbers from the third word on, all of them finite and in range, or nothing.
    auto numbers = [&words](size_t count) -> std::optional<std::vector<double>> {
        if (words.size() != 2 + count)
            return std::nullopt;
        std::vector<double> values;
        for (size_t n = 2; n < words.size(); ++n) {
            const auto value = parseNumber(words[n], InputScript::kMaxReading);
            if (!value)
                return std::nullopt;
            values.push_back(*value);
        }
        return values;
    };
    if (words[1] == "acceleration") {
        const auto values = numbers(3);
        if (!values)
            return "expected 'acceleration X Y Z' with numbers in range";
        reading.kind = Kind::Acceleration;
        reading.acceleration = {0, (*values)[0], (*values)[1], (*values)[2]};
        return std::nullopt;
    }
    if (words[1] == "heading") {
        const auto values = numbers(1);
        if (!values)
            return "expected 'heading DEGREES' with a number in range";
        reading.kind = Kind::Heading;
        reading.heading = (*values)[0];
        return std::nullopt;
    }
    if (words.size() >= 3 && words[2] == "error") {
        const auto code = words.size() == 4 ? parseInteger(words[3], 0, INT32_MAX) : std::nullopt;
        if (!code)
            return "expected 'location error CODE' with a code from 0";
        reading.kind = Kind::LocationError;
        reading.errorCode = int32_t(*code);
        return std::nullopt;
    }
    if (words.size() >= 3 && words[2] == "services") {
        if (words.size() != 4 || (words[3] != "on" && words[3] != "off"))
            return "expected 'location services on' or 'location services off'";
        reading.kind = Kind::LocationServices;
        reading.servicesOn = words[3] == "on";
        return std::nullopt;
    }
    const auto values = numbers(6);
    if (!values)
        return "expected 'location LAT LON ALT HACC VACC SPEED' with numbers in range";
    reading.kind = Kind::Location;
    const auto& v = *values;
    reading.location = {0, v[0], v[1], v[2], v[3], v[4], v[5]};
    return std::nullopt;
}

std::optional<std::string> Reader::readKey(ScriptEvent& event, const std::vector<std::string_view>& words)
{
    const bool numpad = words.size() == 5 && words[4] == "numpad";
    if ((words.size() != 4 && !numpad) || (words[2] != "down" && words[2] != "up"))
        return "expected 'key down K' or 'key up K'";
    event.kind = ScriptEvent::Kind::Key;
    event.keyDown = words[2] == "down";
    const std::string_view name = words[3];
    if (auto modifier = kModifierKeys.find(name); modifier != kModifierKeys.end()) {
        if (numpad)
            return "the keypad has no " + std::string(name) + " key";
        event.kind = ScriptEvent::Kind::Modifier;
        event.modifier = modifier->second;
        return std::nullopt;
    }
    if (auto named = kNamedKeys.find(name); named != kNamedKeys.end()) {
        event.key.named = named->second;
    } else {
        // One printable character of ASCII; the blank is "space".
        if (name.size() != 1 || name[0] < 0x21 || name[0] > 0x7e)
            return "expected a printable character or enter, escape, tab, backspace, delete, space, shift, "
                   "control, alt or command";
        event.key.character = char32_t(name[0]);
    }
    if (!numpad)
        return std::nullopt;
    if (event.key.named != NamedKey::Enter
        && (event.key.named != NamedKey::None || kKeypadCharacters.find(name[0]) == std::string_view::npos))
        return "the keypad has no " + std::string(name) + " key";
    event.key.location = KeyLocation::NumPad;
    return std::nullopt;
}

std::optional<std::string> Reader::readTouch(const Moment& moment, TouchPhase phase,
                                             const std::vector<std::string_view>& words)
{
    const auto finger = words.size() == 5 ? parseInteger(words[2], 0, InputScript::kMaxFinger) : std::nullopt;
    const auto x = words.size() == 5 ? parseNumber(words[3], InputScript::kMaxCoordinate) : std::nullopt;
    const auto y = words.size() == 5 ? parseNumber(words[4], InputScript::kMaxCoordinate) : std::nullopt;
    if (!finger || !x || !y)
        return "expected 'T " + std::string(words[1]) + " FINGER X Y' with numbers in range";
    const bool down = m_fingersDown.count(*finger) != 0;
    if (phase == TouchPhase::Began && down)
        return "finger already down";
    if (phase != TouchPhase::Began && !down)
        return "finger is not down";
    if (phase == TouchPhase::Began)
        m_fingersDown.insert(*finger);
    else if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled)
        m_fingersDown.erase(*finger);

    const TouchInput input{int(*finger), {*x, *y}};
    auto& events = m_script.events;
    if (!events.empty() && events.back().kind == ScriptEvent::Kind::Touches
        && Moment{events.back().timeNanoseconds, events.back().afterFrame} == moment && events.back().phase == phase) {
        events.back().touches.push_back(input);
        return std::nullopt;
    }
    ScriptEvent event;
    event.timeNanoseconds = moment.timeNanoseconds;
    event.afterFrame = moment.afterFrame;
    event.phase = phase;
    event.touches.push_back(input);
    append(std::move(event));
    return std::nullopt;
}

void Reader::append(ScriptEvent event) { m_script.events.push_back(std::move(event)); }

} // namespace

InputScriptResult parseInputScript(std::string_view text)
{
    Reader reader;
    size_t number = 0;
    while (!text.empty()) {
        ++number;
        const size_t newline = text.find('\n');
        const std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (auto error = reader.readLine(line))
            return {{}, "line " + std::to_string(number) + ": " + *error};
    }
    return {reader.take(), std::nullopt};
}

std::optional<std::string> loadCaptureFile(InputScript& script, const std::string& scriptDirectory)
{
    if (script.captureFile.empty())
        return std::nullopt;
    const std::string path = script.captureFile.front() == '/' || scriptDirectory.empty()
                                 ? script.captureFile
                                 : scriptDirectory + "/" + script.captureFile;
    std::string why;
    const auto bytes = readWholeFile(path, &why);
    if (!bytes)
        return "capture wav: cannot read '" + path + "': " + why;
    auto wav = readWav(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), &why);
    if (!wav)
        return "capture wav: '" + path + "': " + why;
    script.capture->samples = std::move(wav->samples);
    script.capture->sampleRate = wav->sampleRate;
    return std::nullopt;
}

std::optional<std::string> loadCameraPicture(InputScript& script, const std::string& scriptDirectory)
{
    const std::string& file = script.camera.picturePath;
    if (file.empty())
        return std::nullopt;
    const std::string path = file.front() == '/' || scriptDirectory.empty() ? file : scriptDirectory + "/" + file;
    std::string why;
    const auto bytes = readWholeFile(path, &why);
    if (!bytes)
        return "camera picture: cannot read '" + path + "': " + why;
    Ref<Image> picture = decodePng(std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()));
    if (!picture || picture->width() == 0 || picture->height() == 0)
        return "camera picture: '" + path + "' is not a PNG picture";
    script.camera.picture = std::move(picture);
    return std::nullopt;
}

} // namespace platform
