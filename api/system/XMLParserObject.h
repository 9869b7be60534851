// The native half of vello.xml.XMLParser, internal to its package: one scan of a source
// String by the virtual machine's XML tokenizer, read one token at a time into an
// XMLTag. XMLDocument.parseXML is its only user.
//
// The scanner record lives on the plain heap, outside the collector, and is reused for
// the whole scan; a later startParse replaces it. The String it reads is held here,
// counted, for as long as the record reads it.
#pragma once

#include "memory/WriteBarrier.h"
#include "vm/builtins/XMLTokenizer.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>
#include <memory>

namespace ovrik {

class String;
class XMLTagObject;

class XMLParserClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class XMLParserObject : public ScriptObject {
public:
    using ScriptObject::ScriptObject;
    ~XMLParserObject() override;

    // --- Natives ---

    // A scan of `source` from its start, whitespace before each token skipped when
    // asked. TypeError 2007 naming "source" for null.
    void startParse(String* source, bool ignoreWhite);
    // Reads the next token into `tag` and answers 0, or answers the tokenizer's negative
    // status (-1 at the end) and leaves the tag as it was. The attributes become a plain
    // Object in source order, a later duplicate name replacing an earlier one; a tag
    // without attributes gets null. TypeError 2007 naming "tag" for null; -1 before any
    // startParse.
    int32_t getNext(XMLTagObject* tag);

private:
    std::unique_ptr<XMLTokenizer> m_scanner;
    Gelmo::WriteBarrierRC<String> m_source;
};

} // namespace ovrik
