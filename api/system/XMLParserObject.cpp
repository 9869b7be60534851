#include "api/system/XMLParserObject.h"

#include "api/system/XMLTagObject.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* XMLParserClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) XMLParserObject(ivtable, prototype);
}

XMLParserObject::~XMLParserObject()
{
    m_scanner.reset();
    m_source.clear();
}

void XMLParserObject::startParse(String* source, bool ignoreWhite)
{
    PlayerToplevel::of(toplevel())->checkNull(source, "source");
    auto scanner = std::make_unique<XMLTokenizer>(core(), source);
    scanner->restart(ignoreWhite);
    // The tokenizer may read a shortened copy of the source: that is the String held.
    m_source.set(gc(), this, scanner->source);
    m_scanner = std::move(scanner);
}

int32_t XMLParserObject::getNext(XMLTagObject* tag)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(tag, "tag");
    if (!m_scanner)
        return XMLTokenizer::kEnd;
    XMLToken token(gc());
    const int32_t status = m_scanner->getNext(token);
    if (status != XMLTokenizer::kToken)
        return status;
    tag->set_type(uint32_t(token.type));
    tag->set_value(token.text);
    tag->set_empty(token.empty);
    Atom attrs = nullObjectAtom;
    uint32_t index = 0;
    String* name = nullptr;
    String* value = nullptr;
    if (XMLTokenizer::nextAttribute(token, index, name, value)) {
        ScriptObject* object = toplevel->objectClass()->createInstance();
        do
            object->setAtomProperty(stringAtom(name), stringAtom(value));
        while (XMLTokenizer::nextAttribute(token, index, name, value));
        attrs = object->atom();
    }
    tag->set_attrs(attrs);
    token.attributes.clear();
    return status;
}

} // namespace ovrik
