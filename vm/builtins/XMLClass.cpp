#include "vm/builtins/XMLClass.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLListClass.h"
#include "vm/builtins/XMLListObject.h"
#include "vm/builtins/XMLObject.h"

#include "vm/core/AvmCore.h"
#include "vm/core/E4XOperators.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"

namespace ovrik {

namespace {

// The node tree's questions, answered by the real objects and the XML class.
class ObjectSeams final : public E4XSeams {
public:
    ValueKind classify(Toplevel*, Atom value) override
    {
        if (XMLObject::as(value))
            return ValueKind::XML;
        if (XMLListObject::as(value))
            return ValueKind::XMLList;
        return ValueKind::Other;
    }
    E4XNode* xmlNode(Atom value) override { return XMLObject::as(value)->node(); }
    uint32_t xmlListLength(Atom value) override { return XMLListObject::as(value)->length(); }
    E4XNode* xmlListNode(Atom value, uint32_t index) override
    {
        return XMLListObject::as(value)->xmlAt(index)->node();
    }
    void notifyChange(Toplevel* toplevel, E4XNode* node, String* type, Atom value, Atom detail) override
    {
        if (XMLObject::isWatched(node))
            XMLObject::dispatch(toplevel, node, type, XMLObject::create(toplevel, node)->atom(), value, detail);
    }
    bool ignoreComments(Toplevel* toplevel) override
    {
        return static_cast<XMLClass*>(toplevel->xmlClass())->hasSetting(XMLClass::kIgnoreComments);
    }
    bool ignoreProcessingInstructions(Toplevel* toplevel) override
    {
        return static_cast<XMLClass*>(toplevel->xmlClass())->hasSetting(XMLClass::kIgnoreProcessingInstructions);
    }
};

ObjectSeams& objectSeams()
{
    static ObjectSeams seams;
    return seams;
}

bool isTextOrAttribute(const XMLObject* x)
{
    const uint32_t kind = x->node()->kind();
    return kind == kTextNode || kind == kAttributeNode;
}

// `==` and `+` with XML values.
class XMLOperators final : public E4XOperators {
public:
    bool equals(AvmCore* core, Atom a, Atom b, Atom& result) const override
    {
        if (XMLListObject* list = XMLListObject::as(a)) {
            result = booleanAtom(list->equalsValue(b));
            return true;
        }
        if (XMLListObject* list = XMLListObject::as(b)) {
            result = booleanAtom(list->equalsValue(a));
            return true;
        }
        XMLObject* left = XMLObject::as(a);
        XMLObject* right = XMLObject::as(b);
        if (left && right) {
            result = booleanAtom(sameXML(core, left, right));
            return true;
        }
        XMLObject* x = left ? left : right;
        const Atom other = left ? b : a;
        // Another object meets an XML value by identity, as objects do.
        if (!x || isObject(other))
            return false;
        // A primitive meets the string form of simple content; null, undefined and
        // complex content are never equal to one.
        result = falseAtom;
        if (!isNullOrUndefined(other) && x->hasSimpleContent())
            result = core->equals(stringAtom(x->stringForm()), other);
        return true;
    }

    bool add(Toplevel* toplevel, Atom a, Atom b, Atom& result) const override
    {
        const auto isXMLValue = [](Atom v) { return XMLObject::as(v) || XMLListObject::as(v); };
        if (!isXMLValue(a) || !isXMLValue(b))
            return false;
        XMLListObject* list = XMLListObject::create(toplevel, nullptr, nullptr);
        list->appendValue(a);
        list->appendValue(b);
        result = list->atom();
        return true;
    }

private:
    // Text and attributes meet simple content by their string forms; other values
    // compare their trees.
    static bool sameXML(AvmCore* core, XMLObject* left, XMLObject* right)
    {
        if (left == right)
            return true;
        if ((isTextOrAttribute(left) && right->hasSimpleContent()) ||
            (isTextOrAttribute(right) && left->hasSimpleContent()))
            return left->stringForm()->equals(right->stringForm());
        return left->node()->sameAs(left->toplevel(), core, right->node());
    }
};

const XMLOperators& xmlOperators()
{
    static const XMLOperators operators;
    return operators;
}

// The one argument of a call or construction, or null when there is none.
Atom firstArgument(int32_t argc, const Atom* argv)
{
    return argc >= 1 ? argv[1] : nullObjectAtom;
}

bool isWhitespaceText(const String* text)
{
    for (int32_t i = 0, n = text->length(); i < n; ++i) {
        const char16_t unit = text->charCodeAt(i);
        if (unit != 9 && unit != 10 && unit != 13 && unit != 32)
            return false;
    }
    return true;
}

[[noreturn]] void throwNullOrUndefined(Toplevel* toplevel, Atom value)
{
    toplevel->throwTypeError(value == undefinedAtom ? errors::kUndefinedTerm : errors::kNullObject);
}

} // namespace

XMLClass::XMLClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
    m_settings = kDefaultSettings;
    m_prettyIndent = kDefaultPrettyIndent;
    if (&E4XSeams::current() != &objectSeams())
        E4XSeams::install(&objectSeams());
    core()->setE4XOperators(&xmlOperators());
}

XMLClass::~XMLClass()
{
    m_settings = 0;
    m_prettyIndent = 0;
}

Atom XMLClass::call(int32_t argc, Atom* argv)
{
    const Atom value = firstArgument(argc, argv);
    return ToXML(isNullOrUndefined(value) ? stringAtom(core()->constants().empty) : value)->atom();
}

Atom XMLClass::construct(int32_t argc, Atom* argv)
{
    const Atom value = firstArgument(argc, argv);
    if (isNullOrUndefined(value))
        return ToXML(stringAtom(core()->constants().empty))->atom();
    XMLObject* result = ToXML(value);
    if (XMLObject::as(value) || XMLListObject::as(value))
        result = result->deepCopyObject();
    return result->atom();
}

XMLObject* XMLClass::ToXML(Atom value)
{
    Toplevel* toplevel = this->toplevel();
    if (isNullOrUndefined(value))
        throwNullOrUndefined(toplevel, value);
    if (XMLObject* xml = XMLObject::as(value))
        return xml;
    if (XMLListObject* list = XMLListObject::as(value)) {
        if (list->length() != 1)
            toplevel->throwTypeError(errors::kXmlMarkupMustBeWellFormed);
        return list->xmlAt(0);
    }

    Namespace* defaultNamespace = toplevel->getDefaultNamespace();
    XMLObject* x = XMLObject::createFromText(this, core()->atomToString(value), defaultNamespace);
    E4XNode* container = x->node();
    E4XNode* chosen = nullptr;
    const uint32_t count = container->childCount();
    if (count == 0) {
        chosen = TextE4XNode::create(gc(), nullptr, core()->constants().empty);
    } else if (count == 1) {
        chosen = container->childAt(0);
    } else {
        // One element, with nothing beside it but whitespace, CDATA, comments and
        // processing instructions.
        for (uint32_t i = 0; i < count; ++i) {
            E4XNode* child = container->childAt(i);
            if (child->kind() == kTextNode) {
                if (!isWhitespaceText(child->text()))
                    toplevel->throwTypeError(errors::kXmlMarkupMustBeWellFormed);
            } else if (child->kind() == kElementNode) {
                if (chosen)
                    toplevel->throwTypeError(errors::kXmlMarkupMustBeWellFormed);
                chosen = child;
            }
        }
        if (!chosen)
            toplevel->throwTypeError(errors::kXmlMarkupMustBeWellFormed);
    }
    chosen->setParent(nullptr);
    x->setNode(chosen);
    return x;
}

// --- XMLList ---

XMLListClass::XMLListClass(VTable* cvtable)
    : ClassClosure(cvtable)
{
    m_slots.length = makeIntAtom(1);
    newPlainObject();
}

Atom XMLListClass::call(int32_t argc, Atom* argv)
{
    const Atom value = firstArgument(argc, argv);
    return ToXMLList(isNullOrUndefined(value) ? stringAtom(core()->constants().empty) : value)->atom();
}

Atom XMLListClass::construct(int32_t argc, Atom* argv)
{
    const Atom value = firstArgument(argc, argv);
    if (XMLListObject* list = XMLListObject::as(value)) {
        XMLListObject* copy = XMLListObject::create(toplevel(), nullptr, nullptr, list->length());
        for (uint32_t i = 0; i < list->length(); ++i)
            copy->appendValue(list->xmlAt(i)->atom());
        return copy->atom();
    }
    return call(argc, argv);
}

XMLListObject* XMLListClass::ToXMLList(Atom value)
{
    Toplevel* toplevel = this->toplevel();
    AvmCore* core = this->core();
    if (isNullOrUndefined(value))
        throwNullOrUndefined(toplevel, value);
    if (XMLListObject* list = XMLListObject::as(value))
        return list;
    if (XMLObject* xml = XMLObject::as(value)) {
        Multiname name;
        const bool named = xml->node()->qualifiedName(xml->publicNamespace(), name);
        XMLListObject* list = XMLListObject::create(toplevel, xml->parentXML(), named ? &name : nullptr, 1);
        list->appendValue(xml->atom());
        return list;
    }

    String* text = core->atomToString(value);
    const int32_t length = text->length();
    if (length >= 5 && text->charCodeAt(0) == u'<' && text->charCodeAt(1) == u'>' &&
        text->charCodeAt(length - 3) == u'<' && text->charCodeAt(length - 2) == u'/' &&
        text->charCodeAt(length - 1) == u'>')
        text = text->substring(core->strings(), 2, length - 3);
    Namespace* defaultNamespace = toplevel->getDefaultNamespace();
    auto* xmlClass = static_cast<XMLClass*>(toplevel->xmlClass());
    XMLObject* x = XMLObject::createFromText(xmlClass, text, defaultNamespace);
    E4XNode* container = x->node();
    const uint32_t count = container->childCount();
    XMLListObject* list = XMLListObject::create(toplevel, nullptr, nullptr, count);
    Namespace* publicNS = core->findPublicNamespace();
    for (uint32_t i = 0; i < count; ++i) {
        E4XNode* child = container->childAt(i);
        child->setParent(nullptr);
        child->addInScopeNamespace(core, defaultNamespace, publicNS);
        list->appendNode(child);
    }
    return list;
}

} // namespace ovrik
