// vello.text.engine's content elements: the tree a text block lays out. Every element
// keeps its block, format, event mirror, group and text rotation here; a text element
// adds its text, a graphic element the display object it shows (through a holder sprite
// made with the element, which text lines place), a group its list of children with the
// editing operations. The four virtual operations (set the block, raw text length, raw
// text, text) are what the block and the getters ask of every kind.
//
// Groups can be made to form a ring (a group may take a list holding a group that
// encloses it): every walk over group links and nested lists here stops at a group it
// has already passed, which counts as empty there.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <vector>

namespace ovrik {

class DisplayObject;
class ElementFormatObject;
class EventDispatcherObject;
class GroupElementObject;
class ObjectVectorObject;
class PlayerToplevel;
class String;

// What an element asks of the text block whose content holds it; the block object
// itself implements it.
class TextBlockLink {
public:
    // Property mode: the lines from the one holding `charIndex` (looked up silently)
    // through the last are invalid.
    virtual void invalidateFromCharIndex(int32_t charIndex) = 0;
    // Content mode: `length` characters from `begin` on have changed.
    virtual void invalidateRange(int32_t begin, int32_t length) = 0;

protected:
    ~TextBlockLink() = default;
};

class ContentElementClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    playerglobal::slots::ContentElement_class m_slots;
};

class ContentElementObject : public ScriptObject {
public:
    // The engine's rotation codes, in the field.
    enum Rotation : int32_t { kRotate0 = 0, kRotate270 = 1, kRotate180 = 2, kRotate90 = 3 };

    ContentElementObject(VTable* vtable, ScriptObject* delegate);
    ~ContentElementObject() override;

    // --- The operations every kind answers

    // A group passes the block on to every child.
    virtual void setTextBlock(ScriptObject* block);
    virtual int32_t getRawTextLength();
    // One U+FDEF for a graphic; null for the base and for a group without a list.
    virtual String* getRawText();
    virtual String* getText();

    // --- The natives

    ScriptObject* get_textBlock() const;
    // The first character index in the block, -1 outside one (or on a ring of groups).
    int32_t get_textBlockBeginIndex() { return textBlockBeginIndex(); }
    ElementFormatObject* get_elementFormat() const { return m_elementFormat.value(); }
    // Invalidates the element's range in content mode, stores (null too), then locks it.
    void set_elementFormat(ElementFormatObject* value);
    EventDispatcherObject* get_eventMirror() const { return m_eventMirror.value(); }
    void set_eventMirror(EventDispatcherObject* value);
    GroupElementObject* get_groupElement() const { return m_groupElement.value(); }
    String* get_rawText() { return getRawText(); }
    String* get_text() { return getText(); }
    String* get_textRotation();
    // TypeError 2007 for null; ArgumentError 2004 inside a rotated group or for a group
    // holding rotated text; ArgumentError 2008 for a text outside the four rotations.
    void set_textRotation(String* value);

    // --- For the block, the lines and the groups

    int32_t textBlockBeginIndex();
    ScriptObject* textBlock() const { return m_textBlock.value(); }
    // The block as its link; null outside a block.
    TextBlockLink* blockLink() const;
    int32_t textRotationCode() const { return m_textRotation; }
    // Whether `start` or a group enclosing it has a rotation; the asking element is not read.
    static bool hasRotatedGroup(const ContentElementObject* asking, const ContentElementObject* start);
    // Written by the group operations only.
    void setGroupElement(GroupElementObject* group);

protected:
    PlayerToplevel* playerToplevel() const;
    // Content mode over the element's raw text, when in a block and not empty.
    void invalidateOwnRange();

private:
    Gelmo::WriteBarrierRC<ScriptObject> m_textBlock;
    Gelmo::WriteBarrierRC<ElementFormatObject> m_elementFormat;
    Gelmo::WriteBarrierRC<EventDispatcherObject> m_eventMirror;
    Gelmo::WriteBarrierRC<GroupElementObject> m_groupElement;
    int32_t m_textRotation = kRotate0;

public:
    // The slot of `userData`; the layout wants it last.
    playerglobal::slots::ContentElement_instance m_slots;
};

class GraphicElementClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class GraphicElementObject : public ContentElementObject {
public:
    GraphicElementObject(VTable* vtable, ScriptObject* delegate);
    ~GraphicElementObject() override;

    int32_t getRawTextLength() override { return 1; }
    String* getRawText() override;
    String* getText() override;

    DisplayObject* get_graphic() const { return m_graphic.value(); }
    // Takes the old graphic out of the holder and puts the new one in; no invalidation.
    void set_graphic(DisplayObject* value);
    // Stored unchecked (negative and NaN too); one character invalidated in content mode.
    double get_elementWidth() const { return m_elementWidth; }
    void set_elementWidth(double value);
    double get_elementHeight() const { return m_elementHeight; }
    void set_elementHeight(double value);

    // The sprite lines place and show; made with the element, never changed.
    DisplayObject* graphicHolder() const { return m_graphicHolder.value(); }
    // x and y in 1/2048 pixel, the line's engine rotation code, alpha 0 to 1.
    void placeGraphicHolder(int32_t x, int32_t y, uint32_t lineRotation, double alpha);

private:
    friend class GraphicElementClass;

    Gelmo::WriteBarrierRC<DisplayObject> m_graphic;
    Gelmo::WriteBarrierRC<DisplayObject> m_graphicHolder;
    double m_elementHeight = 0;
    double m_elementWidth = 0;
};

class TextElementClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TextElementObject : public ContentElementObject {
public:
    TextElementObject(VTable* vtable, ScriptObject* delegate);
    ~TextElementObject() override;

    int32_t getRawTextLength() override;
    String* getRawText() override { return m_text.value(); }
    String* getText() override { return m_text.value(); }

    // Stores; in a block, invalidates in property mode from the element's begin index.
    void set_text(String* value);
    void replaceText(int32_t beginIndex, int32_t endIndex, String* newText) { replace(beginIndex, endIndex, newText, true); }
    // The edit with or without the invalidation (RangeError 2006 for bad indices).
    void replace(int32_t beginIndex, int32_t endIndex, String* newText, bool invalidate);

private:
    void store(String* value, bool invalidate);

    Gelmo::WriteBarrierRC<String> m_text;
};

class GroupElementClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class GroupElementObject : public ContentElementObject {
public:
    GroupElementObject(VTable* vtable, ScriptObject* delegate);
    ~GroupElementObject() override;

    void setTextBlock(ScriptObject* block) override;
    int32_t getRawTextLength() override;
    String* getRawText() override;
    String* getText() override;

    int32_t get_elementCount() const;
    ContentElementObject* getElementAt(int32_t index);
    ContentElementObject* getElementAtCharIndex(int32_t charIndex);
    void setElements(ScriptObject* elements);
    ScriptObject* replaceElements(int32_t beginIndex, int32_t endIndex, ScriptObject* newElements);
    TextElementObject* splitTextElement(int32_t elementIndex, int32_t splitIndex);
    TextElementObject* mergeTextElements(int32_t beginIndex, int32_t endIndex);
    GroupElementObject* groupElements(int32_t beginIndex, int32_t endIndex);
    void ungroupElements(int32_t groupIndex);

    // Whether a list holds, at any depth, a TextElement with a rotation; `element` only
    // reaches the toplevel. Null entries, graphics and groups' own rotations do not count.
    static bool containsRotatedText(ContentElementObject* element, ScriptObject* elements);

    // The children in order (nulls kept); empty without a list.
    std::vector<ContentElementObject*> children() const;
    // The raw text length of the children before `child`; the total when it is not one.
    int32_t childTextOffset(const ContentElementObject* child);
    // The group's own list; null until a list with children is set.
    ScriptObject* elementList() const;

private:
    using Passed = std::vector<const GroupElementObject*>;
    void setBlockWalk(ScriptObject* block, Passed& passed);
    int32_t rawLengthWalk(Passed& passed);
    bool rawTextWalk(std::u16string& out, Passed& passed);
    bool textWalk(std::u16string& out, Passed& passed);
    static bool rotatedTextWalk(PlayerToplevel* toplevel, ScriptObject* elements, Passed& passed);

    // The new children of a list, checked (ArgumentError 2004); empty for null.
    std::vector<ContentElementObject*> validated(ScriptObject* elements);
    ObjectVectorObject* newList(const std::vector<ContentElementObject*>& elements);
    void install(const std::vector<ContentElementObject*>& elements);
    // Replaces children [begin, end) by `added` (indices checked by the caller); the
    // removed ones come back in a new list.
    ScriptObject* replaceStep(int32_t begin, int32_t end, const std::vector<ContentElementObject*>& added,
                              bool invalidate, bool detach);
    [[noreturn]] void throwIndex();
    [[noreturn]] void throwInvalid();

    Gelmo::WriteBarrierRC<ObjectVectorObject> m_elements;
};

} // namespace ovrik
