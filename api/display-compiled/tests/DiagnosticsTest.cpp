// The diagnostics and the services this system lacks, over both real libraries: Trace's
// levels and listener on the core's debugger; the player's profiler over a recorder
// that keeps what it is told (names, gates, the switch); the product manager's constant
// answers and download caption; the system updater over its product manager; and the
// print classes' options, stub properties and refusals.
#include "api/display-compiled/DiagnosticsBodies_p.h"
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/system/PrintJobObject.h"
#include "api/system/ProductManagerObject.h"
#include "api/system/SystemUpdaterObject.h"
#include "api/system/TraceClass.h"
#include "testsupport/PlayerApiTest.h"

#include "player/core/StringRep16.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptNames.h"
#include "player/script3/PlayerProfiler.h"
#include "player/script3/ProfileRecorder.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/Debugger.h"
#include "vm/core/Profiler.h"
#include "vm/core/String.h"

#include <cmath>
#include <string>
#include <vector>

namespace ovrik::test {
namespace {

// Keeps every record as a line: "49 class method", "50", "80 class method", "59", "60",
// "url U", "line N", "string S"; whether it wants data, and its switch, are the test's.
class KeepingRecorder final : public vello::ProfileRecorder {
public:
    bool profilingDataWanted() const override { return wanted; }
    bool heapProfilingOn() const override { return false; }
    bool profileSwitch() const override { return switchedOn; }
    void recordString(const char* text) override { lines.push_back(std::string("string ") + text); }
    void recordLine(uint64_t, uint32_t line) override { lines.push_back("line " + std::to_string(line)); }
    void setProfileSwitch(bool on, uint64_t) override
    {
        switchedOn = on;
        lines.push_back(on ? "59" : "60");
    }
    void recordFunctionEnter(uint64_t, const vello::ScriptAtom& name, const vello::ScriptAtom& file) override
    {
        lines.push_back("49 " + text(name) + " " + text(file));
    }
    void recordFunctionExit(uint64_t) override { lines.push_back("50"); }
    void recordCatch(uint64_t, const vello::ScriptAtom& name, const vello::ScriptAtom& file) override
    {
        lines.push_back("80 " + text(name) + " " + text(file));
    }
    void recordUrl(const char* url) override { lines.push_back(std::string("url ") + url); }
    void recordEvent77(uint64_t) override { lines.push_back("77"); }
    void recordEvent78(uint64_t) override { lines.push_back("78"); }
    void recordValue79(uint64_t, uint32_t value) override { lines.push_back("79 " + std::to_string(value)); }

    bool wanted = true;
    bool switchedOn = false;
    std::vector<std::string> lines;

private:
    // The name's units as Latin-1 text (the names here are ASCII).
    static std::string text(const vello::ScriptAtom& name)
    {
        if (name.tag() != vello::ScriptAtom::kName)
            return "(none)";
        std::string out;
        const char16_t* units = name.stringRep()->buffer();
        for (int32_t i = 0; i < name.stringRep()->length(); ++i)
            out.push_back(char(units[i]));
        return out;
    }
};

class DiagnosticsTest : public PlayerApiTest {
protected:
    Atom property(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    Atom classProperty(uint32_t cid, const char* name) { return property(toplevel->getPlayerClass(cid), name); }
    std::string text(Atom value) { return isNull(value) ? "null" : coretest::text(core.atomToString(value)); }
    // What `body` threw, as its text ("" when it returned).
    template <class Body>
    std::string thrown(Body&& body)
    {
        ExceptionRecord* error = asMovie(std::forward<Body>(body));
        return error ? text(error->atom()) : "";
    }
    TraceClass* trace() { return dynamic_cast<TraceClass*>(toplevel->getPlayerClass(pg::cid::Trace)); }
};

// --- Trace ---

TEST_F(DiagnosticsTest, TraceKeepsTheLevelOfItsTargetAndTheListenerOnTheDebugger)
{
    ASSERT_NE(core.debugger(), nullptr);
    TraceClass* traceClass = trace();
    ASSERT_NE(traceClass, nullptr);
    struct Case {
        int32_t level;
        int32_t target;
        int32_t console;
        int32_t listener;
    };
    // Targets below 2 set the console's level, 2 and above the listener's.
    const Case cases[] = {{3, 1, 3, 0}, {4, 0, 4, 0}, {3, 2, 4, 3}, {1, 5, 4, 1}, {2, -1, 2, 1}};
    for (const Case& c : cases) {
        traceClass->setLevel(c.level, c.target);
        EXPECT_EQ(traceClass->getLevel(1), c.console) << c.target;
        EXPECT_EQ(traceClass->getLevel(2), c.listener) << c.target;
    }
    EXPECT_EQ(core.debugger()->consoleTraceLevel(), 2);

    RecordingFunction* listener = function("listener");
    EXPECT_EQ(thrown([&] { traceClass->setListener(listener->atom()); }), "");
    EXPECT_EQ(traceClass->getListener(), listener);
    EXPECT_EQ(thrown([&] { traceClass->setListener(makeIntAtom(42)); }),
              "ArgumentError: Error #1508: The value specified for argument Function is invalid.");
    EXPECT_EQ(traceClass->getListener(), listener) << "a refused value leaves the listener";
    EXPECT_EQ(thrown([&] { traceClass->setListener(undefinedAtom); }), "");
    EXPECT_EQ(traceClass->getListener(), nullptr);

    // The constants; FILE and LISTENER are the integers of METHODS and METHODS_WITH_ARGS.
    const std::pair<const char*, int32_t> constants[] = {
        {"OFF", 0}, {"METHODS", 1}, {"METHODS_WITH_ARGS", 2}, {"METHODS_AND_LINES", 3},
        {"METHODS_AND_LINES_WITH_ARGS", 4}, {"FILE", 1}, {"LISTENER", 2},
    };
    for (const auto& [name, value] : constants) {
        const Atom read = classProperty(pg::cid::Trace, name);
        EXPECT_TRUE(isInteger(read)) << name;
        EXPECT_EQ(AvmCore::toNumber(read), value) << name;
    }
}

// --- The player's profiler ---

class ProfilerTest : public DiagnosticsTest {
protected:
    // A core of this player made while the player has `recorder`.
    std::unique_ptr<PlayerAvmCore> coreWith(KeepingRecorder* recorder, bool debug)
    {
        player.testProfileRecorder = recorder;
        auto made = std::make_unique<PlayerAvmCore>(gc(), &player, debug, &pg::bindingInfo());
        player.testProfileRecorder = nullptr;
        return made;
    }
    KeepingRecorder recorder;
};

TEST_F(ProfilerTest, ACoreGetsAPlayerProfilerWithItsDebugFlagAndARecorder)
{
    EXPECT_EQ(core.profiler(), nullptr) << "the bare player has no recorder";
    EXPECT_EQ(coreWith(&recorder, false)->profiler(), nullptr);
    recorder.wanted = false;
    std::unique_ptr<PlayerAvmCore> idle = coreWith(&recorder, true);
    ASSERT_NE(dynamic_cast<PlayerProfiler*>(idle->profiler()), nullptr);
    EXPECT_FALSE(idle->profiler()->profilingDataWanted());
    recorder.wanted = true;
    recorder.switchedOn = true;
    std::unique_ptr<PlayerAvmCore> wanting = coreWith(&recorder, true);
    EXPECT_TRUE(wanting->profiler()->profilingDataWanted());
    EXPECT_TRUE(wanting->profiler()->profileSwitch());
}

TEST_F(ProfilerTest, EntriesExitsAndCatchesCarryTheClassAndMethodNamesOutsideToplevelBuilds)
{
    std::unique_ptr<PlayerAvmCore> profiled = coreWith(&recorder, true);
    Profiler* profiler = profiled->profiler();
    ASSERT_NE(profiler, nullptr);
    construct(pg::cid::PrintJob);
    MethodInfo* start = core.playerGlobalPool()->methodAt(pg::mid::PrintJob_start);
    profiler->sendFunctionEnter(start);
    profiler->sendFunctionExit();
    profiler->sendCatch(start);
    profiler->sendScriptUrl("http://movie.example/movie.swf");
    profiler->sendLine(12);
    // Nothing of the code that runs while a toplevel is built.
    profiled->setBuildingToplevel(true);
    profiler->sendFunctionEnter(start);
    profiler->sendFunctionExit();
    profiler->sendCatch(start);
    profiler->sendScriptUrl("http://other.example/");
    profiled->setBuildingToplevel(false);
    // Nothing timed once the player wants no data; URLs and texts still go.
    recorder.wanted = false;
    profiler->sendFunctionEnter(start);
    profiler->sendFunctionExit();
    profiler->sendTimedValue79(7);
    profiler->sendScriptUrl("http://later.example/");
    const std::vector<std::string> expected = {
        "49 vello.printing::PrintJob vello.printing::PrintJob/start",
        "50",
        "80 vello.printing::PrintJob vello.printing::PrintJob/start",
        "url http://movie.example/movie.swf",
        "line 12",
        "url http://later.example/",
    };
    EXPECT_EQ(recorder.lines, expected);
}

TEST_F(ProfilerTest, TheSwitchRecordsOnlyChanges)
{
    std::unique_ptr<PlayerAvmCore> profiled = coreWith(&recorder, true);
    Profiler* profiler = profiled->profiler();
    for (bool on : {true, true, false, false})
        profiler->setProfiling(on);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"59", "60"}));
}

// --- ProductManager and SystemUpdater ---

TEST_F(DiagnosticsTest, AProductManagerHasNothingInstalledAndRefusesEveryRequest)
{
    auto* manager = dynamic_cast<ProductManagerObject*>(constructWith(pg::cid::ProductManager, "Sb", str("p"), 1));
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->shared());
    EXPECT_EQ(property(manager, "running"), falseAtom);
    EXPECT_EQ(property(manager, "installed"), falseAtom);
    EXPECT_TRUE(isNull(property(manager, "installedVersion")));
    EXPECT_EQ(callMethod(pg::mid::ProductManager_launch, manager, {}), falseAtom);
    EXPECT_EQ(callMethod(pg::mid::ProductManager_doSelfUpgrade, manager, {stringAtom(str("Linux"))}), falseAtom);

    ArrayObject* names = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(0);
    struct Case {
        const char* caption;
        std::vector<Atom> files;
        std::string outcome;
    };
    const Case cases[] = {
        {nullptr, {}, "null"},
        {"c", {}, "c"},
        {"c", {stringAtom(str("a")), stringAtom(str("b"))}, "a/b/c"},
        {"Ok-_9", {}, "Ok-_9"},
        {"a b", {}, "ArgumentError"},
        {"c", {stringAtom(str("a")), nullObjectAtom}, "TypeError: Error #1009: Cannot access a property or method of a null object reference."},
        {"c", {stringAtom(str("\xE9"))}, "ArgumentError"},
    };
    MethodEnv* env = methodEnv(pg::mid::ProductManager_download, manager);
    for (const Case& c : cases) {
        names->setLength(0);
        for (Atom file : c.files)
            names->push(&file, 1);
        String* caption = nullptr;
        const std::string error = thrown([&] {
            caption = playerglobal::compiled::detail::downloadCaption(env, manager, c.caption ? str(c.caption) : nullptr,
                                                                     names);
        });
        EXPECT_EQ(error.empty() ? (caption ? coretest::text(caption) : "null") : error, c.outcome) << c.outcome;
        Atom result = undefinedAtom;
        const std::string downloadError = thrown([&] {
            result = callMethod(pg::mid::ProductManager_download, manager,
                                {nullStringAtom, c.caption ? stringAtom(str(c.caption)) : nullStringAtom, names->atom()});
        });
        EXPECT_EQ(downloadError, error) << c.outcome;
        if (downloadError.empty()) {
            EXPECT_EQ(result, falseAtom) << c.outcome;
        }
    }
}

TEST_F(DiagnosticsTest, TheUpdaterRefusesUpdatesAndForwardsItsManagersEvents)
{
    auto* updater = dynamic_cast<SystemUpdaterObject*>(construct(pg::cid::SystemUpdater));
    ASSERT_NE(updater, nullptr);
    EXPECT_EQ(coretest::text(updater->updateKind()), "system");
    EXPECT_EQ(coretest::text(updater->service()), "drm");
    EXPECT_EQ(updater->request(), nullptr);
    EXPECT_EQ(text(classProperty(pg::cid::SystemUpdaterType, "SYSTEM")), "system");

    // Refused with one error-level status event per request.
    std::vector<Atom> statuses;
    RecordingFunction* status = function("status");
    recordings.recordings[status].action = [&](Atom event) { statuses.push_back(event); };
    ASSERT_TRUE(add(updater, "status", status));
    EXPECT_EQ(thrown([&] { callMethod(pg::mid::SystemUpdater_update, updater, {stringAtom(str("system"))}); }), "");
    ASSERT_EQ(statuses.size(), 1u);
    auto* statusEvent = atomPtr<ScriptObject>(statuses[0]);
    EXPECT_EQ(text(property(statusEvent, "type")), "status");
    EXPECT_EQ(text(property(statusEvent, "code")), "DRM.UpdateFailedNotSupported");
    EXPECT_EQ(text(property(statusEvent, "level")), "error");
    EXPECT_EQ(thrown([&] { callMethod(pg::mid::SystemUpdater_cancel, updater); }), "");

    // The manager's events, as the updater's listeners get them.
    std::vector<Atom> received;
    for (const char* type : {"ioError", "complete", "cancel", "open"}) {
        RecordingFunction* listener = function(type);
        recordings.recordings[listener].action = [&](Atom event) { received.push_back(event); };
        ASSERT_TRUE(add(updater, type, listener));
    }
    auto* pm = dynamic_cast<ProductManagerObject*>(updater->m_slots._pm);
    ASSERT_NE(pm, nullptr);
    EventObject* complete = event("complete");
    // "open" is no event of the manager's: the updater does not listen for it.
    for (EventObject* sent : {event("error"), complete, event("open"), event("cancel")})
        EXPECT_EQ(asMovie([&] { pm->dispatchEventFunction(sent); }), nullptr);
    std::vector<std::string> receivedTypes;
    for (Atom e : received)
        receivedTypes.push_back(text(property(atomPtr<ScriptObject>(e), "type")));
    ASSERT_EQ(receivedTypes, (std::vector<std::string>{"ioError", "complete", "cancel"}));
    ScriptObject* ioError = atomPtr<ScriptObject>(received[0]);
    EXPECT_EQ(text(property(ioError, "type")), "ioError");
    EXPECT_EQ(AvmCore::toNumber(property(ioError, "errorID")), 1);
    EXPECT_TRUE(isNull(property(ioError, "text")) || text(property(ioError, "text")) == "null");
    ScriptObject* clone = atomPtr<ScriptObject>(received[1]);
    EXPECT_NE(clone, complete) << "a clone";
    EXPECT_EQ(text(property(clone, "type")), "complete");
}

TEST_F(DiagnosticsTest, AnUpdateWithoutAStatusListenerIsReportedUnhandled)
{
    RecordingTraceOutput trace;
    core.setTraceOutput(&trace);
    ScriptObject* updater = construct(pg::cid::SystemUpdater);
    EXPECT_EQ(thrown([&] { callMethod(pg::mid::SystemUpdater_update, updater, {stringAtom(str("system"))}); }), "");
    core.setTraceOutput(nullptr);
    ASSERT_FALSE(trace.lines.empty());
    EXPECT_NE(trace.lines[0].find("Error #2044"), std::string::npos) << trace.lines[0];
    EXPECT_NE(trace.lines[0].find("DRM.UpdateFailedNotSupported"), std::string::npos) << trace.lines[0];
}

// --- Printing ---

TEST_F(DiagnosticsTest, PrintOptionsHoldTheirValuesAndRefuseUnknownMethodsAfterStoringThem)
{
    ScriptObject* options = construct(pg::cid::PrintJobOptions);
    EXPECT_TRUE(isNull(property(options, "printMethod")));
    EXPECT_TRUE(std::isnan(AvmCore::toNumber(property(options, "pixelsPerInch"))));
    EXPECT_EQ(property(options, "printAsBitmap"), falseAtom);
    EXPECT_EQ(property(constructWith(pg::cid::PrintJobOptions, "b", 1), "printAsBitmap"), trueAtom);

    struct Case {
        Atom value;
        std::string error;
        std::string reads;
    };
    const std::string refused = "ArgumentError: Error #2008: Parameter printMethod must be one of the accepted values.";
    const Case cases[] = {
        {stringAtom(str("auto")), "", "auto"},
        {stringAtom(str("bitmap")), "", "bitmap"},
        {stringAtom(str("vector")), "", "vector"},
        {stringAtom(str("AUTO")), refused, "AUTO"},
        {nullStringAtom, refused, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(thrown([&] { toplevel->setPublicProperty(options, str("printMethod"), c.value); }), c.error) << c.reads;
        EXPECT_EQ(text(property(options, "printMethod")), c.reads);
    }

    ScriptObject* ui = construct(pg::cid::PrintUIOptions);
    EXPECT_EQ(AvmCore::toNumber(property(ui, "minPage")), 0);
    EXPECT_EQ(AvmCore::toNumber(property(ui, "maxPage")), 0);
    EXPECT_EQ(property(ui, "disablePageRange"), falseAtom);
    EXPECT_EQ(text(classProperty(pg::cid::PaperSize, "JIS_B5")), "jis_b5");
    EXPECT_EQ(text(classProperty(pg::cid::PaperSize, "CHOUKEI3GOU")), "choukei3gou");
    EXPECT_EQ(text(classProperty(pg::cid::PrintMethod, "BITMAP")), "bitmap");
    EXPECT_EQ(text(classProperty(pg::cid::PrintJobOrientation, "LANDSCAPE")), "landscape");
}

TEST_F(DiagnosticsTest, APrintJobRemembersItsStubPropertiesAndRefusesToPrint)
{
    auto* job = dynamic_cast<PrintJobObject*>(construct(pg::cid::PrintJob));
    ASSERT_NE(job, nullptr);
    for (const char* name : {"isSupported", "supportsPageSetupDialog", "active"})
        EXPECT_EQ(classProperty(pg::cid::PrintJob, name), falseAtom) << name;
    EXPECT_TRUE(isNull(classProperty(pg::cid::PrintJob, "printers")));
    for (const char* name : {"orientation", "printer", "jobName", "paperArea", "printableArea"})
        EXPECT_TRUE(isNull(property(job, name))) << name;
    for (const char* name : {"paperHeight", "paperWidth", "pageHeight", "pageWidth", "maxPixelsPerInch", "firstPage",
                             "lastPage", "copies"})
        EXPECT_EQ(AvmCore::toNumber(property(job, name)), 0) << name;
    EXPECT_EQ(property(job, "isColor"), falseAtom);

    EXPECT_EQ(thrown([&] { toplevel->setPublicProperty(job, str("jobName"), stringAtom(str("Report"))); }), "");
    EXPECT_EQ(thrown([&] { toplevel->setPublicProperty(job, str("orientation"), stringAtom(str("sideways"))); }), "");
    EXPECT_EQ(thrown([&] { toplevel->setPublicProperty(job, str("copies"), makeIntAtom(3)); }), "");
    EXPECT_EQ(text(property(job, "jobName")), "Report");
    EXPECT_EQ(text(property(job, "orientation")), "sideways");
    EXPECT_EQ(AvmCore::toNumber(property(job, "copies")), 0);

    struct Case {
        uint32_t method;
        std::vector<Atom> args;
        ClassClosure* errorClass;
        int32_t errorId;
    };
    ClassClosure* const ioError = toplevel->ioErrorClass();
    ClassClosure* const illegalOperation = toplevel->getPlayerClass(pg::cid::IllegalOperationError);
    const Case cases[] = {
        {pg::mid::PrintJob_start, {}, ioError, 2055},
        {pg::mid::PrintJob_start2, {}, ioError, 2055},
        {pg::mid::PrintJob_send, {}, ioError, 2056},
        {pg::mid::PrintJob_addPage, {nullObjectAtom}, ioError, 2057},
        {pg::mid::PrintJob_showPageSetupDialog, {}, illegalOperation, 2037},
        {pg::mid::PrintJob_terminate, {}, nullptr, 0},
        {pg::mid::PrintJob_selectPaperSize, {stringAtom(str("a4"))}, nullptr, 0},
    };
    for (const Case& c : cases) {
        ExceptionRecord* error = asMovie([&] { callMethod(c.method, job, c.args); });
        EXPECT_EQ(errorIdOf(error), c.errorId) << c.method;
        if (c.errorClass && error) {
            EXPECT_EQ(atomPtr<ScriptObject>(error->atom())->traits(), c.errorClass->ivtable()->traits()) << c.method;
        }
    }
}

} // namespace
} // namespace ovrik::test
