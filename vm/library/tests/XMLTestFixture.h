// What the tests of XML and XMLList share: a toplevel over the built-in block, values
// made from text by `XML(text)` and `XMLList(text)`, and the printed shapes of trees and
// lists that the tests compare.
#pragma once

#include "vm/library/tests/CompiledLibraryFixture.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLClass.h"
#include "vm/builtins/XMLListClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/Namespace.h"

#include "vm/library/builtin_ids.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace ovrik::test {

class XMLTest : public CompiledLibraryTest {
protected:
    XMLClass* xmlClass() { return static_cast<XMLClass*>(toplevel->xmlClass()); }
    XMLListClass* xmlListClass() { return static_cast<XMLListClass*>(toplevel->xmlListClass()); }

    // XML(text) and XMLList(text).
    Atom xml(const char* source)
    {
        Atom argv[] = {nullObjectAtom, str(source)};
        return xmlClass()->call(1, argv);
    }
    Atom list(const char* source)
    {
        Atom argv[] = {nullObjectAtom, str(source)};
        return xmlListClass()->call(1, argv);
    }
    static XMLObject* asXML(Atom value)
    {
        XMLObject* object = XMLObject::as(value);
        EXPECT_NE(object, nullptr) << "not an XML object";
        return object;
    }
    static XMLListObject* asList(Atom value)
    {
        XMLListObject* object = XMLListObject::as(value);
        EXPECT_NE(object, nullptr) << "not an XMLList object";
        return object;
    }
    // The kind and name or text of a node: "a" for element a, "'t'" for text t, "?"
    // for other kinds.
    static std::string describe(const E4XNode* node)
    {
        switch (node->kind()) {
        case kElementNode:
            return coretest::text(node->localName());
        case kTextNode:
            return "'" + coretest::text(node->text()) + "'";
        case kCommentNode:
            return "<!--" + coretest::text(node->text()) + "-->";
        case kProcessingInstructionNode:
            return "<?" + coretest::text(node->localName()) + "?>";
        default:
            return "?";
        }
    }
    // The node and its subtree: "r(a,b('x'))".
    static std::string tree(const E4XNode* node)
    {
        std::string out = describe(node);
        if (node->childCount() == 0)
            return out;
        out += "(";
        for (uint32_t i = 0; i < node->childCount(); ++i)
            out += (i ? "," : "") + tree(node->childAt(i));
        return out + ")";
    }
    std::string tree(Atom value) { return tree(asXML(value)->node()); }
    // The items of a list, each as `tree` shows it.
    std::vector<std::string> items(Atom value)
    {
        std::vector<std::string> out;
        XMLListObject* l = asList(value);
        for (uint32_t i = 0; l && i < l->length(); ++i)
            out.push_back(tree(l->xmlAt(i)->node()));
        return out;
    }
    // The error number `raise` throws.
    template <class Raise>
    int32_t errorId(Raise raise)
    {
        return raised(raise).id;
    }
    // The switches of code outside any frame: those of the current level (strict end
    // tags on) or of the oldest (off).
    void setStrictEndTags(bool on)
    {
        const CompatibilityFlags* level = CompatibilityFlags::create(gc(), on ? CompatibilityFlags::kCurrentLevel : 0);
        std::memcpy(static_cast<void*>(core.defaultCompatibilityFlags()), level, sizeof(CompatibilityFlags));
        ASSERT_EQ(core.currentCompatibilityFlags()->isSet(CompatibilityFlag::StrictXMLEndTags), on);
    }
    // The same switches for inserted values: the current level keeps a string as text,
    // the oldest parses it.
    void setKeepsChildValues(bool on)
    {
        setStrictEndTags(on);
        ASSERT_EQ(core.currentCompatibilityFlags()->isSet(CompatibilityFlag::AppendChildKeepsValues), on);
    }

    // The markup form of an XML value or a list.
    std::string markup(Atom value)
    {
        if (XMLListObject* l = XMLListObject::as(value))
            return coretest::text(l->toXMLString());
        return coretest::text(asXML(value)->toXMLString());
    }
    // A namespace value, as `new Namespace(uri)` or `new Namespace(prefix, uri)` makes it.
    Atom ns(const char* uri) { return construct(toplevel->namespaceClass(), {str(uri)}); }
    Atom ns(const char* prefix, const char* uri) { return construct(toplevel->namespaceClass(), {str(prefix), str(uri)}); }
    // receiver.AS3::method(arguments...), through the receiver's binding as compiled
    // code calls it.
    Atom as3(Atom receiver, const char* method, std::initializer_list<Atom> arguments = {})
    {
        const Multiname name(core.internNamespace(core.newNamespace(core.internStringLatin1(builtin::uri::AS3),
                                                                    NamespaceKind::Public, core.currentApiMask())),
                             core.internStringLatin1(method), true);
        std::vector<Atom> argv{receiver};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return toplevel->callProperty(receiver, &name, int32_t(arguments.size()), argv.data(),
                                      aotReceiverVTable(toplevel, receiver));
    }
    // The first item of a list read by name from `value`.
    XMLObject* first(Atom value, const char* name) { return asList(get(value, name))->xmlAt(0); }
};

} // namespace ovrik::test
