// The HTTP response status as the player reports it: the compiled dispatch turns the
// header text into URLRequestHeader objects on an "httpResponseStatus" event, and
// nothing that fails on the way reaches the caller.
#include "testsupport/PlayerApiTest.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/StringHolders.h"

#include <string>
#include <vector>

namespace ovrik::test {
namespace {

class HttpStatusTest : public PlayerApiTest {
protected:
    std::string text(Atom value)
    {
        if (isNull(value))
            return "null";
        Utf8StringHolder held(core.atomToString(value));
        return held.c_str();
    }
    Atom property(Atom object, const char* name) { return toplevel->getPublicProperty(object, str(name)); }

    // What a listener of "httpResponseStatus" saw of each event: its type, flags, status
    // and URL, then one "name=value" per header.
    std::vector<std::vector<std::string>> report(const char* headers, int32_t status = 200)
    {
        EventDispatcherObject* target = dispatcher();
        std::vector<std::vector<std::string>> seen;
        RecordingFunction* listener = function("listener");
        recordings.recordings[listener].action = [&](Atom event) {
            std::vector<std::string> fields = {
                text(property(event, "type")),       text(property(event, "bubbles")),
                text(property(event, "cancelable")), text(property(event, "status")),
                text(property(event, "responseURL")),
            };
            auto* list = dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(property(event, "responseHeaders")));
            for (uint32_t i = 0; list && i < list->getLength(); ++i) {
                const Atom header = list->getUintProperty(i);
                fields.push_back(text(property(header, "name")) + "=" + text(property(header, "value")));
            }
            seen.push_back(fields);
        };
        EXPECT_TRUE(add(target, "httpResponseStatus", listener));
        target->callDispatchHttpStatusEvent(status, str("http://example.org/a"), headers ? str(headers) : nullptr);
        return seen;
    }
};

TEST_F(HttpStatusTest, EachLineWithAColonBecomesAHeaderOfTheEvent)
{
    const std::vector<std::string> base = {"httpResponseStatus", "false", "false", "200", "http://example.org/a"};
    struct Case {
        const char* what;
        const char* headers;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"three lines, the last without a colon", "Content-Type: text/html\nX-A:1\nno colon",
         {"Content-Type=text/html", "X-A=1"}},
        {"a value with colons", "Date: Tue, 15 Nov 1994 08:12:31 GMT", {"Date=Tue, 15 Nov 1994 08:12:31 GMT"}},
        {"a carriage return stays", "X-B: v\r", {"X-B=v\r"}},
        {"spaces before the colon stay, spaces and tabs after it go", "Name  : \t v \t", {"Name  =v"}},
        {"an empty value", "X-C:  \t", {"X-C="}},
        {"an empty text", "", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected = base;
        expected.insert(expected.end(), c.found.begin(), c.found.end());
        EXPECT_EQ(report(c.headers), std::vector<std::vector<std::string>>{expected}) << c.what;
    }
    EXPECT_EQ(report("X-D: 1", 404).at(0).at(3), "404");
}

TEST_F(HttpStatusTest, NullHeaderTextSendsNothingAndRaisesNothing)
{
    EXPECT_TRUE(report(nullptr).empty());
    EXPECT_TRUE(calls.empty()) << "the listener was not called";
}

TEST_F(HttpStatusTest, TrimHeaderValueTakesOnlySpacesAndTabsOffTheEnds)
{
    ClassClosure* dispatcherClass = toplevel->getPlayerClass(pg::cid::EventDispatcher);
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {{" \ta b\t ", "a b"}, {" \t \t", ""}, {"", ""}, {"\rx\n", "\rx\n"}};
    for (const Case& c : cases) {
        Atom trimmed = undefinedAtom;
        ASSERT_EQ(asMovie([&] {
                      trimmed = callMethod(pg::mid::EventDispatcher_static_trimHeaderValue, dispatcherClass,
                                           {stringAtom(str(c.in))});
                  }),
                  nullptr);
        EXPECT_EQ(text(trimmed), c.out) << c.in;
    }
    EXPECT_EQ(errorIdOf(asMovie([&] {
                  callMethod(pg::mid::EventDispatcher_static_trimHeaderValue, dispatcherClass, {nullStringAtom});
              })),
              1009);
}

} // namespace
} // namespace ovrik::test
