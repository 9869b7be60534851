// The style sheet a classic text field may carry: it answers a text format for a
// selector (a tag name, "." and a class name, or a link state such as "A:hover"), which
// the HTML reader merges into the formats of new text and the link hover puts over the
// link under the pointer. The sheets of both script engines answer through this one
// interface.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstdint>

namespace vello {

class ObjectHost;
class ScriptObject;
class TextFormatRecord;

class StyleSheetImpl {
public:
    virtual ~StyleSheetImpl() = default;
    // The style of `selector` (as given: callers fold case where they need to), or null.
    virtual const TextFormatRecord* getStyle(const char* selector) = 0;
};

// The style sheet of an older-engine field: a style sheet object (type 23) whose
// members name selectors. A member that holds a text format object (type 18) styles its
// selector with the object's record; any other member styles nothing. The sheet keeps
// its object alive while a field uses it, and belongs to the field that made it.
class ClassicStyleSheetImpl final : public StyleSheetImpl {
public:
    explicit ClassicStyleSheetImpl(ObjectHost& player);
    ~ClassicStyleSheetImpl() override;
    ClassicStyleSheetImpl(const ClassicStyleSheetImpl&) = delete;
    ClassicStyleSheetImpl& operator=(const ClassicStyleSheetImpl&) = delete;

    const TextFormatRecord* getStyle(const char* selector) override;
    ScriptObject* scriptObject() const;
    void setScriptObject(ScriptObject* object);

private:
    ScriptAtom m_object;
    // The collector sees the object through this root.
    Gelmo::GCRoot m_root;
};

// The first position from `position` (at most `end`) of `text` that is neither a space,
// tab, carriage return or line feed nor inside a comment "/*" ... "*/"; an unterminated
// comment runs to `end`. Both style sheets of the player scan CSS with it.
int32_t skipCssBlanks(const char* text, int32_t position, int32_t end);

} // namespace vello
