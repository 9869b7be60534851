// vello.external.ExternalInterface: the Linux host, which embeds no container; the two
// text forms that cross the border (written and read back by the compiled members,
// called directly); and the bridge over a test player whose container answers, with its
// callbacks, checks and support script. Then the accessibility classes and the refused
// custom actions.
#include "api/system/ExternalInterfaceClass.h"
#include "api/system/tests/XMLFixture.h"

#include "player/host/ExternalInterfaceServices.h"
#include "testsupport/SecurityContexts.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovrik::test {
namespace {

using Body = std::function<Atom(int32_t argc, Atom* argv)>;
std::unordered_map<const ScriptObject*, Body>* g_bodies = nullptr;

// A function whose body the test gives; it runs in the test movie's context.
class ScriptedFunction : public FunctionObject {
public:
    ScriptedFunction(VTable* vtable, ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    Atom call(int32_t argc, Atom* argv) override { return (*g_bodies)[this](argc, argv); }
    CodeContext* getFunctionCodeContext() const override { return g_recordingLog->context; }
};

class ExternalInterfaceTest : public XMLFixture {
protected:
    ExternalInterfaceTest() { g_bodies = &bodies; }
    ~ExternalInterfaceTest() override { g_bodies = nullptr; }

    ExternalInterfaceClass* bridge()
    {
        return static_cast<ExternalInterfaceClass*>(toplevel->getPlayerClass(pg::cid::ExternalInterface));
    }
    // Runs compiled member `id` of the class with `args` as `context`'s code.
    Atom run(uint32_t id, std::vector<Atom> args, CodeContext* context = nullptr)
    {
        Atom result = undefinedAtom;
        ScriptObject* cls = bridge();
        last = core.callInFrame(context ? context : movieContext, [&] { result = callMethod(id, cls, args); });
        return result;
    }
    std::string runText(uint32_t id, std::vector<Atom> args) { return textOf(run(id, std::move(args))); }
    std::string toXML(Atom value) { return runText(pg::mid::ExternalInterface_static__toXML, {value}); }
    std::string toJS(Atom value) { return runText(pg::mid::ExternalInterface_static__toJS, {value}); }
    Atom toAS(const char* xmlText) { return run(pg::mid::ExternalInterface_static__toAS, {xml(xmlText)}); }
    void marshall(bool on) { set(bridge(), "marshallExceptions", booleanAtom(on)); }

    Atom xml(const char* text)
    {
        Atom made = undefinedAtom;
        EXPECT_EQ(asMovie([&] { made = static_cast<XMLClass*>(toplevel->xmlClass())->ToXML(this->text(text))->atom(); }),
                  nullptr)
            << text;
        return made;
    }
    Atom array(std::vector<Atom> elements)
    {
        auto* arrays = static_cast<ArrayClass*>(toplevel->arrayClass());
        return arrays->newArrayFromAtoms(elements.data(), uint32_t(elements.size()))->atom();
    }
    ScriptObject* object(std::vector<std::pair<const char*, Atom>> properties = {})
    {
        ScriptObject* made = toplevel->objectClass()->createInstance();
        for (const auto& [name, value] : properties)
            made->setAtomProperty(stringAtom(str(name)), value);
        return made;
    }
    Atom date(double time)
    {
        ClassClosure* dates = toplevel->dateClass();
        Atom argv[2] = {dates->atom(), core.doubleToAtom(time)};
        return dates->construct(1, argv);
    }
    Atom error(const char* message)
    {
        ClassClosure* errors = toplevel->errorClass();
        Atom argv[2] = {errors->atom(), text(message)};
        return errors->construct(1, argv);
    }
    ScriptObject* scripted(Body body)
    {
        ClassClosure* functionClass = toplevel->functionClass();
        VTable* vtable = functionClass->ivtable();
        auto* made = new (gc(), vtable) ScriptedFunction(vtable, functionClass->prototypePtr());
        bodies[made] = std::move(body);
        return made;
    }
    Atom callPublic(const char* name, const char* signature, auto... values)
    {
        Atom result = undefinedAtom;
        last = asMovie([&] { result = toplevel->callPublicMethod(bridge()->atom(), str(name), signature, values...); });
        return result;
    }
    vello::ExternalInterfaceState& state() { return player.services().externalInterface(player); }

    std::unordered_map<const ScriptObject*, Body> bodies;
};

TEST_F(ExternalInterfaceTest, TheLinuxHostHasNoContainer)
{
    EXPECT_EQ(get(bridge(), "available"), falseAtom);
    EXPECT_EQ(get(bridge(), "objectID"), nullStringAtom);
    callPublic("call", "S", str("f"));
    EXPECT_EQ(raised(), "Error 2067");
    callPublic("call", "a", nullStringAtom);
    EXPECT_EQ(raised(), "Error 2067") << "before the arguments are read";
    callPublic("addCallback", "So", str("f"), scripted([](int32_t, Atom*) { return undefinedAtom; }));
    EXPECT_EQ(raised(), "Error 2067");
    callPublic("addCallback", "aa", nullStringAtom, nullObjectAtom);
    EXPECT_EQ(raised(), "Error 2067");
    EXPECT_TRUE(player.evaluated.empty());
    EXPECT_TRUE(player.callOuts.empty());

    EXPECT_EQ(get(bridge(), "marshallExceptions"), falseAtom);
    marshall(true);
    EXPECT_EQ(get(bridge(), "marshallExceptions"), trueAtom);

    make(pg::cid::ExternalInterface);
    EXPECT_EQ(messageOf(last), "Error #2012: vello.external::ExternalInterface class cannot be instantiated.");
}

TEST_F(ExternalInterfaceTest, ValuesAreWrittenAsXMLAndAsScriptText)
{
    struct Case {
        const char* name;
        Atom value;
        const char* xml;
        const char* js;
    };
    const Atom quoteFeedBackslash = text("q\"l\nb\\r\r");
    const std::vector<Case> cases = {
        {"markup escaped, ampersand first", text("a<b & c"), "<string>a&lt;b &amp; c</string>", "\"a<b & c\""},
        {"quotes", text("'\""), "<string>&apos;&quot;</string>", "\"'\\\"\""},
        {"quote, line feed, backslash", quoteFeedBackslash, "<string>q&quot;l\nb\\r\r</string>",
         "\"q\\\"l\\nb\\r\\r\""},
        {"undefined", undefinedAtom, "<undefined/>", "undefined"},
        {"null", nullObjectAtom, "<null/>", "null"},
        {"true", trueAtom, "<true/>", "true"},
        {"false", falseAtom, "<false/>", "false"},
        {"zero", intToAtom(gc(), 0), "<number>0</number>", "0"},
        {"not a number", core.doubleToAtom(NAN), "<number>NaN</number>", "NaN"},
        {"1 and x, nothing between", array({intToAtom(gc(), 1), text("x")}),
         "<array><property id=\"0\"><number>1</number></property><property id=\"1\"><string>x</string></property>"
         "</array>",
         "[1,\"x\"]"},
        {"an empty array", array({}), "<array></array>", "[]"},
        {"a Date", date(86400000), "<date>86400000</date>", "new Date (86400000)"},
        {"one dynamic property", object({{"a", intToAtom(gc(), 1)}})->atom(),
         "<object><property id=\"a\"><number>1</number></property></object>", "({a:1})"},
        {"an empty object", object()->atom(), "<object></object>", "({})"},
        {"XML", xml("<a>1</a>"), "<null/>", "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toXML(c.value), c.xml) << c.name;
        EXPECT_EQ(raised(), "nothing") << c.name;
        EXPECT_EQ(toJS(c.value), c.js) << c.name;
        EXPECT_EQ(raised(), "nothing") << c.name;
    }

    // An Error while exceptions are not marshalled: its enumerable properties (none), and
    // its public variables.
    EXPECT_EQ(toXML(error("boom")), "<object></object>");
    EXPECT_NE(toJS(error("boom")).find("message:\"boom\""), std::string::npos);
    marshall(true);
    EXPECT_EQ(toXML(error("boom")), "<exception>Error: boom</exception>");
    EXPECT_EQ(toJS(error("boom")), "throw \"Error: boom\"");

    // Only Arrays pass the length test: a function (its class declares length) and an
    // object with a dynamic length fail their conversion to Array.
    toXML(scripted([](int32_t, Atom*) { return undefinedAtom; })->atom());
    EXPECT_EQ(raised(), "TypeError 1034");
    toXML(object({{"length", intToAtom(gc(), 1)}})->atom());
    EXPECT_EQ(raised(), "TypeError 1034");

    // The members given null directly.
    for (uint32_t id : {pg::mid::ExternalInterface_static__arrayToXML, pg::mid::ExternalInterface_static__argumentsToXML,
                        pg::mid::ExternalInterface_static__arrayToJS}) {
        run(id, {nullObjectAtom});
        EXPECT_EQ(raised(), "TypeError 1009") << id;
    }
    EXPECT_EQ(runText(pg::mid::ExternalInterface_static__objectToXML, {nullObjectAtom}), "<object></object>");
    EXPECT_EQ(runText(pg::mid::ExternalInterface_static__objectToJS, {undefinedAtom}), "({})");
    EXPECT_EQ(runText(pg::mid::ExternalInterface_static__argumentsToXML, {array({trueAtom, text("&")})}),
              "<arguments><true/><string>&amp;</string></arguments>");
}

TEST_F(ExternalInterfaceTest, PropertyNamesAreThePublicReadablesThenTheDynamicNonFunctions)
{
    ScriptObject* plain = object({{"b", intToAtom(gc(), 2)},
                                  {"f", scripted([](int32_t, Atom*) { return undefinedAtom; })->atom()}});
    EXPECT_EQ(textOf(run(pg::mid::ExternalInterface_static__getPropNames, {plain->atom()})), "b");
    for (Atom primitive : {nullObjectAtom, undefinedAtom, text("s"), intToAtom(gc(), 3), trueAtom})
        EXPECT_EQ(textOf(run(pg::mid::ExternalInterface_static__getPropNames, {primitive})), "");
    // A sealed class's variables, in its table's order.
    ScriptObject* properties = make(pg::cid::AccessibilityProperties);
    std::vector<std::string> names;
    const std::string listed = textOf(run(pg::mid::ExternalInterface_static__getPropNames, {properties->atom()}));
    for (size_t start = 0; start <= listed.size();) {
        const size_t comma = std::min(listed.find(',', start), listed.size());
        names.push_back(listed.substr(start, comma - start));
        start = comma + 1;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"description", "forceSimple", "name", "noAutoLabeling", "shortcut",
                                               "silent"}));
    EXPECT_NE(toJS(properties->atom()).find("silent:false"), std::string::npos);
}

TEST_F(ExternalInterfaceTest, XMLElementsAreReadBack)
{
    struct Case {
        const char* name;
        const char* xml;
        const char* value;
    };
    const std::vector<Case> cases = {
        {"a number", "<number>5</number>", "5"},
        {"an empty string", "<string></string>", ""},
        {"entities resolved", "<string>&lt;&amp;</string>", "<&"},
        {"an unknown name", "<thing>1</thing>", "(undefined)"},
        {"true", "<true/>", "true"},
        {"false", "<false/>", "false"},
        {"null", "<null/>", "(null)"},
        {"undefined", "<undefined/>", "(undefined)"},
        {"an exception while not marshalled", "<exception>x</exception>", "(undefined)"},
        {"a class", "<class>Array</class>", "[class Array]"},
        {"an array: ids place the elements", "<array><property id=\"1\"><string>b</string></property>"
                                             "<property id=\"0\"><number>1</number></property></array>",
         "1,b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(toAS(c.xml)), c.value) << c.name;
        EXPECT_EQ(raised(), "nothing") << c.name;
    }

    Atom read = toAS("<date>86400000</date>");
    EXPECT_EQ(textOf(get(read, "time")), "86400000");
    read = toAS("<object><property id=\"a\"><number>1</number></property><other id=\"z\"/></object>");
    EXPECT_EQ(textOf(get(read, "a")), "1");
    EXPECT_EQ(get(read, "z"), undefinedAtom) << "only property children";
    read = run(pg::mid::ExternalInterface_static__argumentsToAS,
               {xml("<arguments><number>1</number><string>x</string><null/></arguments>")});
    EXPECT_EQ(textOf(read), "1,x,");

    // What a value written reads back as.
    ScriptObject* nested = object({{"list", array({intToAtom(gc(), 1), text("<")})}});
    std::string written = toXML(nested->atom());
    EXPECT_EQ(textOf(get(get(toAS(written.c_str()), "list"), "1")), "<");

    toAS("<object><property id=\"a\"><number>1</number><number>2</number></property></object>");
    EXPECT_EQ(raised(), "TypeError 1086") << "a property of two children";
    run(pg::mid::ExternalInterface_static__objectToAS, {nullObjectAtom});
    EXPECT_EQ(raised(), "TypeError 1009");
    marshall(true);
    toAS("<exception>bad</exception>");
    EXPECT_EQ(raised(), "Error 0");
    EXPECT_EQ(messageOf(last), "bad");
}

TEST_F(ExternalInterfaceTest, AValueThatHoldsItselfEndsInACatchableStackOverflow)
{
    ScriptObject* loop = object();
    loop->setAtomProperty(stringAtom(str("self")), loop->atom());
    Atom cycle = array({});
    atomPtr<ScriptObject>(cycle)->setUintProperty(0, cycle);
    for (uint32_t id : {pg::mid::ExternalInterface_static__toXML, pg::mid::ExternalInterface_static__toJS}) {
        for (Atom value : {loop->atom(), cycle}) {
            ScriptObject* cls = bridge();
            ExceptionRecord* thrown = asMovie([&] {
                core.setStackLimit(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 256 * 1024);
                callMethod(id, cls, {value});
            });
            EXPECT_EQ(raised(thrown), "StackOverflowError 0") << id;
        }
    }
}

class ContainerTest : public ExternalInterfaceTest {
protected:
    ContainerTest() { player.container = true; }

    Atom callIn(ScriptObject* closure, const char* request, Atom args = nullObjectAtom)
    {
        return run(pg::mid::ExternalInterface_static__callIn, {closure->atom(), text(request), args});
    }
    // The script text of the one call `call` evaluates after the support script.
    const std::string& callScript() { return player.evaluated.back(); }
};

TEST_F(ContainerTest, CallsSendScriptTextThenAnInvokeRequestAndReadTheReply)
{
    player.callOutReply = "<number>5</number>";
    EXPECT_EQ(get(bridge(), "available"), trueAtom);
    EXPECT_EQ(textOf(callPublic("call", "S", str("f"))), "5");
    ASSERT_EQ(player.evaluated.size(), 2u);
    EXPECT_EQ(player.evaluated[0], vello::kExternalInterfaceSupportScript);
    EXPECT_EQ(callScript(), "try { __vello__toXML(f()) ; } catch (e) { \"<undefined/>\"; }");
    ASSERT_EQ(player.callOuts.size(), 1u);
    EXPECT_EQ(player.callOuts[0], "<invoke name=\"f\" returntype=\"xml\"><arguments></arguments></invoke>");

    marshall(true);
    player.callOutReply.reset();
    EXPECT_EQ(callPublic("call", "Sia", str("g"), 1, text("x")), nullObjectAtom) << "no reply";
    EXPECT_EQ(player.evaluated.size(), 3u) << "the support script went once";
    EXPECT_EQ(callScript(), "try { __vello__toXML(g(1,\"x\")) ; } catch (e) { \"<exception>\" + e + \"</exception>\"; }");
    EXPECT_EQ(player.callOuts.back(),
              "<invoke name=\"g\" returntype=\"xml\"><arguments><number>1</number><string>x</string></arguments>"
              "</invoke>");

    // An evaluation that answers is read, and nothing is called out.
    player.evaluationReply = "<array><property id=\"0\"><true/></property></array>";
    const size_t callOuts = player.callOuts.size();
    EXPECT_EQ(textOf(callPublic("call", "S", str("h"))), "true");
    EXPECT_EQ(player.callOuts.size(), callOuts);
    player.evaluationReply = "<unclosed>";
    callPublic("call", "S", str("h"));
    EXPECT_EQ(raised(), "TypeError 1085");
    EXPECT_TRUE(static_cast<XMLClass*>(toplevel->xmlClass())->get_ignoreWhitespace()) << "put back";
}

TEST_F(ContainerTest, CallbacksRunInTheRequestOrTheArgumentForm)
{
    std::vector<std::string> seen;
    ScriptObject* echo = scripted([&](int32_t argc, Atom* argv) {
        std::string args;
        for (int32_t i = 1; i <= argc; ++i)
            args += (i > 1 ? "," : "") + textOf(argv[i]);
        seen.push_back((isNull(argv[0]) ? "null:" : "this:") + args);
        return argc > 0 ? argv[1] : undefinedAtom;
    });
    struct Case {
        const char* name;
        const char* request;
        const char* answer;
    };
    const std::vector<Case> cases = {
        {"javascript", "<invoke name=\"e\" returntype=\"javascript\"><arguments><string>a\"</string></arguments></invoke>",
         "\"a\\\"\""},
        {"xml", "<invoke name=\"e\" returntype=\"xml\"><arguments><number>2</number></arguments></invoke>",
         "<number>2</number>"},
        {"missing", "<invoke name=\"e\"><arguments><true/><null/></arguments></invoke>", "<true/>"},
        {"no arguments", "<invoke name=\"e\"/>", "<undefined/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(callIn(echo, c.request)), c.answer) << c.name;
        EXPECT_EQ(raised(), "nothing") << c.name;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"null:a\"", "null:2", "null:true,(null)", "null:"}));

    // With an argument array the request text is not read, and the answer is script text.
    EXPECT_EQ(textOf(callIn(echo, "not xml", array({text("z"), intToAtom(gc(), 1)}))), "\"z\"");
    EXPECT_EQ(seen.back(), "null:z,1");
    callIn(echo, "<unclosed>");
    EXPECT_EQ(raised(), "TypeError 1085");

    // Through the registered record, as the container would call it.
    callPublic("addCallback", "So", str("e"), echo);
    EXPECT_EQ(raised(), "nothing");
    EXPECT_EQ(player.callbackNames, (std::vector<std::string>{"e"}));
    vello::ExternalCallback* record = vello::lookupExternalCallback(state(), "e");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isScript3());
    std::optional<std::string> answer;
    EXPECT_EQ(asMovie([&] {
                  answer = record->invoke("<invoke name=\"e\" returntype=\"xml\"><arguments><number>7</number>"
                                          "</arguments></invoke>",
                                          nullptr);
              }),
              nullptr);
    EXPECT_EQ(answer, "<number>7</number>");
    EXPECT_EQ(record->invoke(nullptr, nullptr), std::nullopt);
    EXPECT_EQ(vello::lookupExternalCallback(state(), "other"), nullptr);
}

TEST_F(ContainerTest, ACallbackErrorIsAnsweredOnlyWhileExceptionsAreMarshalled)
{
    ScriptObject* failing = scripted([&](int32_t, Atom*) -> Atom { core.throwAtom(error("no")); });
    ScriptObject* throwingValue = scripted([&](int32_t, Atom*) -> Atom { core.throwAtom(text("plain")); });
    const char* request = "<invoke name=\"f\" returntype=\"xml\"><arguments/></invoke>";
    callIn(failing, request);
    EXPECT_EQ(raised(), "Error 0");
    marshall(true);
    EXPECT_EQ(textOf(callIn(failing, request)), "<exception>Error: no</exception>");
    EXPECT_EQ(textOf(callIn(failing, "x", array({}))), "throw \"Error: no\"");
    callIn(throwingValue, request);
    EXPECT_EQ(raised(), "a value");
    EXPECT_EQ(textOf(run(pg::mid::ExternalInterface_static__callIn, {nullObjectAtom, text(request), nullObjectAtom})),
              "<exception>TypeError: Error #1009: Cannot access a property or method of a null object "
              "reference.</exception>");
}

TEST_F(ContainerTest, LocalFileCodeIsRefusedScriptTextButItsRequestsAnswerNull)
{
    vello::test::TestSecurityContexts contexts(player);
    auto* localFile = new (gc())
        PlayerCodeContext(libraryEnv, toplevel, contexts.make(vello::kSandboxLocalWithFile, 10, "movie", movie->getHandle()));
    player.evaluationReply = "answer";
    player.callOutReply = "answer";
    run(pg::mid::ExternalInterface_static__evalJS, {text("1")}, localFile);
    EXPECT_EQ(raised(), "SecurityError 2060");
    EXPECT_NE(messageOf(last).find("cannot access <unknown>."), std::string::npos) << messageOf(last);
    EXPECT_EQ(run(pg::mid::ExternalInterface_static__callOut, {text("<invoke/>")}, localFile), nullStringAtom);
    EXPECT_EQ(raised(), "nothing");
    run(pg::mid::ExternalInterface_static__initJS, {}, localFile);
    EXPECT_EQ(raised(), "SecurityError 2060");
    EXPECT_TRUE(player.evaluated.empty());
    EXPECT_TRUE(player.callOuts.empty());

    // Remote content may script the page of a host that reports none.
    EXPECT_EQ(textOf(run(pg::mid::ExternalInterface_static__evalJS, {text("1")})), "answer");
    for (uint32_t id : {pg::mid::ExternalInterface_static__evalJS, pg::mid::ExternalInterface_static__callOut}) {
        run(id, {nullStringAtom});
        EXPECT_EQ(raised(), "TypeError 2007") << id;
    }
    EXPECT_NE(messageOf(last).find("request"), std::string::npos);
    run(pg::mid::ExternalInterface_static__addCallback, {nullStringAtom, nullObjectAtom});
    EXPECT_EQ(raised(), "TypeError 2007");
}

TEST_F(ContainerTest, ACallbackOfAnotherDomainCannotBeReplaced)
{
    ScriptObject* first = scripted([](int32_t, Atom*) { return trueAtom; });
    ScriptObject* second = scripted([](int32_t, Atom*) { return falseAtom; });
    callPublic("addCallback", "So", str("f"), first);
    callPublic("addCallback", "So", str("f"), second);
    EXPECT_EQ(raised(), "nothing") << "the same context replaces its own";
    EXPECT_EQ(player.callbackNames, (std::vector<std::string>{"f", "f"}));
    EXPECT_NE(state().m_replaced, nullptr);

    vello::test::TestSecurityContexts contexts(player);
    auto* other = new (gc()) PlayerCodeContext(
        libraryEnv, toplevel, contexts.make(vello::kSandboxRemote, 10, "http://other.example/o.swf", movie->getHandle()));
    run(pg::mid::ExternalInterface_static__addCallback, {text("f"), first->atom()}, other);
    EXPECT_EQ(raised(), "SecurityError 2059");
    EXPECT_NE(messageOf(last).find("cannot overwrite an ExternalInterface callback added by http://movie.example"),
              std::string::npos)
        << messageOf(last);
    EXPECT_EQ(player.callbackNames.size(), 2u);
    EXPECT_EQ(vello::lookupExternalCallback(state(), "f")->securityContext(), &context);
}

TEST_F(ContainerTest, TheSupportScriptIsSentOncePerPlayer)
{
    run(pg::mid::ExternalInterface_static__initJS, {});
    run(pg::mid::ExternalInterface_static__initJS, {});
    EXPECT_EQ(raised(), "nothing");
    EXPECT_EQ(player.evaluated, (std::vector<std::string>{vello::kExternalInterfaceSupportScript}))
        << "also when the host answered nothing";
    EXPECT_TRUE(state().m_supportScriptSent);
}

// --- Accessibility and the custom actions ---

TEST_F(ExternalInterfaceTest, AccessibilityHasNoHostAndItsClassesAreWhole)
{
    ScriptObject* accessibility = toplevel->getPlayerClass(pg::cid::Accessibility);
    EXPECT_EQ(get(accessibility, "active"), falseAtom);
    call(accessibility, "updateProperties");
    EXPECT_EQ(raised(), "IllegalOperationError 2014");
    call(accessibility, "sendEvent", nullObjectAtom, intToAtom(gc(), 0), intToAtom(gc(), 0));
    EXPECT_EQ(raised(), "IllegalOperationError 2014") << "the arguments are not looked at";
    make(pg::cid::Accessibility);
    EXPECT_EQ(raised(), "ArgumentError 2012");

    ScriptObject* properties = make(pg::cid::AccessibilityProperties);
    for (const char* name : {"name", "description", "shortcut"})
        EXPECT_EQ(textOf(get(properties, name)), "") << name;
    for (const char* name : {"silent", "forceSimple", "noAutoLabeling"})
        EXPECT_EQ(get(properties, name), falseAtom) << name;
    set(properties, "name", text("n"));
    EXPECT_EQ(textOf(get(properties, "name")), "n");

    ScriptObject* implementation = make(pg::cid::AccessibilityImplementation);
    EXPECT_EQ(get(implementation, "stub"), falseAtom);
    EXPECT_EQ(textOf(get(implementation, "errno")), "0");
    const Atom child = intToAtom(gc(), 0);
    call(implementation, "get_accRole", child);
    EXPECT_EQ(messageOf(last), "Error #2143: AccessibilityImplementation.get_accRole() must be overridden from its default.");
    call(implementation, "get_accState", child);
    EXPECT_EQ(raised(), "Error 2144");
    struct Neutral {
        const char* method;
        Atom argument;
        const char* answer;
    };
    for (const Neutral& n : std::vector<Neutral>{{"get_accName", child, "(null)"},
                                                 {"get_accValue", child, "(null)"},
                                                 {"get_accDefaultAction", child, "(null)"},
                                                 {"accDoDefaultAction", child, "(undefined)"},
                                                 {"isLabeledBy", nullObjectAtom, "false"},
                                                 {"getChildIDArray", kNone, "(null)"},
                                                 {"accLocation", child, "(null)"},
                                                 {"get_accSelection", kNone, "(null)"},
                                                 {"get_accFocus", kNone, "0"}}) {
        EXPECT_EQ(textOf(call(implementation, n.method, n.argument)), n.answer) << n.method;
        EXPECT_EQ(raised(), "nothing") << n.method;
    }
    EXPECT_EQ(call(implementation, "accSelect", child, child), undefinedAtom);
}

TEST_F(ExternalInterfaceTest, CustomActionsCheckTheirArgumentsThenRefuse)
{
    ScriptObject* actions = toplevel->getPlayerClass(pg::cid::CustomActions);
    struct Case {
        const char* method;
        Atom a;
        Atom b;
        const char* raised;
        const char* parameter;
    };
    const std::vector<Case> cases = {
        {"installActions", nullStringAtom, nullStringAtom, "TypeError 2007", "name"},
        {"installActions", text("a"), nullStringAtom, "TypeError 2007", "data"},
        {"installActions", text("a"), text("b"), "IllegalOperationError 2013", nullptr},
        {"uninstallActions", nullStringAtom, kNone, "TypeError 2007", "name"},
        {"uninstallActions", text("a"), kNone, "IllegalOperationError 2013", nullptr},
        {"getActions", nullStringAtom, kNone, "TypeError 2007", "name"},
        {"getActions", text("a"), kNone, "IllegalOperationError 2013", nullptr},
    };
    for (const Case& c : cases) {
        call(actions, c.method, c.a, c.b);
        EXPECT_EQ(raised(), c.raised) << c.method;
        if (c.parameter) {
            EXPECT_EQ(messageOf(last), std::string("Error #2007: Parameter ") + c.parameter + " must be non-null.");
        }
    }
    get(actions, "actionsList");
    EXPECT_EQ(messageOf(last), "Error #2013: Feature can only be used in Vello Authoring.");
    make(pg::cid::CustomActions);
    EXPECT_EQ(raised(), "ArgumentError 2012");
}

} // namespace
} // namespace ovrik::test
