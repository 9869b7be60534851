// Parsing, entity decoding, escaping and serialisation of the older engine's XML tree.
#include "avm1/builtins/XMLText.h"

#include "avm1/builtins/XMLNatives.h"
#include "avm1/builtins/XMLTree.h"

#include "player/core/StringRep16.h"
#include "player/core/TextBuilder16.h"
#include "player/core/UtfConverters.h"
#include "player/core/XmlTokenizer.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/Script2Host.h"
#include "player/script2/XMLEscaping.h"

#include "memory/TextConv.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vello {

namespace {

// The code page character numbers are read in under the code-page setting.
constexpr int kCharacterNumberCodePage = 6;

bool useCodePage(Script2Host& player)
{
    IntakeHost* const host = static_cast<CorePlayer&>(player).intakeHost();
    return host && host->useCodePage;
}

ScriptAtom nameKey(Script2Host& player, StringRep16* text)
{
    ScriptAtom string;
    string.setStringRep(text);
    ScriptAtom key;
    player.scriptConversions().toName(key, string);
    return key;
}

bool isBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

int digitOf(char16_t c, int radix)
{
    int digit = -1;
    if (c >= u'0' && c <= u'9')
        digit = c - u'0';
    else if (c >= u'a' && c <= u'z')
        digit = c - u'a' + 10;
    else if (c >= u'A' && c <= u'Z')
        digit = c - u'A' + 10;
    return digit < radix ? digit : -1;
}

// An integer at the start of [begin, end): blanks and a sign first, digits up to the
// first other unit; false without a digit. Large values saturate.
bool readInteger(const char16_t* begin, const char16_t* end, int radix, int64_t& value)
{
    const char16_t* p = begin;
    while (p != end && isBlank(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == u'+' || *p == u'-'))
        negative = *p++ == u'-';
    int64_t magnitude = 0;
    bool digits = false;
    for (; p != end; ++p) {
        const int digit = digitOf(*p, radix);
        if (digit < 0)
            break;
        digits = true;
        if (magnitude < (int64_t(1) << 40))
            magnitude = magnitude * radix + digit;
    }
    value = negative ? -magnitude : magnitude;
    return digits;
}

// The named references of text values, compared with case.
bool namedEntity(std::u16string_view name, char16_t& unit)
{
    static constexpr std::pair<std::u16string_view, char16_t> kNames[] = {
        {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"apos", u'\''}, {u"quot", u'"'}, {u"nbsp", 0xA0},
    };
    for (const auto& [entity, value] : kNames) {
        if (entity == name) {
            unit = value;
            return true;
        }
    }
    return false;
}

// Appends the units a character number stands for.
void appendCharacterNumber(std::u16string& out, int64_t number, bool codePage)
{
    if (!codePage) {
        out.push_back(char16_t(uint64_t(number) & 0xFFFF));
        return;
    }
    char bytes[2];
    size_t count = 1;
    if (number >= 0 && number <= 255) {
        bytes[0] = char(number);
    } else {
        bytes[0] = char((uint64_t(number) >> 8) & 0xFF);
        bytes[1] = char(uint64_t(number) & 0xFF);
        count = 2;
    }
    const std::string utf8 = Gelmo::convertToUTF8(std::string_view(bytes, count),
                                                  static_cast<Gelmo::TextEncoding>(kCharacterNumberCodePage));
    std::vector<char16_t> units(utf8.size() + 1);
    const int32_t written = utf8ToUTF16(utf8.data(), int32_t(utf8.size()), units.data(), int32_t(units.size()));
    if (written > 0)
        out.append(units.data(), size_t(written));
}

// The escaped form of `units` appended.
void appendEscaped(TextBuilder16& out, const char16_t* units, int32_t length)
{
    int32_t run = 0;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t* entity = nullptr;
        switch (units[i]) {
        case u'"':
            entity = u"&quot;";
            break;
        case u'&':
            entity = u"&amp;";
            break;
        case u'\'':
            entity = u"&apos;";
            break;
        case u'<':
            entity = u"&lt;";
            break;
        case u'>':
            entity = u"&gt;";
            break;
        default:
            continue;
        }
        out.appendUnits(units + run, i - run);
        out.appendUnits(entity, int32_t(std::char_traits<char16_t>::length(entity)));
        run = i + 1;
    }
    out.appendUnits(units + run, length - run);
}

void appendText(TextBuilder16& out, StringRep16* text)
{
    if (text && !text->isEmpty())
        out.appendUnits(text->buffer(), text->length());
}

void appendAscii(TextBuilder16& out, const char* text)
{
    for (; *text; ++text)
        out.appendUnit(char16_t(*text));
}

// The id rule of an element made from a start tag.
void applyIdRule(Script2Host& player, XMLDoc& document, XMLNode& element, const ScriptAtom& idKey,
                 const ScriptAtom& idMapKey, int version)
{
    StringRep16* const id = element.attribute(idKey);
    if (!id || id->isEmpty())
        return;
    ScriptObject* const documentObject = document.scriptObject(true);
    ScriptObject* const elementObject = element.scriptObject(true);
    if (!documentObject || !elementObject)
        return;
    const ScriptAtom idName = nameKey(player, id);
    const ScriptAtom elementValue = ScriptAtom::fromWord(uintptr_t(elementObject) | ScriptAtom::kObject);
    if (version < 8) {
        documentObject->setMember(idName, elementValue);
        return;
    }
    ScriptObject* map = nullptr;
    if (ScriptProperty* const member = documentObject->findMember(idMapKey))
        map = player.scriptConversions().toObject(member->m_value);
    if (!map) {
        map = player.newScriptObject();
        documentObject->setMember(idMapKey, ScriptAtom::fromWord(uintptr_t(map) | ScriptAtom::kObject));
    }
    map->setMember(idName, elementValue);
}

// An end tag (its name after the "/") closes `open` when it agrees with the open name
// over its own length, a NUL ending the comparison early: a leading part of the name, or
// the slash alone, closes it too.
bool endTagCloses(const char16_t* source, const XmlTag16& tag, XMLNode* open)
{
    int32_t length = 0;
    const char16_t* const units = open ? open->nameUnits(length) : nullptr;
    if (!units)
        return false;
    const char16_t* const end = source + tag.m_start + 1;
    for (int32_t i = 0; i < tag.m_length - 1; ++i) {
        const char16_t openUnit = i < length ? units[i] : 0;
        if (end[i] != openUnit)
            return false;
        if (end[i] == 0)
            return true;
    }
    return true;
}

} // namespace

void parseXML(XMLDoc& document, StringRep16* text)
{
    Script2Host& player = document.player();
    const int version = player.version().currentSwfVersion();
    ScriptAtom idKey;
    ScriptAtom idMapKey;
    player.scriptNames().makeName(idKey, "id");
    player.scriptNames().makeName(idMapKey, "idMap");
    if (!text)
        text = player.emptyString();

    // The reset: a document that is itself a child leaves its parent as a removal does,
    // so that no parent keeps a child that no longer names it.
    document.setNodeType(XMLNode::kElement);
    document.m_docTypeDecl = nullptr;
    document.m_xmlDecl = nullptr;
    if (XMLNode* const parent = document.parent())
        parent->removeChild(&document);
    document.removeAllChildren();
    document.clearAttributes();
    document.setSlicedText(text, 0, 0, XMLNode::kNoText);

    const char16_t* const source = text->buffer();
    XmlTokenizer16 tokenizer;
    tokenizer.init(source, version, useCodePage(player), documentIgnoresWhite(document));
    XmlTag16 tag;
    // The member names of the attributes met so far: most documents repeat a few names,
    // each interned once. The attributes objects hold the names while the parse runs.
    std::unordered_map<std::u16string, uintptr_t> attributeNames;
    const auto attributeName = [&](const char16_t* units) {
        auto [entry, made] = attributeNames.try_emplace(std::u16string(units), 0);
        if (made)
            entry->second = nameKey(player, StringRep16::fromUTF16(player, units, version)).word();
        return ScriptAtom::fromWord(entry->second);
    };
    XMLNode* current = &document;
    int32_t status = XmlResult::kToken;
    const auto sliced = [&](uint8_t type) {
        // An empty slice would read as the whole text: an empty token gets the empty text.
        if (tag.m_length == 0)
            return XMLNode::create(player, type, 0, 0, player.emptyString());
        return XMLNode::create(player, type, tag.m_start, tag.m_length, text);
    };
    for (;;) {
        status = tokenizer.next(tag);
        document.m_status = status;
        if (status != XmlResult::kToken)
            break;
        switch (tag.m_type) {
        case XmlTokenType::Declaration: {
            StringRep16* const declaration = StringRep16::createSubstring(text, tag.m_start, tag.m_length);
            StringRep16* joined = document.m_xmlDecl.value();
            if (!joined)
                joined = player.emptyString();
            StringRep16::concat(joined, declaration);
            document.m_xmlDecl = joined;
            if (version == 5)
                current->appendNew(XMLNode::create(player, XMLNode::kDeclaration, 0, 0, player.emptyString()));
            continue;
        }
        case XmlTokenType::Doctype:
            document.m_docTypeDecl = StringRep16::createSubstring(text, tag.m_start, tag.m_length);
            if (version == 5)
                current->appendNew(XMLNode::create(player, XMLNode::kDoctype, 0, 0, player.emptyString()));
            continue;
        case XmlTokenType::Tag:
            break;
        default: {
            XMLNode* const node = sliced(XMLNode::kText);
            if (tag.m_hasEntities && tag.m_type != XmlTokenType::CData && tag.m_length != 0)
                node->setSlicedText(text, tag.m_start, tag.m_length, XMLNode::kEncodedText);
            current->appendNew(node);
            continue;
        }
        }
        if (tag.m_endTag) {
            if (endTagCloses(source, tag, current)) {
                current = current->parent();
                continue;
            }
            status = XMLStatus::kElementNeverBegun;
            if (endTagCloses(source, tag, current->parent()))
                status = XMLStatus::kUnterminatedElement;
            document.m_status = status;
            break;
        }
        XMLNode* const element = sliced(XMLNode::kElement);
        if (tag.m_attributes) {
            ScriptObject* const attributes = element->attributes(true);
            // From the list's head, the attribute read last: the first of a repeated name
            // is stored last and wins, and the members come out in reverse source order.
            for (const XmlAttribute16* attribute = tag.m_attributes.get(); attribute; attribute = attribute->m_next.get()) {
                ScriptAtom value;
                value.setStringRep(StringRep16::fromUTF16(player, attribute->m_value.get(), version));
                attributes->setMember(attributeName(attribute->m_name.get()), value);
            }
        }
        current->appendNew(element);
        if (!tag.m_selfClosing)
            current = element;
        applyIdRule(player, document, *element, idKey, idMapKey, version);
    }
    if (status == XmlResult::kEnd)
        status = XMLStatus::kNoError;
    if (current != &document && status == XMLStatus::kNoError)
        status = XMLStatus::kUnterminatedElement;
    document.m_status = status;
    tag.clear();
}

StringRep16* decodeEntities(Script2Host& player, StringRep16* value)
{
    if (!value)
        return nullptr;
    const int version = player.version().currentSwfVersion();
    const bool codePage = version > 5 && useCodePage(player);
    const char16_t* const units = value->buffer();
    const int32_t length = value->length();
    std::u16string out;
    out.reserve(size_t(length));
    int32_t i = 0;
    while (i < length) {
        const char16_t unit = units[i];
        if (unit != u'&') {
            out.push_back(unit);
            ++i;
            continue;
        }
        int32_t semicolon = i + 1;
        while (semicolon < length && units[semicolon] != u';')
            ++semicolon;
        if (semicolon >= length) {
            out.push_back(unit);
            ++i;
            continue;
        }
        const char16_t* const begin = units + i + 1;
        const char16_t* const end = units + semicolon;
        const std::u16string_view reference(begin, size_t(end - begin));
        bool known = false;
        char16_t named = 0;
        int64_t number = 0;
        if (namedEntity(reference, named)) {
            out.push_back(named);
            known = true;
        } else if (!reference.empty() && reference[0] == u'#') {
            known = readInteger(begin + 1, end, 10, number)
                    || (reference.size() > 2 && reference[1] == u'x' && readInteger(begin + 2, end, 16, number));
            if (known)
                appendCharacterNumber(out, number, codePage);
        }
        if (!known) {
            out.push_back(unit);
            ++i;
            continue;
        }
        i = semicolon + 1;
    }
    return StringRep16::fromUTF16(player, out.data(), int32_t(out.size()), version);
}

StringRep16* escapeXML(Script2Host& player, StringRep16* text)
{
    if (!text)
        return nullptr;
    escapeXMLText(player, text);
    return text;
}

StringRep16* serializeXML(XMLNode& root)
{
    Script2Host& player = root.player();
    TextBuilder16 out(128);
    if (root.isDocument()) {
        auto& document = static_cast<XMLDoc&>(root);
        appendText(out, document.m_xmlDecl.value());
        appendText(out, document.m_docTypeDecl.value());
    }
    struct Open {
        XMLNode* node;
        bool named;
        uint32_t next;
    };
    // Written without recursion: an element's end is written once its last child is. The
    // stack of open elements is outside the collector's view, so it keeps no text.
    std::vector<Open> open;
    const auto start = [&](XMLNode* node) {
        if (node->nodeType() != XMLNode::kElement) {
            if (StringRep16* const value = node->nodeValue())
                appendEscaped(out, value->buffer(), value->length());
            return;
        }
        StringRep16* const name = node->nodeName();
        if (name) {
            out.appendUnit(u'<');
            appendText(out, name);
        }
        ScriptPropertyIterator members(node->attributes(false), true);
        while (ScriptProperty* const member = members.next()) {
            out.appendUnit(u' ');
            appendText(out, member->name());
            appendAscii(out, "=\"");
            StringRep16* value = nullptr;
            player.scriptConversions().toStringRep(value, member->m_value);
            if (value)
                appendEscaped(out, value->buffer(), value->length());
            out.appendUnit(u'"');
        }
        if (node->hasChildNodes()) {
            if (name)
                out.appendUnit(u'>');
            open.push_back({node, name != nullptr, 0});
        } else if (name) {
            appendAscii(out, " />");
        }
    };
    start(&root);
    while (!open.empty()) {
        Open& top = open.back();
        if (top.next < top.node->childCount()) {
            XMLNode* const child = top.node->childAt(top.next++);
            start(child);
            continue;
        }
        if (top.named) {
            appendAscii(out, "</");
            appendText(out, top.node->nodeName());
            out.appendUnit(u'>');
        }
        open.pop_back();
    }
    return StringRep16::fromUTF16(player, out.units(), out.length(), player.version().currentSwfVersion());
}

} // namespace vello
