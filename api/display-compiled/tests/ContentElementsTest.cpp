// The text engine's content elements through the real player-global block: the base's
// constructor check, raw text and text of each kind, begin indices in a block, the
// format lock and the rotation checks, graphic elements and their holder sprites, the
// group and text editing operations with the invalidations a recording block receives,
// the rotated-text tests and walks that end on a ring of groups.
#include "testsupport/PlayerApiTest.h"
#include "testsupport/TestModule.h"

#include "api/display-compiled/tests/devicetests_module.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/text/engine/ContentElementObject.h"
#include "api/text/engine/ElementFormatObject.h"
#include "player/display/DisplayList.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <functional>
#include <string>
#include <vector>

namespace ovrik {

namespace devicetests::compiled {

Atom ScriptContentElement_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

} // namespace devicetests::compiled

namespace test {
namespace {

// A text block as the elements see it: what they invalidate, in order.
class RecordingBlock : public ScriptObject, public TextBlockLink {
public:
    using ScriptObject::ScriptObject;
    // Made over a sealed player class without slots (TabStop): nothing of the type's
    // layout lies past the native part, which is this block's own.
    static void* operator new(size_t size, Gelmo::GC* gc, VTable*) { return gc->allocExtra(size, 0, kAllocFlags); }
    static void operator delete(void* item, Gelmo::GC*, VTable*) { Gelmo::GCAllocBase::free(item); }
    static void operator delete(void* item) { Gelmo::GCAllocBase::free(item); }

    void invalidateFromCharIndex(int32_t charIndex) override { calls.push_back("from " + std::to_string(charIndex)); }
    void invalidateRange(int32_t begin, int32_t length) override
    {
        calls.push_back("range " + std::to_string(begin) + "+" + std::to_string(length));
    }
    std::string record() const
    {
        std::string joined;
        for (const std::string& call : calls)
            joined += (joined.empty() ? "" : ", ") + call;
        return joined;
    }
    std::vector<std::string> calls;
};

class ContentElementsTest : public PlayerApiTest {
protected:
    struct MainList {
        explicit MainList(ApiTestPlayer& player)
            : player(player)
        {
            player.m_displayList.make({[](vello::CorePlayer& p) { return vello::DisplayList::create(nullptr, p.gc()); },
                                       [](vello::DisplayList* made) { delete made; }},
                                      player);
            player.mainDisplayList()->player = &player;
        }
        ~MainList() { player.m_displayList.reset(); }
        ApiTestPlayer& player;
    };

    TestModule module{core, toplevel, devicetests::moduleEntry, "vello.media"};

    Atom s(const char* value) { return value ? stringAtom(core.internStringLatin1(value)) : nullObjectAtom; }
    std::string text(Atom value)
    {
        if (isNull(value))
            return "(null)";
        if (isUndefined(value))
            return "(undefined)";
        return Utf8StringHolder(core.atomToString(value)).c_str();
    }
    // The error number of what `body` raised as the movie's code; 0 for none.
    int32_t errorOf(const std::function<void()>& body) { return errorIdOf(asMovie(body)); }
    Atom get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return value;
    }
    std::string getText(ScriptObject* object, const char* name) { return text(get(object, name)); }
    int32_t set(ScriptObject* object, const char* name, Atom value)
    {
        return errorOf([&] { toplevel->setPublicProperty(object, str(name), value); });
    }
    // object.name(arguments...): the error number, the answer in `*answer`.
    int32_t call(ScriptObject* object, const char* name, std::vector<Atom> arguments, Atom* answer = nullptr)
    {
        Atom result = undefinedAtom;
        const int32_t error = errorOf([&] {
            String* const method = str(name);
            switch (arguments.size()) {
            case 0: result = toplevel->callPublicMethod(object->atom(), method, ""); break;
            case 1: result = toplevel->callPublicMethod(object->atom(), method, "a", arguments[0]); break;
            case 2: result = toplevel->callPublicMethod(object->atom(), method, "aa", arguments[0], arguments[1]); break;
            default:
                result = toplevel->callPublicMethod(object->atom(), method, "aaa", arguments[0], arguments[1],
                                                    arguments[2]);
            }
        });
        if (answer)
            *answer = result;
        return error;
    }
    // A new element of `cid` from atom arguments; null with the error in `*error`.
    ScriptObject* make(uint32_t cid, std::vector<Atom> arguments, int32_t* error)
    {
        arguments.insert(arguments.begin(), nullObjectAtom);
        Atom made = undefinedAtom;
        *error = errorOf(
            [&] { made = toplevel->getPlayerClass(cid)->construct(int32_t(arguments.size() - 1), arguments.data()); });
        return isObject(made) ? atomPtr<ScriptObject>(made) : nullptr;
    }
    TextElementObject* textElement(const char* value, const char* rotation = "rotate0")
    {
        int32_t error = 0;
        auto* const made = dynamic_cast<TextElementObject*>(
            make(pg::cid::TextElement, {s(value), nullObjectAtom, nullObjectAtom, s(rotation)}, &error));
        EXPECT_EQ(error, 0);
        return made;
    }
    GraphicElementObject* graphicElement(const char* rotation = "rotate0")
    {
        int32_t error = 0;
        auto* const made = dynamic_cast<GraphicElementObject*>(
            make(pg::cid::GraphicElement,
                 {nullObjectAtom, core.doubleToAtom(15), core.doubleToAtom(15), nullObjectAtom, nullObjectAtom,
                  s(rotation)},
                 &error));
        EXPECT_EQ(error, 0);
        return made;
    }
    ObjectVectorObject* list(std::vector<ContentElementObject*> elements)
    {
        ObjectVectorObject* const made = VectorClass::of(toplevel)->newVector(
            toplevel->getPlayerClass(pg::cid::ContentElement), uint32_t(elements.size()));
        for (uint32_t i = 0; i < elements.size(); ++i)
            made->setUintProperty(i, elements[i] ? elements[i]->atom() : nullObjectAtom);
        return made;
    }
    GroupElementObject* group(std::vector<ContentElementObject*> elements, const char* rotation = "rotate0")
    {
        int32_t error = 0;
        Atom elementList = elements.empty() ? nullObjectAtom : list(elements)->atom();
        auto* const made = dynamic_cast<GroupElementObject*>(
            make(pg::cid::GroupElement, {elementList, nullObjectAtom, nullObjectAtom, s(rotation)}, &error));
        EXPECT_EQ(error, 0);
        return made;
    }
    RecordingBlock* block()
    {
        ClassClosure* const sealed = toplevel->getPlayerClass(pg::cid::TabStop);
        VTable* const vtable = sealed->ivtable();
        return new (gc(), vtable) RecordingBlock(vtable, sealed->prototypePtr());
    }
    // The raw texts of a group's children, "|"-joined.
    std::string childTexts(GroupElementObject* group)
    {
        std::string joined;
        bool first = true;
        for (ContentElementObject* const child : group->children()) {
            joined += first ? "" : "|";
            first = false;
            joined += child ? text(stringAtom(child->getRawText())) : "(null)";
        }
        return joined;
    }
};

struct Case {
    const char* name;
    std::function<std::string()> run;
    const char* expected;
};

TEST_F(ContentElementsTest, TheFourClassesComeFromTheirGeneratedFactories)
{
    EXPECT_NE(dynamic_cast<ContentElementClass*>(toplevel->getPlayerClass(pg::cid::ContentElement)), nullptr);
    EXPECT_NE(dynamic_cast<GraphicElementClass*>(toplevel->getPlayerClass(pg::cid::GraphicElement)), nullptr);
    EXPECT_NE(dynamic_cast<GroupElementClass*>(toplevel->getPlayerClass(pg::cid::GroupElement)), nullptr);
    EXPECT_NE(dynamic_cast<TextElementClass*>(toplevel->getPlayerClass(pg::cid::TextElement)), nullptr);
    EXPECT_EQ(AvmCore::toNumber(get(toplevel->getPlayerClass(pg::cid::ContentElement), "GRAPHIC_ELEMENT")), 0xFDEF);
}

TEST_F(ContentElementsTest, ElementsKeepTheirRulesForTextIndicesFormatsRotationsAndGraphics)
{
    const std::vector<Case> cases = {
        {"the base class itself", [&] {
             int32_t error = 0;
             make(pg::cid::ContentElement, {}, &error);
             return std::to_string(error);
         }, "2012"},
        {"a script's subclass", [&] {
             ScriptObject* own = nullptr;
             const int32_t error = errorOf([&] { own = module.make("ScriptContentElement"); });
             if (error || !own)
                 return "error " + std::to_string(error);
             return getText(own, "rawText") + " " + getText(own, "text") + " "
                    + std::to_string(static_cast<ContentElementObject*>(own)->getRawTextLength()) + " "
                    + getText(own, "userData") + " " + getText(own, "textRotation");
         }, "(null) (null) 0 (undefined) rotate0"},
        {"a graphic's raw text and text", [&] {
             GraphicElementObject* const graphic = graphicElement();
             const Atom raw = get(graphic, "rawText");
             return std::to_string(core.atomToString(raw)->length()) + " "
                    + std::to_string(core.atomToString(raw)->charCodeAt(0)) + " [" + getText(graphic, "text") + "]";
         }, "1 65007 []"},
        {"begin indices in and out of a block", [&] {
             TextElementObject* const first = textElement("ab");
             GraphicElementObject* const second = graphicElement();
             TextElementObject* const third = textElement("xyz");
             GroupElementObject* const root = group({first, second, third});
             std::string seen = std::to_string(root->get_textBlockBeginIndex()) + " "
                                + std::to_string(third->get_textBlockBeginIndex());
             root->setTextBlock(block());
             return seen + " " + std::to_string(root->get_textBlockBeginIndex()) + " "
                    + std::to_string(third->get_textBlockBeginIndex()) + " "
                    + text(get(third, "textBlockBeginIndex"));
         }, "-1 -1 0 3 3"},
        {"\"auto\" as a rotation", [&] {
             return std::to_string(set(textElement("a"), "textRotation", s("auto")));
         }, "2008"},
        {"a rotation inside a rotated group", [&] {
             TextElementObject* const inner = textElement("a");
             group({inner}, "rotate90");
             return std::to_string(set(inner, "textRotation", s("rotate0"))) + " "
                    + std::to_string(set(inner, "textRotation", s("rotate180")));
         }, "2004 2004"},
        {"rotating a group that holds rotated text", [&] {
             GroupElementObject* const outer = group({textElement("a", "rotate180")});
             return std::to_string(set(outer, "textRotation", s("rotate90")));
         }, "2004"},
        {"rotating a group that holds a rotated graphic", [&] {
             GroupElementObject* const outer = group({graphicElement("rotate270")});
             const int32_t error = set(outer, "textRotation", s("rotate90"));
             return std::to_string(error) + " " + getText(outer, "textRotation");
         }, "0 rotate90"},
        {"a format given to an element", [&] {
             ScriptObject* const format = construct(pg::cid::ElementFormat);
             TextElementObject* const element = textElement("a");
             const bool before = static_cast<ElementFormatObject*>(format)->get_locked();
             const int32_t error = set(element, "elementFormat", format->atom());
             const bool after = static_cast<ElementFormatObject*>(format)->get_locked();
             const int32_t again = set(element, "elementFormat", format->atom());
             const int32_t cleared = set(element, "elementFormat", nullObjectAtom);
             return std::to_string(before) + " " + std::to_string(error) + " " + std::to_string(after) + " "
                    + std::to_string(again) + " " + std::to_string(cleared) + " " + getText(element, "elementFormat");
         }, "0 0 1 0 0 (null)"},
        {"a default graphic element and its holder", [&] {
             // Children join their containers through the player's display list.
             MainList mainList(player);
             int32_t error = 0;
             auto* const graphic = dynamic_cast<GraphicElementObject*>(make(pg::cid::GraphicElement, {}, &error));
             auto* const holder = static_cast<ContainerObject*>(graphic->graphicHolder());
             std::string seen = getText(graphic, "elementWidth") + "x" + getText(graphic, "elementHeight") + " "
                                + getText(graphic, "graphic") + " " + std::to_string(holder->get_numChildren());
             ScriptObject* const shape = construct(pg::cid::Shape);
             seen += " " + std::to_string(set(graphic, "graphic", shape->atom()));
             seen += " " + std::to_string(set(graphic, "graphic", shape->atom()));
             ScriptObject* child = nullptr;
             asMovie([&] { child = holder->getChildAt(0); });
             return seen + " " + std::to_string(holder->get_numChildren()) + " " + std::to_string(child == shape);
         }, "15x15 (null) 0 0 0 1 1"},
        {"a holder placed for a line", [&] {
             // The element's rotate90 (code 3) on a line of code 3 makes a half turn; on a
             // line of code 2, code 1: 270 degrees, which the holder reads back as -90.
             GraphicElementObject* const graphic = graphicElement("rotate90");
             DisplayObject* const holder = graphic->graphicHolder();
             std::string seen;
             asMovie([&] {
                 graphic->placeGraphicHolder(3 * 2048 + 1024, -4 * 2048, 3, 0.5);
                 seen = std::to_string(holder->get_x()) + " " + std::to_string(holder->get_y()) + " "
                        + std::to_string(holder->get_rotation()) + " " + std::to_string(holder->get_alpha());
                 graphic->placeGraphicHolder(0, 0, 2, 1);
                 seen += " " + std::to_string(holder->get_rotation());
             });
             return seen;
         }, "3.500000 -4.000000 180.000000 0.500000 -90.000000"},
        {"the index of a stranger and of the group itself", [&] {
             GroupElementObject* const outer = group({textElement("a"), textElement("b")});
             Atom stranger = undefinedAtom;
             Atom itself = undefinedAtom;
             Atom second = undefinedAtom;
             call(outer, "getElementIndex", {textElement("a")->atom()}, &stranger);
             call(outer, "getElementIndex", {outer->atom()}, &itself);
             call(outer, "getElementIndex", {outer->getElementAt(1)->atom()}, &second);
             return text(stranger) + " " + text(itself) + " " + text(second);
         }, "-1 -1 1"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.run(), each.expected) << each.name;
}

TEST_F(ContentElementsTest, EditingChecksIndicesAndListsAndInvalidatesTheBlock)
{
    const std::vector<Case> cases = {
        {"replaceText(0, 0) on a null text", [&] {
             TextElementObject* const element = textElement(nullptr);
             RecordingBlock* const recording = block();
             element->setTextBlock(recording);
             const int32_t error = call(element, "replaceText", {intToAtom(gc(), 0), intToAtom(gc(), 0), s("x")});
             return std::to_string(error) + " " + getText(element, "text") + " [" + recording->record() + "]";
         }, "0 x [from 0]"},
        {"replaceText(1, 1) on a null text", [&] {
             return std::to_string(
                 call(textElement(nullptr), "replaceText", {intToAtom(gc(), 1), intToAtom(gc(), 1), s("x")}));
         }, "2006"},
        {"replaceText(2, 2, \"\") on \"abc\"", [&] {
             TextElementObject* const element = textElement("abc");
             RecordingBlock* const recording = block();
             element->setTextBlock(recording);
             const int32_t error = call(element, "replaceText", {intToAtom(gc(), 2), intToAtom(gc(), 2), s("")});
             return std::to_string(error) + " " + getText(element, "text") + " [" + recording->record() + "]";
         }, "0 abc []"},
        {"replaceText inside a group in a block", [&] {
             TextElementObject* const second = textElement("cde");
             GroupElementObject* const root = group({textElement("ab"), second});
             RecordingBlock* const recording = block();
             root->setTextBlock(recording);
             call(second, "replaceText", {intToAtom(gc(), 1), intToAtom(gc(), 2), s("XY")});
             return getText(root, "text") + " [" + recording->record() + "]";
         }, "abcXYe [from 3]"},
        {"getElementAtCharIndex at the length", [&] {
             GroupElementObject* const outer = group({textElement("ab"), graphicElement()});
             Atom last = undefinedAtom;
             call(outer, "getElementAtCharIndex", {intToAtom(gc(), 2)}, &last);
             return std::to_string(last == outer->getElementAt(1)->atom()) + " "
                    + std::to_string(call(outer, "getElementAtCharIndex", {intToAtom(gc(), 3)}));
         }, "1 2006"},
        {"a list holding an element twice or another group's element", [&] {
             TextElementObject* const twice = textElement("a");
             TextElementObject* const taken = textElement("b");
             group({taken});
             GroupElementObject* const target = group({});
             return std::to_string(call(target, "setElements", {list({twice, twice})->atom()})) + " "
                    + std::to_string(call(target, "setElements", {list({taken})->atom()})) + " "
                    + std::to_string(call(target, "setElements", {list({target})->atom()})) + " "
                    + std::to_string(call(target, "setElements", {list({nullptr})->atom()})) + " "
                    + std::to_string(target->get_elementCount()) + " " + std::to_string(twice->get_groupElement() == nullptr);
         }, "2004 2004 2004 2004 0 1"},
        {"rotated text into a rotated group", [&] {
             GroupElementObject* const outer = group({}, "rotate90");
             return std::to_string(call(outer, "setElements", {list({textElement("a", "rotate180")})->atom()})) + " "
                    + std::to_string(call(outer, "setElements", {list({graphicElement("rotate180")})->atom()}));
         }, "2004 0"},
        {"setElements over children detaches them", [&] {
             TextElementObject* const old = textElement("ab");
             GroupElementObject* const root = group({old});
             RecordingBlock* const recording = block();
             root->setTextBlock(recording);
             const int32_t error = call(root, "setElements", {list({textElement("xyz")})->atom()});
             const std::string seen = std::to_string(error) + " " + getText(root, "rawText") + " "
                                      + std::to_string(old->get_groupElement() == nullptr && old->textBlock() == nullptr);
             const int32_t cleared = call(root, "setElements", {list({})->atom()});
             return seen + " [" + recording->record() + "] " + std::to_string(cleared) + " " + getText(root, "rawText");
         }, "0 xyz 1 [from 0, from 0] 0 (null)"},
        {"replaceElements inserting into a block", [&] {
             GroupElementObject* const root = group({textElement("ab"), textElement("cd")});
             RecordingBlock* const recording = block();
             root->setTextBlock(recording);
             TextElementObject* const added = textElement("XY");
             Atom removed = undefinedAtom;
             call(root, "replaceElements", {intToAtom(gc(), 1), intToAtom(gc(), 1), list({added})->atom()}, &removed);
             return childTexts(root) + " " + std::to_string(added->textBlock() == recording) + " "
                    + std::to_string(isObject(removed) ? int(static_cast<VectorBaseObject*>(atomPtr<ScriptObject>(removed))->length()) : -1)
                    + " [" + recording->record() + "] "
                    + std::to_string(call(root, "replaceElements", {intToAtom(gc(), 0), intToAtom(gc(), 4), nullObjectAtom}));
         }, "ab|XY|cd 1 0 [from 2] 2006"},
        {"splitTextElement(0, 0) on \"abc\"", [&] {
             TextElementObject* const only = textElement("abc");
             GroupElementObject* const root = group({only});
             RecordingBlock* const recording = block();
             root->setTextBlock(recording);
             Atom split = undefinedAtom;
             const int32_t error = call(root, "splitTextElement", {intToAtom(gc(), 0), intToAtom(gc(), 0)}, &split);
             return std::to_string(error) + " " + childTexts(root) + " " + std::to_string(split == only->atom()) + " ["
                    + recording->record() + "] "
                    + std::to_string(call(root, "splitTextElement", {intToAtom(gc(), 1), intToAtom(gc(), 3)}));
         }, "0 |abc 1 [] 2006"},
        {"mergeTextElements", [&] {
             GroupElementObject* const root = group({textElement("ab"), textElement(""), textElement("cd"), graphicElement()});
             const int32_t empty = call(root, "mergeTextElements", {intToAtom(gc(), 1), intToAtom(gc(), 1)});
             const int32_t graphic = call(root, "mergeTextElements", {intToAtom(gc(), 0), intToAtom(gc(), 4)});
             const int32_t error = call(root, "mergeTextElements", {intToAtom(gc(), 0), intToAtom(gc(), 3)});
             return std::to_string(empty) + " " + std::to_string(graphic) + " " + std::to_string(error) + " "
                    + std::to_string(root->get_elementCount()) + " " + childTexts(root).substr(0, 4);
         }, "2006 2004 0 2 abcd"},
        {"groupElements(1, 1)", [&] {
             GroupElementObject* const root = group({textElement("a"), textElement("b")});
             Atom made = undefinedAtom;
             const int32_t error = call(root, "groupElements", {intToAtom(gc(), 1), intToAtom(gc(), 1)}, &made);
             auto* const inner = dynamic_cast<GroupElementObject*>(isObject(made) ? atomPtr<ScriptObject>(made) : nullptr);
             return std::to_string(error) + " " + std::to_string(root->get_elementCount()) + " "
                    + std::to_string(inner && root->getElementAt(1) == inner && inner->get_groupElement() == root);
         }, "0 3 1"},
        {"groupElements then ungroupElements", [&] {
             TextElementObject* const a = textElement("a");
             GroupElementObject* const root = group({a, textElement("b"), textElement("c")});
             Atom made = undefinedAtom;
             call(root, "groupElements", {intToAtom(gc(), 0), intToAtom(gc(), 2)}, &made);
             auto* const inner = static_cast<GroupElementObject*>(atomPtr<ScriptObject>(made));
             std::string seen = std::to_string(root->get_elementCount()) + " " + std::to_string(a->get_groupElement() == inner);
             const int32_t error = call(root, "ungroupElements", {intToAtom(gc(), 0)});
             return seen + " " + std::to_string(error) + " " + childTexts(root) + " "
                    + std::to_string(a->get_groupElement() == root) + " " + std::to_string(inner->get_elementCount())
                    + " " + std::to_string(call(root, "ungroupElements", {intToAtom(gc(), 0)}));
         }, "2 1 0 a|b|c 1 0 2004"},
        {"ungroupElements of an empty group", [&] {
             GroupElementObject* const root = group({textElement("a"), group({})});
             const int32_t error = call(root, "ungroupElements", {intToAtom(gc(), 1)});
             return std::to_string(error) + " " + std::to_string(root->get_elementCount());
         }, "0 2"},
        {"a group's text", [&] {
             return getText(group({}), "text") + " " + getText(group({textElement(nullptr)}), "text") + " ["
                    + getText(group({textElement(nullptr), graphicElement()}), "text") + "] "
                    + getText(group({textElement("a"), group({textElement("b")})}), "text");
         }, "(null) (null) [] ab"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.run(), each.expected) << each.name;
}

TEST_F(ContentElementsTest, RotatedTextIsFoundAtAnyDepthAndOnlyInTextElements)
{
    const std::vector<Case> cases = {
        {"rotated and plain text", [&] {
             return std::to_string(GroupElementObject::containsRotatedText(textElement("a"), list({textElement("a", "rotate90")})))
                    + std::to_string(GroupElementObject::containsRotatedText(textElement("a"), list({textElement("a")})));
         }, "10"},
        {"rotated text two levels down", [&] {
             return std::to_string(GroupElementObject::containsRotatedText(
                 textElement("a"), list({group({group({textElement("a", "rotate180")})})})));
         }, "1"},
        {"a rotated graphic, a rotated empty group", [&] {
             return std::to_string(GroupElementObject::containsRotatedText(textElement("a"), list({graphicElement("rotate90")})))
                    + std::to_string(GroupElementObject::containsRotatedText(textElement("a"), list({group({}, "rotate90")})));
         }, "00"},
        {"no list, an empty one, null entries", [&] {
             return std::to_string(GroupElementObject::containsRotatedText(textElement("a"), nullptr))
                    + std::to_string(GroupElementObject::containsRotatedText(textElement("a"), list({})))
                    + std::to_string(GroupElementObject::containsRotatedText(
                        textElement("a"), list({nullptr, textElement("b", "rotate270")})));
         }, "001"},
        {"the first rotated text ends the scan", [&] {
             ObjectVectorObject* const entries = list({textElement("a", "rotate90"), nullptr});
             return std::to_string(GroupElementObject::containsRotatedText(textElement("a"), entries));
         }, "1"},
    };
    for (const Case& each : cases)
        EXPECT_EQ(each.run(), each.expected) << each.name;
}

TEST_F(ContentElementsTest, RotatedGroupsAreFoundUpTheChainFromTheStart)
{
    TextElementObject* const element = textElement("a");
    GroupElementObject* const inner = group({element});
    GroupElementObject* const middle = group({inner});
    GroupElementObject* const outer = group({middle}, "rotate270");
    EXPECT_FALSE(ContentElementObject::hasRotatedGroup(element, nullptr));
    EXPECT_TRUE(ContentElementObject::hasRotatedGroup(element, inner));
    EXPECT_TRUE(ContentElementObject::hasRotatedGroup(element, outer));
    // Asked with the element's group, the element's own rotation does not count.
    GroupElementObject* const plain = group({textElement("b", "rotate180")});
    EXPECT_FALSE(ContentElementObject::hasRotatedGroup(plain->getElementAt(0), plain));
}

TEST_F(ContentElementsTest, WalksEndOnARingOfGroups)
{
    TextElementObject* const leaf = textElement("xy");
    GroupElementObject* const inner = group({leaf});
    GroupElementObject* const outer = group({inner});
    // The inner group takes the outer one, which belongs to no group and no block: the
    // group links now form a ring.
    ASSERT_EQ(call(inner, "setElements", {list({outer})->atom()}), 0);
    ASSERT_EQ(outer->get_groupElement(), inner);
    ASSERT_EQ(inner->get_groupElement(), outer);
    EXPECT_FALSE(ContentElementObject::hasRotatedGroup(inner, inner));
    EXPECT_FALSE(GroupElementObject::containsRotatedText(inner, list({outer})));
    EXPECT_EQ(inner->get_textBlockBeginIndex(), -1);
    EXPECT_EQ(inner->getRawTextLength(), 0);
    EXPECT_EQ(getText(inner, "rawText"), "");
    EXPECT_EQ(getText(outer, "text"), "(null)");
    RecordingBlock* const recording = block();
    outer->setTextBlock(recording);
    EXPECT_EQ(inner->textBlock(), recording);
    EXPECT_EQ(set(inner, "textRotation", s("rotate90")), 0);
    EXPECT_EQ(set(outer, "textRotation", s("rotate90")), 2004);
}

} // namespace
} // namespace test
} // namespace ovrik
