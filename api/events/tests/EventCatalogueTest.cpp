// The rest of the event catalogue as scripts meet it: each class made with its type alone
// prints its defaults under its own list of properties, and its clone carries every value
// a listener can read (a class that keeps Event's clone copies to a plain Event); then
// the cases particular to a class: the data that is a text, the drag button that follows
// the type, the stage positions that only a pair of numbers asks for, the stack trace
// copied once, the database error read by name.
#include "api/events/tests/EventClassesFixture.h"
#include "api/events/tests/EventValues.h"

#include "api/events/TouchEventObject.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/String.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class EventCatalogueTest : public EventClassesFixture {
protected:
    ScriptObject* newOf(ClassClosure* cls)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(cls, ""); }), nullptr);
        return made;
    }
    ScriptObject* value(const char* name)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = values.make(name); }), nullptr) << name;
        return made;
    }
    ArrayObject* array() { return static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(); }
    ScriptObject* bytes() { return newOf(toplevel->byteArrayClass()); }
    Atom property(ScriptObject* object, const char* name)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return result;
    }

    EventValues values{core, toplevel};
};

TEST_F(EventCatalogueTest, EachClassPrintsItsDefaultsAndItsCloneCarriesEveryValue)
{
    ScriptObject* sprite = construct(pg::cid::Sprite);
    ScriptObject* client = value("ImeClient");
    ScriptObject* failure = make(pg::cid::SQLError, "sssi", "execute", "", "database locked", 3119);
    ScriptObject* file = construct(pg::cid::File);
    ScriptObject* volume = make(pg::cid::StorageVolume, "osbbss", file, "volume", 1, 0, "ext4", "");
    ScriptObject* clipboard = construct(pg::cid::Clipboard);
    ScriptObject* options = construct(pg::cid::NativeDragOptions);
    // Only the player makes media promises.
    ScriptObject* promise = nullptr;
    EXPECT_EQ(asMovie([&] { promise = core.constructNative(toplevel, toplevel->getPlayerClass(pg::cid::MediaPromise), ""); }),
              nullptr);
    ScriptObject* socket = construct(pg::cid::Socket);
    ScriptObject* before = make(pg::cid::Rectangle, "nnnn", 1.0, 2.0, 3.0, 4.0);
    ScriptObject* after = make(pg::cid::Rectangle, "nnnn", 5.0, 6.0, 7.0, 8.0);
    ScriptObject* vector = newOf(toplevel->builtinClass(BuiltinClassId::VectorDouble));
    ArrayObject* list = array();
    ScriptObject* header = bytes();
    ScriptObject* data = bytes();
    ASSERT_NE(client, nullptr);
    ASSERT_NE(vector, nullptr);

    struct Case {
        uint32_t cid;
        const char* what;
        // Made with the type alone (or the arguments a class requires), and what it prints.
        std::function<ScriptObject*()> makeDefault;
        const char* printedDefault;
        // Made with a value of its own for every argument.
        std::function<ScriptObject*()> makeFull;
        // What the clone of the full one prints when it is a plain Event; null when it
        // prints as its source.
        const char* printedEventClone;
    };
    const Case cases[] = {
        {pg::cid::DataEvent, "DataEvent", [&] { return make(pg::cid::DataEvent, "s", "data"); },
         "[DataEvent type=\"data\" bubbles=false cancelable=false eventPhase=2 data=\"\"]",
         [&] { return make(pg::cid::DataEvent, "sbbs", "uploadCompleteData", 1, 1, "<tooth/>"); }, nullptr},
        {pg::cid::IMEEvent, "IMEEvent", [&] { return make(pg::cid::IMEEvent, "s", "imeComposition"); },
         "[IMEEvent type=\"imeComposition\" bubbles=false cancelable=false eventPhase=2 text=\"\" imeClient=null]",
         [&] { return make(pg::cid::IMEEvent, "sbbso", "imeStartComposition", 1, 0, "kana", client); }, nullptr},
        {pg::cid::NativeDragEvent, "NativeDragEvent",
         [&] { return make(pg::cid::NativeDragEvent, "s", "nativeDragOver"); },
         "[NativeDragEvent type=\"nativeDragOver\" bubbles=false cancelable=true localX=NaN localY=NaN stageX=NaN "
         "stageY=NaN relatedObject=null clipboard=null allowedActions=null dropAction=null controlKey=false "
         "altKey=false shiftKey=false commandKey=false]",
         [&] {
             return make(pg::cid::NativeDragEvent, "sbbnnooosbbbb", "nativeDragDrop", 1, 0, 3.0, 4.0, sprite,
                         clipboard, options, "copy", 1, 0, 1, 0);
         },
         nullptr},
        {pg::cid::ScreenMouseEvent, "ScreenMouseEvent", [&] { return make(pg::cid::ScreenMouseEvent, "s", "click"); },
         "[ScreenMouseEvent type=\"click\" bubbles=false cancelable=false screenX=NaN screenY=NaN ctrlKey=false "
         "altKey=false shiftKey=false buttonDown=false commandKey=false controlKey=false]",
         [&] {
             return make(pg::cid::ScreenMouseEvent, "sbbnnbbbbbb", "rightClick", 1, 1, 5.0, 6.0, 1, 0, 1, 1, 0, 1);
         },
         nullptr},
        {pg::cid::TouchEvent, "TouchEvent", [&] { return make(pg::cid::TouchEvent, "s", "touchBegin"); },
         "[TouchEvent type=\"touchBegin\" bubbles=true cancelable=false eventPhase=2 touchPointID=0 "
         "isPrimaryTouchPoint=false localX=NaN localY=NaN stageX=NaN stageY=NaN sizeX=NaN sizeY=NaN pressure=NaN "
         "relatedObject=null ctrlKey=false altKey=false shiftKey=false commandKey=false controlKey=false]",
         [&] {
             return make(pg::cid::TouchEvent, "sbbibnnnnnobbbbb", "touchMove", 0, 1, 7, 1, 1.5, 2.5, 3.0, 4.0, 0.5,
                         sprite, 1, 0, 1, 0, 1);
         },
         nullptr},
        {pg::cid::GestureEvent, "GestureEvent", [&] { return make(pg::cid::GestureEvent, "s", "gestureTwoFingerTap"); },
         "[GestureEvent type=\"gestureTwoFingerTap\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
         "stageX=0 stageY=0 ctrlKey=false altKey=false shiftKey=false commandKey=false controlKey=false]",
         [&] {
             return make(pg::cid::GestureEvent, "sbbsnnbbbbb", "gestureTwoFingerTap", 0, 1, "all", 1.0, 2.0, 1, 1, 0,
                         0, 1);
         },
         nullptr},
        {pg::cid::PressAndTapGestureEvent, "PressAndTapGestureEvent",
         [&] { return make(pg::cid::PressAndTapGestureEvent, "s", "gesturePressAndTap"); },
         "[PressAndTapGestureEvent type=\"gesturePressAndTap\" bubbles=true cancelable=false phase=null localX=0 "
         "localY=0 tapLocalX=0 tapLocalY=0 ctrlKey=false altKey=false shiftKey=false commandKey=false "
         "controlKey=false]",
         [&] {
             return make(pg::cid::PressAndTapGestureEvent, "sbbsnnnnbbbbb", "gesturePressAndTap", 0, 0, "begin", 1.0,
                         2.0, 3.0, 4.0, 1, 0, 1, 0, 1);
         },
         nullptr},
        {pg::cid::TransformGestureEvent, "TransformGestureEvent",
         [&] { return make(pg::cid::TransformGestureEvent, "s", "gestureZoom"); },
         "[TransformGestureEvent type=\"gestureZoom\" bubbles=true cancelable=false phase=null localX=0 localY=0 "
         "stageX=0 stageY=0 scaleX=1 scaleY=1 rotation=0 offsetX=0 offsetY=0 ctrlKey=false altKey=false "
         "shiftKey=false commandKey=false controlKey=false]",
         [&] {
             return make(pg::cid::TransformGestureEvent, "sbbsnnnnnnnbbbbb", "gesturePan", 0, 1, "update", 1.0, 2.0,
                         1.5, 0.5, 90.0, 3.0, 4.0, 1, 1, 0, 1, 0);
         },
         nullptr},
        {pg::cid::FileListEvent, "FileListEvent", [&] { return make(pg::cid::FileListEvent, "s", "selectMultiple"); },
         "[Event type=\"selectMultiple\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::FileListEvent, "sbbo", "directoryListing", 1, 0, list); },
         "[Event type=\"directoryListing\" bubbles=true cancelable=false eventPhase=2]"},
        {pg::cid::StorageVolumeChangeEvent, "StorageVolumeChangeEvent",
         [&] { return make(pg::cid::StorageVolumeChangeEvent, "s", "storageVolumeMount"); },
         "[StorageVolumeChangeEvent type=\"storageVolumeMount\" bubbles=false cancelable=false rootDirectory=null "
         "storageVolume=null]",
         [&] { return make(pg::cid::StorageVolumeChangeEvent, "sbboo", "storageVolumeUnmount", 1, 1, file, volume); },
         nullptr},
        {pg::cid::HTMLUncaughtScriptExceptionEvent, "HTMLUncaughtScriptExceptionEvent",
         [&] { return make(pg::cid::HTMLUncaughtScriptExceptionEvent, "s", "boom"); },
         "[Event type=\"uncaughtScriptException\" bubbles=false cancelable=true eventPhase=2]",
         [&] { return make(pg::cid::HTMLUncaughtScriptExceptionEvent, "o", list); }, nullptr},
        {pg::cid::BrowserInvokeEvent, "BrowserInvokeEvent",
         [&] {
             return make(pg::cid::BrowserInvokeEvent, "sbbossbb", "browserInvoke", 0, 0, nullptr, nullptr, nullptr,
                         0, 0);
         },
         "[Event type=\"browserInvoke\" bubbles=false cancelable=false eventPhase=2]",
         [&] {
             return make(pg::cid::BrowserInvokeEvent, "sbbossbb", "browserInvoke", 1, 1, list, "remote", "127.0.0.1",
                         1, 1);
         },
         nullptr},
        {pg::cid::NetFilterEvent, "NetFilterEvent", [&] { return make(pg::cid::NetFilterEvent, "s", "filter"); },
         "[NetTransformEvent type=\"filter\" bubbles=false cancelable=false eventPhase=2 header=null data=null]",
         [&] { return make(pg::cid::NetFilterEvent, "sbboo", "filter", 1, 0, header, data); }, nullptr},
        {pg::cid::VideoEvent, "VideoEvent", [&] { return make(pg::cid::VideoEvent, "s", "renderState"); },
         "[Event type=\"renderState\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::VideoEvent, "sbbs", "renderState", 0, 1, "software"); },
         "[Event type=\"renderState\" bubbles=false cancelable=true eventPhase=2]"},
        {pg::cid::SQLErrorEvent, "SQLErrorEvent", [&] { return make(pg::cid::SQLErrorEvent, "s", "error"); },
         "[SQLErrorEvent type=\"error\" bubbles=false cancelable=false error=null]",
         [&] { return make(pg::cid::SQLErrorEvent, "sbbo", "error", 1, 1, failure); }, nullptr},
        {pg::cid::InvokeEvent, "InvokeEvent", [&] { return make(pg::cid::InvokeEvent, "s", "invoke"); },
         "[Event type=\"invoke\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::InvokeEvent, "sbboos", "invoke", 1, 0, file, list, "login"); }, nullptr},
        {pg::cid::NativeWindowBoundsEvent, "NativeWindowBoundsEvent",
         [&] { return make(pg::cid::NativeWindowBoundsEvent, "s", "move"); },
         "[NativeWindowBoundsEvent type=\"move\" bubbles=false cancelable=false beforeBounds=null afterBounds=null]",
         [&] { return make(pg::cid::NativeWindowBoundsEvent, "sbboo", "resizing", 0, 1, before, after); }, nullptr},
        {pg::cid::NativeWindowDisplayStateEvent, "NativeWindowDisplayStateEvent",
         [&] { return make(pg::cid::NativeWindowDisplayStateEvent, "s", "displayStateChange"); },
         "[NativeWindowDisplayStateEvent type=\"displayStateChange\" bubbles=true cancelable=false "
         "beforeDisplayState=\"\" afterDisplayState=\"\"]",
         [&] {
             return make(pg::cid::NativeWindowDisplayStateEvent, "sbbss", "displayStateChanging", 0, 1, "normal",
                         "maximized");
         },
         nullptr},
        {pg::cid::LocationChangeEvent, "LocationChangeEvent",
         [&] { return make(pg::cid::LocationChangeEvent, "s", "locationChange"); },
         "[LocationChangeEvent type=\"locationChange\" bubbles=false cancelable=false eventPhase=2 location=null]",
         [&] { return make(pg::cid::LocationChangeEvent, "sbbs", "locationChanging", 0, 1, "app:/next.html"); },
         nullptr},
        {pg::cid::StageVideoEvent, "StageVideoEvent", [&] { return make(pg::cid::StageVideoEvent, "s", "renderState"); },
         "[Event type=\"renderState\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::StageVideoEvent, "sbbss", "renderState", 1, 0, "accelerated", "BT.709"); },
         "[Event type=\"renderState\" bubbles=true cancelable=false eventPhase=2]"},
        {pg::cid::StageVideoAvailabilityEvent, "StageVideoAvailabilityEvent",
         [&] { return make(pg::cid::StageVideoAvailabilityEvent, "s", "stageVideoAvailability"); },
         "[Event type=\"stageVideoAvailability\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::StageVideoAvailabilityEvent, "sbbs", "stageVideoAvailability", 0, 0, "available"); },
         "[Event type=\"stageVideoAvailability\" bubbles=false cancelable=false eventPhase=2]"},
        {pg::cid::MediaEvent, "MediaEvent", [&] { return make(pg::cid::MediaEvent, "s", "select"); },
         "[MediaEvent type=\"select\" bubbles=false cancelable=false data=null]",
         [&] { return make(pg::cid::MediaEvent, "sbbo", "complete", 0, 1, promise); }, nullptr},
        {pg::cid::SQLEvent, "SQLEvent", [&] { return make(pg::cid::SQLEvent, "s", "open"); },
         "[Event type=\"open\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::SQLEvent, "sbb", "rollbackToSavepoint", 1, 1); }, nullptr},
        {pg::cid::SQLUpdateEvent, "SQLUpdateEvent", [&] { return make(pg::cid::SQLUpdateEvent, "s", "update"); },
         "[Event type=\"update\" bubbles=false cancelable=false eventPhase=2]",
         [&] { return make(pg::cid::SQLUpdateEvent, "sbbsn", "insert", 0, 0, "teeth", 42.0); }, nullptr},
        {pg::cid::OutputProgressEvent, "OutputProgressEvent",
         [&] { return make(pg::cid::OutputProgressEvent, "s", "outputProgress"); },
         "[OutputProgressEvent type=\"outputProgress\" bubbles=false cancelable=false eventPhase=2 bytesPending=0 "
         "bytesTotal=0]",
         [&] { return make(pg::cid::OutputProgressEvent, "sbbnn", "outputProgress", 1, 0, 10.0, 4096.0); }, nullptr},
        {pg::cid::ShaderEvent, "ShaderEvent", [&] { return make(pg::cid::ShaderEvent, "s", "complete"); },
         "[ShaderEvent type=\"complete\" bubbles=false cancelable=false eventPhase=2 bitmapData=null byteArray=null "
         "vector=null]",
         [&] { return make(pg::cid::ShaderEvent, "sbbooo", "complete", 0, 0, nullptr, data, vector); }, nullptr},
        {pg::cid::SampleDataEvent, "SampleDataEvent", [&] { return make(pg::cid::SampleDataEvent, "s", "sampleData"); },
         "[SampleDataEvent type=\"sampleData\" bubbles=false cancelable=false eventPhase=2 position=0 data=null]",
         [&] { return make(pg::cid::SampleDataEvent, "sbbno", "sampleData", 0, 0, 8192.0, data); }, nullptr},
        {pg::cid::DatagramSocketDataEvent, "DatagramSocketDataEvent",
         [&] { return make(pg::cid::DatagramSocketDataEvent, "s", "data"); },
         "[DatagramSocketDataEvent type=\"data\" bubbles=false cancelable=false srcAddress=\"\" srcPort=0 "
         "dstAddress=\"\" dstPort=0 data=null]",
         [&] {
             return make(pg::cid::DatagramSocketDataEvent, "sbbsisio", "data", 1, 0, "127.0.0.1", 5000, "127.0.0.1",
                         6000, data);
         },
         nullptr},
        {pg::cid::ServerSocketConnectEvent, "ServerSocketConnectEvent",
         [&] { return make(pg::cid::ServerSocketConnectEvent, "s", "connect"); },
         "[ServerSocketConnectEvent type=\"connect\" bubbles=false cancelable=false socket=null]",
         [&] { return make(pg::cid::ServerSocketConnectEvent, "sbbo", "connect", 0, 1, socket); }, nullptr},
        {pg::cid::DNSResolverEvent, "DNSResolverEvent", [&] { return make(pg::cid::DNSResolverEvent, "s", "lookup"); },
         "[DNSResolverEvent type=\"lookup\" bubbles=false cancelable=false host=\"\" resourceRecords=null]",
         [&] { return make(pg::cid::DNSResolverEvent, "sbbso", "lookup", 1, 1, "localhost", list); }, nullptr},
        {pg::cid::NativeProcessExitEvent, "NativeProcessExitEvent",
         [&] { return make(pg::cid::NativeProcessExitEvent, "s", "exit"); },
         "[NativeProcessExitEvent type=\"exit\" bubbles=false cancelable=false exitCode=NaN]",
         [&] { return make(pg::cid::NativeProcessExitEvent, "sbbn", "exit", 0, 0, 3.0); }, nullptr},
    };
    // The values the printout of these classes leaves out, read from the clone as well.
    const std::map<uint32_t, std::vector<const char*>> unprinted = {
        {pg::cid::HTMLUncaughtScriptExceptionEvent, {"exceptionValue"}},
        {pg::cid::BrowserInvokeEvent, {"arguments", "sandboxType", "securityDomain", "isHTTPS", "isUserEvent"}},
        {pg::cid::SQLErrorEvent, {"text", "errorID"}},
        {pg::cid::InvokeEvent, {"currentDirectory", "arguments", "reason"}},
        {pg::cid::SQLUpdateEvent, {"table", "rowID"}},
    };
    for (const Case& c : cases) {
        ScriptObject* defaults = c.makeDefault();
        ASSERT_NE(defaults, nullptr) << c.what;
        EXPECT_EQ(defaults->traits(), toplevel->getPlayerClass(c.cid)->ivtable()->traits()) << c.what;
        EXPECT_EQ(printed(defaults), c.printedDefault) << c.what;

        ScriptObject* full = c.makeFull();
        ASSERT_NE(full, nullptr) << c.what;
        ScriptObject* copy = call(full, "clone");
        ASSERT_NE(copy, nullptr) << c.what;
        EXPECT_NE(copy, full) << c.what;
        if (c.printedEventClone) {
            EXPECT_EQ(copy->traits(), toplevel->getPlayerClass(pg::cid::Event)->ivtable()->traits()) << c.what;
            EXPECT_EQ(printed(copy), c.printedEventClone) << c.what;
        } else {
            EXPECT_EQ(copy->traits(), full->traits()) << c.what << ": of the same class";
            EXPECT_EQ(printed(copy), printed(full)) << c.what;
        }
        if (auto names = unprinted.find(c.cid); names != unprinted.end()) {
            for (const char* name : names->second)
                EXPECT_EQ(get(copy, name), get(full, name)) << c.what << "." << name;
        }
    }
    EXPECT_EQ(get(make(pg::cid::InvokeEvent, "s", "invoke"), "reason"), "standard");
}

TEST_F(EventCatalogueTest, TheEnumerationsHoldTheirNames)
{
    struct Case {
        uint32_t cid;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {pg::cid::SoftKeyboardTrigger, "CONTENT_TRIGGERED", "contentTriggered"},
        {pg::cid::SoftKeyboardTrigger, "USER_TRIGGERED", "userTriggered"},
        {pg::cid::GesturePhase, "BEGIN", "begin"},
        {pg::cid::GesturePhase, "UPDATE", "update"},
        {pg::cid::GesturePhase, "END", "end"},
        {pg::cid::GesturePhase, "ALL", "all"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(get(toplevel->getPlayerClass(c.cid), c.name), c.value) << c.name;
    EXPECT_NE(construct(pg::cid::GesturePhase), nullptr);
}

TEST_F(EventCatalogueTest, ADataEventsDataIsItsTextAndAnIMEEventsCloneSharesItsClient)
{
    ScriptObject* data = make(pg::cid::DataEvent, "s", "data");
    set(data, "data", stringAtom(str("<a/>")));
    EXPECT_EQ(get(data, "text"), "<a/>");
    set(data, "text", stringAtom(str("<b/>")));
    EXPECT_EQ(get(data, "data"), "<b/>");
    EXPECT_EQ(get(call(data, "clone"), "data"), "<b/>");

    ScriptObject* client = value("ImeClient");
    ScriptObject* ime = make(pg::cid::IMEEvent, "sbbso", "imeComposition", 0, 0, "", client);
    EXPECT_EQ(property(call(ime, "clone"), "imeClient"), client->atom()) << "the reference, not a copy";
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::IMEEvent);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(cls, "sbbso", "imeComposition", 0, 0, "", data); })),
              1034)
        << "no input-method client";
}

TEST_F(EventCatalogueTest, ADragsButtonFollowsItsTypeAndTheCloneTakesItAgain)
{
    const std::pair<const char*, const char*> cases[] = {
        {"nativeDragDrop", "false"}, {"nativeDragComplete", "false"}, {"nativeDragOver", "true"},
        {"nativeDragStart", "true"},
    };
    for (const auto& [type, down] : cases) {
        ScriptObject* drag = make(pg::cid::NativeDragEvent, "s", type);
        EXPECT_EQ(get(drag, "cancelable"), "true") << type;
        EXPECT_EQ(get(drag, "buttonDown"), down) << type;
        set(drag, "buttonDown", down == std::string("true") ? falseAtom : trueAtom);
        EXPECT_EQ(get(call(drag, "clone"), "buttonDown"), down) << type << ": from the type, not copied";
    }
    ScriptObject* screen = make(pg::cid::ScreenMouseEvent, "sbbnn", "mouseDown", 0, 0, 10.0, 20.0);
    EXPECT_EQ(get(screen, "localX"), "0");
    EXPECT_EQ(get(screen, "localY"), "0");
    EXPECT_EQ(get(screen, "relatedObject"), "null");
    EXPECT_EQ(get(screen, "screenY"), "20");
}

TEST_F(EventCatalogueTest, StagePositionsAskTheNativeOnlyForAPairOfNumbers)
{
    // Without a target the native answers 0: NaN tells that it was never asked.
    ScriptObject* touch = make(pg::cid::TouchEvent, "sbbibnn", "touchTap", 1, 0, 0, 0, 1.0, 2.0);
    EXPECT_EQ(get(touch, "stageX"), "0") << "never dispatched";
    EXPECT_EQ(get(touch, "stageY"), "0");
    set(touch, "localX", core.doubleToAtom(std::nan("")));
    EXPECT_EQ(get(touch, "stageX"), "NaN");
    EXPECT_EQ(get(touch, "stageY"), "NaN") << "either coordinate";

    ScriptObject* tap = make(pg::cid::PressAndTapGestureEvent, "s", "gesturePressAndTap");
    EXPECT_EQ(get(tap, "tapStageX"), "0");
    set(tap, "tapLocalY", core.doubleToAtom(std::nan("")));
    EXPECT_EQ(get(tap, "tapStageX"), "NaN");
    EXPECT_EQ(get(tap, "stageX"), "0") << "the local point is another";

    ScriptObject* gesture = make(pg::cid::GestureEvent, "s", "gestureTwoFingerTap");
    set(gesture, "phase", stringAtom(str("sideways")));
    EXPECT_EQ(get(gesture, "phase"), "sideways") << "no GesturePhase insisted on";
    EXPECT_EQ(get(call(gesture, "clone"), "phase"), "sideways");

    set(touch, "isRelatedObjectInaccessible", trueAtom);
    ScriptObject* copy = call(touch, "clone");
    EXPECT_EQ(get(copy, "isRelatedObjectInaccessible"), "false");
    EXPECT_EQ(get(copy, "touchPointID"), "0");
    EXPECT_EQ(get(copy, "localY"), "2");
}

TEST_F(EventCatalogueTest, AnHTMLExceptionsStackTraceIsCopiedOnceOnTheFirstRead)
{
    ArrayObject* trace = array();
    const Atom frames[] = {stringAtom(str("f()")), stringAtom(str("g()"))};
    trace->push(frames, 2);
    ScriptObject* exception = newOf(toplevel->objectClass());
    set(exception, "stackTrace", trace->atom());
    ScriptObject* event = make(pg::cid::HTMLUncaughtScriptExceptionEvent, "o", exception);
    ASSERT_NE(event, nullptr);
    const Atom first = property(event, "stackTrace");
    const Atom h = stringAtom(str("h()"));
    trace->push(&h, 1);
    EXPECT_NE(first, trace->atom()) << "a copy";
    EXPECT_EQ(property(event, "stackTrace"), first) << "made once";
    EXPECT_EQ(get(event, "stackTrace"), "f(),g()") << "the exception's later frames are not the event's";
    EXPECT_EQ(get(call(event, "clone"), "stackTrace"), "f(),g(),h()") << "the copy takes it afresh";

    // An Array assigned before the first read drops the pending copy.
    ScriptObject* assigned = make(pg::cid::HTMLUncaughtScriptExceptionEvent, "o", exception);
    ArrayObject* own = array();
    set(assigned, "stackTrace", own->atom());
    EXPECT_EQ(property(assigned, "stackTrace"), own->atom());

    EXPECT_EQ(get(make(pg::cid::HTMLUncaughtScriptExceptionEvent, "n", 4.0), "stackTrace"), "null");
    ClassClosure* cls = toplevel->getPlayerClass(pg::cid::HTMLUncaughtScriptExceptionEvent);
    set(exception, "stackTrace", stringAtom(str("f()")));
    const std::pair<Atom, int32_t> failures[] = {{nullObjectAtom, 1009}, {undefinedAtom, 1010},
                                                 {exception->atom(), 1034}};
    for (const auto& [thrown, id] : failures)
        EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(cls, "a", thrown); })), id) << id;
    ClassClosure* browser = toplevel->getPlayerClass(pg::cid::BrowserInvokeEvent);
    EXPECT_EQ(errorIdOf(asMovie([&] { toplevel->constructObject(browser, "sbb", "browserInvoke", 0, 0); })), 1063)
        << "every argument is required";
}

TEST_F(EventCatalogueTest, AnSQLErrorEventTakesTheErrorsMessageAndNumberByName)
{
    ScriptObject* failure = make(pg::cid::SQLError, "sssi", "execute", "", "disk full", 3119);
    ScriptObject* event = make(pg::cid::SQLErrorEvent, "sbbo", "error", 0, 0, failure);
    EXPECT_EQ(get(event, "text"), "disk full");
    EXPECT_EQ(get(event, "errorID"), "3119");
    set(event, "text", stringAtom(str("changed")));
    EXPECT_EQ(get(call(event, "clone"), "text"), "disk full") << "the error's message again";

    set(failure, "message", nullObjectAtom);
    EXPECT_EQ(property(make(pg::cid::SQLErrorEvent, "sbbo", "error", 0, 0, failure), "text"), nullStringAtom);
    ScriptObject* none = make(pg::cid::SQLErrorEvent, "s", "error");
    EXPECT_EQ(get(none, "text"), "");
    EXPECT_EQ(get(none, "errorID"), "0");
}

} // namespace
} // namespace ovrik::test
