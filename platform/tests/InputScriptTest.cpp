#include "platform/InputScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using platform::DialogAnswer;
using platform::parseInputScript;
using platform::ScriptedFileDialog;
using platform::PickAnswer;
using platform::ScriptedPicker;
using platform::ScriptEvent;

TEST(InputScriptTest, ReadsCommandsAndGroupsOneTimeAndPhase)
{
    const auto result = parseInputScript("# a run\n"
                                         "0.5 down 1 100 200\n"
                                         "0.5 down 2 10 20\n"
                                         "0.5 move 1 101 200\n"
                                         "\n"
                                         "0.75 up 1 100 200\n"
                                         "0.75 cancel 2 0 0\n"
                                         "1 resign\n"
                                         "1 rotate 3\n"
                                         "dump every 5\n"
                                         "dump at 7\n"
                                         "end 2\n");
    ASSERT_FALSE(result.error) << *result.error;
    const auto& script = result.script;
    ASSERT_EQ(script.events.size(), 6u);
    EXPECT_EQ(script.events[0].touches.size(), 2u);
    EXPECT_EQ(script.events[0].timeNanoseconds, 500'000'000u);
    EXPECT_EQ(script.events[1].phase, platform::TouchPhase::Moved);
    EXPECT_EQ(script.events[3].phase, platform::TouchPhase::Cancelled);
    EXPECT_EQ(script.events[4].kind, ScriptEvent::Kind::LifeCycle);
    EXPECT_EQ(script.events[5].orientation, 3);
    EXPECT_EQ(script.endNanoseconds, 2'000'000'000u);
    EXPECT_TRUE(script.dumps(10));
    EXPECT_TRUE(script.dumps(7));
    EXPECT_FALSE(script.dumps(8));
}

TEST(InputScriptTest, ReadsKeysAndFrameNumbers)
{
    using platform::KeyInput;
    using platform::NamedKey;
    const auto result = parseInputScript("@10 key down a\n"
                                         "@10 key up A\n"
                                         "@10 down 1 160 358\n"
                                         "@12 down 2 1 2\n"
                                         "@12 down 3 5 6\n"
                                         "@13 key down enter\n"
                                         "@13 key up escape\n"
                                         "@13 key down tab\n"
                                         "@13 key up backspace\n"
                                         "@13 key down delete\n"
                                         "@14 key up space\n"
                                         "@14 key down ~\n"
                                         "@14 resign\n"
                                         "end @20\n");
    ASSERT_FALSE(result.error) << *result.error;
    EXPECT_EQ(result.script.endAfterFrame, 20u);
    EXPECT_FALSE(result.script.endNanoseconds);
    struct Expected {
        uint64_t frame;
        ScriptEvent::Kind kind;
        KeyInput key;
        bool down;
        size_t touches;
    };
    const std::vector<Expected> expected{
        {10, ScriptEvent::Kind::Key, {NamedKey::None, U'a'}, true, 0},
        {10, ScriptEvent::Kind::Key, {NamedKey::None, U'A'}, false, 0},
        {10, ScriptEvent::Kind::Touches, {}, true, 1},
        // Fingers of one frame and phase make one event, as those of one time do.
        {12, ScriptEvent::Kind::Touches, {}, true, 2},
        {13, ScriptEvent::Kind::Key, {NamedKey::Enter, 0}, true, 0},
        {13, ScriptEvent::Kind::Key, {NamedKey::Escape, 0}, false, 0},
        {13, ScriptEvent::Kind::Key, {NamedKey::Tab, 0}, true, 0},
        {13, ScriptEvent::Kind::Key, {NamedKey::Backspace, 0}, false, 0},
        {13, ScriptEvent::Kind::Key, {NamedKey::Delete, 0}, true, 0},
        {14, ScriptEvent::Kind::Key, {NamedKey::Space, 0}, false, 0},
        {14, ScriptEvent::Kind::Key, {NamedKey::None, U'~'}, true, 0},
        {14, ScriptEvent::Kind::LifeCycle, {}, true, 0},
    };
    const auto& events = result.script.events;
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ScriptEvent& event = events[i];
        EXPECT_EQ(event.afterFrame, expected[i].frame) << "event " << i;
        EXPECT_EQ(event.kind, expected[i].kind) << "event " << i;
        EXPECT_EQ(event.touches.size(), expected[i].touches) << "event " << i;
        if (event.kind == ScriptEvent::Kind::Key) {
            EXPECT_EQ(event.key, expected[i].key) << "event " << i;
            EXPECT_EQ(event.keyDown, expected[i].down) << "event " << i;
        }
    }
    // A timed key has no frame.
    const auto timed = parseInputScript("0.5 key down x\n");
    ASSERT_FALSE(timed.error) << *timed.error;
    EXPECT_FALSE(timed.script.events[0].afterFrame);
    EXPECT_EQ(timed.script.events[0].timeNanoseconds, 500'000'000u);
}

TEST(InputScriptTest, ReadsKeypadKeysAndModifierKeys)
{
    using platform::KeyInput;
    using platform::KeyLocation;
    using platform::NamedKey;
    const auto result = parseInputScript("@1 key down 5 numpad\n"
                                         "@1 key up / numpad\n"
                                         "@1 key down enter numpad\n"
                                         "@1 key up 5\n"
                                         "@2 key down shift\n"
                                         "@2 key up control\n"
                                         "@2 key down alt\n"
                                         "@2 key up command\n");
    ASSERT_FALSE(result.error) << *result.error;
    struct Expected {
        ScriptEvent::Kind kind;
        KeyInput key;
        uint32_t modifier;
        bool down;
    };
    const std::vector<Expected> expected{
        {ScriptEvent::Kind::Key, {NamedKey::None, U'5', KeyLocation::NumPad}, 0, true},
        {ScriptEvent::Kind::Key, {NamedKey::None, U'/', KeyLocation::NumPad}, 0, false},
        {ScriptEvent::Kind::Key, {NamedKey::Enter, 0, KeyLocation::NumPad}, 0, true},
        {ScriptEvent::Kind::Key, {NamedKey::None, U'5', KeyLocation::Standard}, 0, false},
        // A modifier is a key of its own kind, typing nothing.
        {ScriptEvent::Kind::Modifier, {}, platform::kShiftKey, true},
        {ScriptEvent::Kind::Modifier, {}, platform::kControlKey, false},
        {ScriptEvent::Kind::Modifier, {}, platform::kAltKey, true},
        {ScriptEvent::Kind::Modifier, {}, platform::kCommandKey, false},
    };
    const auto& events = result.script.events;
    ASSERT_EQ(events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << "event " << i;
        EXPECT_EQ(events[i].key, expected[i].key) << "event " << i;
        EXPECT_EQ(events[i].modifier, expected[i].modifier) << "event " << i;
        EXPECT_EQ(events[i].keyDown, expected[i].down) << "event " << i;
    }
}

TEST(InputScriptTest, ReadsTextEditsAndKeyboardNotices)
{
    const auto result = parseInputScript("1 type  hello  world \r\n"
                                         "2 select 3 7\n"
                                         "3 return\n"
                                         "4 keyboard 216.5\n"
                                         "5 keyboard hide\n");
    ASSERT_FALSE(result.error) << *result.error;
    using platform::TextEdit;
    const std::vector<TextEdit> expected{
        {TextEdit::Kind::Type, "hello  world", 0, 0, std::nullopt},
        {TextEdit::Kind::Select, "", 3, 7, std::nullopt},
        {TextEdit::Kind::Return, "", 0, 0, std::nullopt},
        {TextEdit::Kind::Keyboard, "", 0, 0, 216.5},
        {TextEdit::Kind::Keyboard, "", 0, 0, std::nullopt},
    };
    ASSERT_EQ(result.script.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.script.events[i].kind, ScriptEvent::Kind::TextEdit) << i;
        EXPECT_EQ(result.script.events[i].textEdit, expected[i]) << i;
        EXPECT_EQ(result.script.events[i].timeNanoseconds, (i + 1) * 1'000'000'000u) << i;
    }
}

TEST(InputScriptTest, DialogLinesAnswerTheDialogsInOrder)
{
    const auto result = parseInputScript("dialog open /d/a /d/b\n1 resign\ndialog cancel\ndialog save /d/out.bin\n");
    ASSERT_FALSE(result.error) << *result.error;
    using Kind = DialogAnswer::Kind;
    EXPECT_EQ(result.script.dialogAnswers,
              (std::vector<DialogAnswer>{{Kind::Open, {"/d/a", "/d/b"}}, {Kind::Cancel, {}}, {Kind::Save, {"/d/out.bin"}}}));
    // The dialogs take them in order; one of the other kind, or none left, cancels.
    ScriptedFileDialog dialog(result.script.dialogAnswers);
    EXPECT_EQ(dialog.open(false, {}, ""), std::vector<std::string>{"/d/a"});
    EXPECT_EQ(dialog.open(true, {}, ""), std::nullopt);
    EXPECT_EQ(dialog.open(true, {}, ""), std::nullopt);
    EXPECT_EQ(dialog.save("x", ""), std::nullopt);
}

TEST(InputScriptTest, PickAndCameraLinesAnswerTheirRequestsInOrder)
{
    const auto result = parseInputScript("pick image /a/x.png\ncameraui video /c/v.mp4\npick cancel\n"
                                         "cameraui picture /c/p.png\ncameraui cancel\n");
    ASSERT_FALSE(result.error) << *result.error;
    using Kind = PickAnswer::Kind;
    EXPECT_EQ(result.script.pickAnswers, (std::vector<PickAnswer>{{Kind::Image, "/a/x.png"}, {Kind::Cancel, ""}}));
    EXPECT_EQ(result.script.cameraAnswers, (std::vector<PickAnswer>{
                                               {Kind::Video, "/c/v.mp4"}, {Kind::Picture, "/c/p.png"}, {Kind::Cancel, ""}}));
    // Taken in order; none left cancels.
    ScriptedPicker picker(result.script.pickAnswers);
    EXPECT_EQ(picker.pickImage().path, "/a/x.png");
    EXPECT_EQ(picker.pickImage().kind, Kind::Cancel);
    EXPECT_EQ(picker.pickImage().kind, Kind::Cancel);
    EXPECT_FALSE(picker.available());
}

TEST(InputScriptTest, SensorLinesGiveTheMachineItsSensorsAndTheirReadings)
{
    const auto result = parseInputScript("accelerometer\n"
                                         "0.5 acceleration 0.5 -0.25 1e0\n"
                                         "@0 location 48.85 2.35 35 5 10 1.5\n");
    ASSERT_TRUE(result.error) << "times and frames stay apart for readings too";
    const auto timed = parseInputScript("geolocation\n"
                                        "accelerometer\n"
                                        "0.5 acceleration 0.5 -0.25 1e0\n"
                                        "1 location 48.85 -2.35 35 5 10 1.5\n"
                                        "1 heading 270.5\n"
                                        "2 location services off\n"
                                        "2 location error 1\n");
    ASSERT_FALSE(timed.error) << *timed.error;
    EXPECT_TRUE(timed.script.accelerometer);
    EXPECT_TRUE(timed.script.geolocation);
    using Kind = platform::SensorReading::Kind;
    const auto& events = timed.script.events;
    ASSERT_EQ(events.size(), 5u);
    for (const auto& event : events)
        EXPECT_EQ(event.kind, platform::ScriptEvent::Kind::Sensor);
    EXPECT_EQ(events[0].sensor.kind, Kind::Acceleration);
    EXPECT_EQ(events[0].timeNanoseconds, 500'000'000u);
    EXPECT_EQ(events[0].sensor.acceleration.x, 0.5);
    EXPECT_EQ(events[0].sensor.acceleration.y, -0.25);
    EXPECT_EQ(events[0].sensor.acceleration.z, 1.0);
    EXPECT_EQ(events[1].sensor.kind, Kind::Location);
    const platform::LocationSample& at = events[1].sensor.location;
    EXPECT_EQ(std::vector<double>({at.latitude, at.longitude, at.altitude, at.horizontalAccuracy, at.verticalAccuracy,
                                   at.speed}),
              std::vector<double>({48.85, -2.35, 35, 5, 10, 1.5}));
    EXPECT_EQ(events[2].sensor.kind, Kind::Heading);
    EXPECT_EQ(events[2].sensor.heading, 270.5);
    EXPECT_EQ(events[3].sensor.kind, Kind::LocationServices);
    EXPECT_FALSE(events[3].sensor.servicesOn);
    EXPECT_EQ(events[4].sensor.kind, Kind::LocationError);
    EXPECT_EQ(events[4].sensor.errorCode, 1);
    const auto none = parseInputScript("1 acceleration 0 0 1\n");
    ASSERT_FALSE(none.error);
    EXPECT_FALSE(none.script.accelerometer) << "a reading alone gives the machine no sensor";
    EXPECT_FALSE(none.script.geolocation);
}

TEST(InputScriptTest, CameraLinesNameTheCamerasAndWhatTheyShow)
{
    const auto result = parseInputScript("camera Front Cam\ncamera  Rear  Cam back \ncamera back door\n"
                                         "camera picture shots/a b.png \nend 1\n");
    ASSERT_FALSE(result.error) << *result.error;
    const auto& devices = result.script.camera.devices;
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].name, "Front Cam");
    EXPECT_FALSE(devices[0].back);
    EXPECT_EQ(devices[1].name, "Rear  Cam");
    EXPECT_TRUE(devices[1].back);
    EXPECT_EQ(devices[2].name, "back door");
    EXPECT_FALSE(devices[2].back);
    EXPECT_EQ(result.script.camera.picturePath, "shots/a b.png");
    EXPECT_FALSE(result.script.cameraPattern);

    const auto pattern = parseInputScript("camera pattern\nend 1\n");
    ASSERT_FALSE(pattern.error);
    EXPECT_TRUE(pattern.script.cameraPattern);
    EXPECT_TRUE(pattern.script.camera.devices.empty());
}

TEST(InputScriptTest, BadLinesAreRefusedByNumber)
{
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const std::vector<Case> cases{
        {"unknown command", "0 resign\n1 jump\n", "line 2: unknown command 'jump'"},
        {"up without down", "1 up 1 5 5\n", "line 1: finger is not down"},
        {"move after up", "1 down 1 5 5\n2 up 1 5 5\n3 move 1 5 5\n", "line 3: finger is not down"},
        {"down twice", "1 down 1 5 5\n2 down 1 5 5\n", "line 2: finger already down"},
        {"time going back", "2 resign\n1 activate\n", "line 2: time goes back"},
        {"NaN time", "nan resign\n", "line 1: expected a time in range"},
        {"NaN coordinate", "1 down 1 nan 5\n", "line 1: expected 'T down FINGER X Y' with numbers in range"},
        {"infinite coordinate", "1 down 1 inf 5\n", "line 1: expected 'T down FINGER X Y' with numbers in range"},
        {"huge time", "1e300 resign\n", "line 1: expected a time in range"},
        {"negative time", "-1 resign\n", "line 1: expected a time in range"},
        {"long line", "1 resign\n" + std::string(10'000, ' ') + "\n", "line 2: line longer than 1024 bytes"},
        {"bad orientation", "1 rotate 9\n", "line 1: expected 'rotate O' with O from 0 to 6"},
        {"type nothing", "1 type\n", "line 1: expected 'type TEXT'"},
        {"selection backwards", "1 select 5 2\n", "line 1: expected 'select A B' with 0 <= A <= B"},
        {"negative selection", "1 select -1 2\n", "line 1: expected 'select A B' with 0 <= A <= B"},
        {"return with words", "1 return now\n", "line 1: unexpected words after the command"},
        {"negative keyboard", "1 keyboard -5\n", "line 1: expected 'keyboard HEIGHT' or 'keyboard hide'"},
        {"keyboard without height", "1 keyboard\n", "line 1: expected 'keyboard HEIGHT' or 'keyboard hide'"},
        {"bad dump", "dump at 0\n", "line 1: expected 'dump every N' or 'dump at N'"},
        {"extra words", "1 resign now\n", "line 1: unexpected words after the command"},
        {"command after end", "end 1\n2 resign\n", "line 2: command after 'end'"},
        {"end going back", "2 resign\nend 1\n", "line 2: time goes back"},
        {"key without a phase", "1 key a\n", "line 1: expected 'key down K' or 'key up K'"},
        {"key pressed sideways", "1 key left a\n", "line 1: expected 'key down K' or 'key up K'"},
        {"two characters", "1 key down ab\n",
         "line 1: expected a printable character or enter, escape, tab, backspace, delete, space, shift, "
         "control, alt or command"},
        {"a control character", "1 key down \x01\n",
         "line 1: expected a printable character or enter, escape, tab, backspace, delete, space, shift, "
         "control, alt or command"},
        {"a byte beyond ASCII", "1 key down \xc3\xa9\n",
         "line 1: expected a printable character or enter, escape, tab, backspace, delete, space, shift, "
         "control, alt or command"},
        {"a word after the key", "1 key down a left\n", "line 1: expected 'key down K' or 'key up K'"},
        {"a letter on the keypad", "1 key down a numpad\n", "line 1: the keypad has no a key"},
        {"escape on the keypad", "1 key up escape numpad\n", "line 1: the keypad has no escape key"},
        {"a modifier on the keypad", "1 key down shift numpad\n", "line 1: the keypad has no shift key"},
        {"frame without a number", "@ key down a\n", "line 1: expected a frame number in range after '@'"},
        {"negative frame", "@-1 resign\n", "line 1: expected a frame number in range after '@'"},
        {"frame going back", "@5 resign\n@4 activate\n", "line 2: frame goes back"},
        {"a frame after a time", "1 resign\n@4 activate\n", "line 2: a script uses times or frame numbers, not both"},
        {"a time after a frame", "@4 resign\n5 activate\n", "line 2: a script uses times or frame numbers, not both"},
        {"an end after a frame", "@4 resign\nend 5\n", "line 2: a script uses times or frame numbers, not both"},
        {"a frame end after a time", "1 resign\nend @5\n", "line 2: a script uses times or frame numbers, not both"},
        {"a frame end going back", "@5 resign\nend @4\n", "line 2: frame goes back"},
        {"a second end", "end @5\nend @6\n", "line 2: a second 'end'"},
        {"command after a frame end", "end @5\n@6 resign\n", "line 2: command after 'end'"},
        {"end without a moment", "end\n", "line 1: expected 'end T' or 'end @N'"},
        {"dialog open without a path", "dialog open\n",
         "line 1: expected 'dialog open PATH...', 'dialog save PATH' or 'dialog cancel'"},
        {"pick of no kind", "pick video /a\n", "line 1: expected 'pick image PATH' or 'pick cancel'"},
        {"pick image without a path", "pick image\n", "line 1: expected 'pick image PATH' or 'pick cancel'"},
        {"cameraui image", "cameraui image /a\n",
         "line 1: expected 'cameraui picture PATH', 'cameraui video PATH' or 'cameraui cancel'"},
        {"cameraui cancel with a path", "cameraui cancel /a\n",
         "line 1: expected 'cameraui picture PATH', 'cameraui video PATH' or 'cameraui cancel'"},
        {"dialog save with two paths", "dialog save /a /b\n",
         "line 1: expected 'dialog open PATH...', 'dialog save PATH' or 'dialog cancel'"},
        {"acceleration with two axes", "1 acceleration 1 2\n",
         "line 1: expected 'acceleration X Y Z' with numbers in range"},
        {"NaN acceleration", "1 acceleration 1 nan 2\n",
         "line 1: expected 'acceleration X Y Z' with numbers in range"},
        {"huge acceleration", "1 acceleration 1 2 1e10\n",
         "line 1: expected 'acceleration X Y Z' with numbers in range"},
        {"location without speed", "1 location 1 2 3 4 5\n",
         "line 1: expected 'location LAT LON ALT HACC VACC SPEED' with numbers in range"},
        {"infinite latitude", "1 location inf 2 3 4 5 6\n",
         "line 1: expected 'location LAT LON ALT HACC VACC SPEED' with numbers in range"},
        {"heading without degrees", "1 heading\n", "line 1: expected 'heading DEGREES' with a number in range"},
        {"negative error code", "1 location error -1\n", "line 1: expected 'location error CODE' with a code from 0"},
        {"error code beyond 32 bits", "1 location error 4294967296\n",
         "line 1: expected 'location error CODE' with a code from 0"},
        {"services neither on nor off", "1 location services maybe\n",
         "line 1: expected 'location services on' or 'location services off'"},
        {"a sensor with words", "accelerometer 2\n", "line 1: unexpected words after 'accelerometer'"},
        {"dialog of no kind", "dialog pick /a\n",
         "line 1: expected 'dialog open PATH...', 'dialog save PATH' or 'dialog cancel'"},
        {"camera without a name", "camera\n",
         "line 1: expected 'camera NAME [back]', 'camera picture PATH' or 'camera pattern'"},
        {"two camera pictures", "camera pattern\ncamera picture a.png\n", "line 2: a second camera picture"},
        {"seventeen cameras", [] {
             std::string text;
             for (int n = 0; n < 17; ++n)
                 text += "camera C" + std::to_string(n) + "\n";
             return text;
         }(),
         "line 17: more than 16 cameras"},
    };
    for (const Case& c : cases) {
        const auto result = parseInputScript(c.text);
        ASSERT_TRUE(result.error) << c.name;
        EXPECT_EQ(*result.error, c.error) << c.name;
        EXPECT_TRUE(result.script.events.empty()) << c.name;
    }
}

} // namespace

namespace {

// The fuzzer's seeds are scripts the reader takes: a seed it refused would only ever
// reach the error path.
TEST(InputScriptTest, EverySeedScriptReads)
{
    size_t seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TARMO_PLATFORM_FIXTURES)) {
        if (entry.path().extension() != ".script")
            continue;
        ++seeds;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        const auto result = parseInputScript(text);
        EXPECT_FALSE(result.error) << entry.path() << ": " << result.error.value_or("");
        EXPECT_FALSE(result.script.events.empty()) << entry.path();
    }
    EXPECT_NE(seeds, 0u) << "no seed scripts in " << TARMO_PLATFORM_FIXTURES;
}

} // namespace
