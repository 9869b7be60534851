#include "api/text/engine/ContentElementObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"
#include "api/events/EventDispatcherObject.h"
#include "api/text/engine/ElementFormatObject.h"
#include "player/script3/PlayerToplevel.h"
#include "text/layout/FixedPoint.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <algorithm>
#include <string>

namespace ovrik {

namespace cid = playerglobal::cid;

namespace {

constexpr EnumEntry kRotationNames[] = {
    {"rotate0", ContentElementObject::kRotate0},
    {"rotate270", ContentElementObject::kRotate270},
    {"rotate180", ContentElementObject::kRotate180},
    {"rotate90", ContentElementObject::kRotate90},
    {nullptr, 0},
};

bool contains(const std::vector<const GroupElementObject*>& passed, const GroupElementObject* group)
{
    return std::find(passed.begin(), passed.end(), group) != passed.end();
}

void append(std::u16string& out, String* text)
{
    if (!text || text->length() == 0)
        return;
    const Utf16StringHolder units(text);
    out.append(units.units(), size_t(units.length()));
}

VectorBaseObject* asVector(ScriptObject* value)
{
    return dynamic_cast<VectorBaseObject*>(value);
}

ContentElementObject* elementAt(VectorBaseObject* vector, uint32_t index)
{
    const Atom entry = vector->getUintProperty(index);
    return isObject(entry) ? dynamic_cast<ContentElementObject*>(atomPtr<ScriptObject>(entry)) : nullptr;
}

} // namespace

// --- The classes

ScriptObject* ContentElementClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ContentElementObject(ivtable, prototype);
}

ScriptObject* GraphicElementClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    auto* const element = new (gc(), ivtable) GraphicElementObject(ivtable, prototype);
    auto* const toplevel = static_cast<PlayerToplevel*>(element->toplevel());
    ScriptObject* const holder = toplevel->constructObject(toplevel->getPlayerClass(cid::Sprite), "");
    element->m_graphicHolder.set(gc(), element, static_cast<DisplayObject*>(holder));
    return element;
}

ScriptObject* TextElementClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextElementObject(ivtable, prototype);
}

ScriptObject* GroupElementClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) GroupElementObject(ivtable, prototype);
}

// --- ContentElement

ContentElementObject::ContentElementObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

// The user data slot is released with the other slots by the script-object base.
ContentElementObject::~ContentElementObject()
{
    m_groupElement.clear();
    m_eventMirror.clear();
    m_elementFormat.clear();
    m_textBlock.clear();
}

PlayerToplevel* ContentElementObject::playerToplevel() const
{
    return static_cast<PlayerToplevel*>(toplevel());
}

void ContentElementObject::setTextBlock(ScriptObject* block)
{
    m_textBlock.set(gc(), this, block);
}

int32_t ContentElementObject::getRawTextLength()
{
    return 0;
}

String* ContentElementObject::getRawText()
{
    return nullptr;
}

String* ContentElementObject::getText()
{
    return nullptr;
}

ScriptObject* ContentElementObject::get_textBlock() const
{
    return m_textBlock.value();
}

TextBlockLink* ContentElementObject::blockLink() const
{
    return dynamic_cast<TextBlockLink*>(m_textBlock.value());
}

void ContentElementObject::setGroupElement(GroupElementObject* group)
{
    m_groupElement.set(gc(), this, group);
}

int32_t ContentElementObject::textBlockBeginIndex()
{
    int32_t offset = 0;
    ContentElementObject* element = this;
    std::vector<const GroupElementObject*> passed;
    while (GroupElementObject* const group = element->m_groupElement.value()) {
        if (contains(passed, group))
            return -1;
        passed.push_back(group);
        offset += group->childTextOffset(element);
        element = group;
    }
    return element->m_textBlock.value() ? offset : -1;
}

void ContentElementObject::invalidateOwnRange()
{
    TextBlockLink* const link = blockLink();
    if (!link)
        return;
    const int32_t length = getRawTextLength();
    if (length != 0)
        link->invalidateRange(textBlockBeginIndex(), length);
}

void ContentElementObject::set_elementFormat(ElementFormatObject* value)
{
    invalidateOwnRange();
    m_elementFormat.set(gc(), this, value);
    if (value && !value->get_locked())
        value->set_locked(true);
}

void ContentElementObject::set_eventMirror(EventDispatcherObject* value)
{
    m_eventMirror.set(gc(), this, value);
}

String* ContentElementObject::get_textRotation()
{
    return core()->internConstantString(kRotationNames[m_textRotation].text);
}

void ContentElementObject::set_textRotation(String* value)
{
    PlayerToplevel* const toplevel = playerToplevel();
    toplevel->checkNull(value, "textRotation");
    if (hasRotatedGroup(this, m_groupElement.value()))
        toplevel->throwArgumentError(errors::kInvalidParameter);
    if (toplevel->isInstanceOfPlayerClass(atom(), cid::GroupElement)) {
        auto* const group = static_cast<GroupElementObject*>(this);
        if (GroupElementObject::containsRotatedText(this, group->elementList()))
            toplevel->throwArgumentError(errors::kInvalidParameter);
    }
    m_textRotation = toplevel->enumValueFromString(kRotationNames, "textRotation", value);
    invalidateOwnRange();
}

bool ContentElementObject::hasRotatedGroup(const ContentElementObject*, const ContentElementObject* start)
{
    std::vector<const ContentElementObject*> passed;
    for (const ContentElementObject* node = start; node; node = node->m_groupElement.value()) {
        if (std::find(passed.begin(), passed.end(), node) != passed.end())
            return false;
        passed.push_back(node);
        if (node->m_textRotation != kRotate0)
            return true;
    }
    return false;
}

// --- GraphicElement

GraphicElementObject::GraphicElementObject(VTable* vtable, ScriptObject* delegate)
    : ContentElementObject(vtable, delegate)
{
}

GraphicElementObject::~GraphicElementObject()
{
    m_graphicHolder.clear();
    m_graphic.clear();
}

String* GraphicElementObject::getRawText()
{
    const char16_t unit = 0xFDEF;
    return core()->newStringUTF16(&unit, 1);
}

String* GraphicElementObject::getText()
{
    return core()->internConstantString("");
}

void GraphicElementObject::set_graphic(DisplayObject* value)
{
    auto* const holder = static_cast<ContainerObject*>(m_graphicHolder.value());
    if (m_graphic.value() && holder && holder->get_numChildren() > 0)
        holder->removeChild(m_graphic.value());
    m_graphic.set(gc(), this, value);
    if (value && holder)
        holder->addChild(value);
}

void GraphicElementObject::set_elementWidth(double value)
{
    m_elementWidth = value;
    if (TextBlockLink* const link = blockLink())
        link->invalidateRange(textBlockBeginIndex(), 1);
}

void GraphicElementObject::set_elementHeight(double value)
{
    m_elementHeight = value;
    if (TextBlockLink* const link = blockLink())
        link->invalidateRange(textBlockBeginIndex(), 1);
}

void GraphicElementObject::placeGraphicHolder(int32_t x, int32_t y, uint32_t lineRotation, double alpha)
{
    DisplayObject* const holder = m_graphicHolder.value();
    if (!holder)
        return;
    holder->set_x(x / 2048.0);
    holder->set_y(y / 2048.0);
    static constexpr double kDegrees[] = {0, 270, 180, 90};
    holder->set_rotation(kDegrees[cts::combineRotation(lineRotation, uint32_t(textRotationCode())) & 3]);
    holder->set_alpha(alpha);
}

// --- TextElement

TextElementObject::TextElementObject(VTable* vtable, ScriptObject* delegate)
    : ContentElementObject(vtable, delegate)
{
}

TextElementObject::~TextElementObject()
{
    m_text.clear();
}

int32_t TextElementObject::getRawTextLength()
{
    String* const text = m_text.value();
    return text ? text->length() : 0;
}

void TextElementObject::store(String* value, bool invalidate)
{
    m_text.set(gc(), this, value);
    if (!invalidate)
        return;
    if (TextBlockLink* const link = blockLink())
        link->invalidateFromCharIndex(textBlockBeginIndex());
}

void TextElementObject::set_text(String* value)
{
    store(value, true);
}

void TextElementObject::replace(int32_t beginIndex, int32_t endIndex, String* newText, bool invalidate)
{
    PlayerToplevel* const toplevel = playerToplevel();
    String* const text = m_text.value();
    if (!text) {
        if (beginIndex != 0 || endIndex != 0)
            toplevel->throwRangeError(errors::kIndexOutOfBounds);
        store(newText, true);
        return;
    }
    if (beginIndex == endIndex && (!newText || newText->length() == 0))
        return;
    const int32_t length = text->length();
    if (beginIndex < 0 || beginIndex > length || endIndex < 0 || endIndex > length)
        toplevel->throwRangeError(errors::kIndexOutOfBounds);
    const Utf16StringHolder units(text);
    std::u16string replaced(units.units(), size_t(std::min(beginIndex, length)));
    append(replaced, newText);
    if (endIndex < length)
        replaced.append(units.units() + endIndex, size_t(length - endIndex));
    m_text.set(gc(), this, core()->newStringUTF16(replaced.data(), int32_t(replaced.size())));
    if (!invalidate)
        return;
    if (TextBlockLink* const link = blockLink())
        link->invalidateFromCharIndex(textBlockBeginIndex() + beginIndex);
}

// --- GroupElement

GroupElementObject::GroupElementObject(VTable* vtable, ScriptObject* delegate)
    : ContentElementObject(vtable, delegate)
{
}

GroupElementObject::~GroupElementObject()
{
    m_elements.clear();
}

std::vector<ContentElementObject*> GroupElementObject::children() const
{
    std::vector<ContentElementObject*> found;
    if (ObjectVectorObject* const list = m_elements.value()) {
        found.reserve(list->length());
        for (uint32_t i = 0; i < list->length(); ++i)
            found.push_back(elementAt(list, i));
    }
    return found;
}

void GroupElementObject::setTextBlock(ScriptObject* block)
{
    Passed passed;
    setBlockWalk(block, passed);
}

void GroupElementObject::setBlockWalk(ScriptObject* block, Passed& passed)
{
    if (contains(passed, this))
        return;
    passed.push_back(this);
    ContentElementObject::setTextBlock(block);
    for (ContentElementObject* const child : children()) {
        if (!child)
            continue;
        if (auto* const group = dynamic_cast<GroupElementObject*>(child))
            group->setBlockWalk(block, passed);
        else
            child->setTextBlock(block);
    }
}

int32_t GroupElementObject::getRawTextLength()
{
    Passed passed;
    return rawLengthWalk(passed);
}

int32_t GroupElementObject::rawLengthWalk(Passed& passed)
{
    if (contains(passed, this))
        return 0;
    passed.push_back(this);
    int32_t total = 0;
    for (ContentElementObject* const child : children()) {
        if (!child)
            continue;
        auto* const group = dynamic_cast<GroupElementObject*>(child);
        total += group ? group->rawLengthWalk(passed) : child->getRawTextLength();
    }
    return total;
}

String* GroupElementObject::getRawText()
{
    std::u16string out;
    Passed passed;
    if (!rawTextWalk(out, passed))
        return nullptr;
    return core()->newStringUTF16(out.data(), int32_t(out.size()));
}

bool GroupElementObject::rawTextWalk(std::u16string& out, Passed& passed)
{
    if (contains(passed, this) || !m_elements.value())
        return false;
    passed.push_back(this);
    for (ContentElementObject* const child : children()) {
        if (!child)
            continue;
        if (auto* const group = dynamic_cast<GroupElementObject*>(child))
            group->rawTextWalk(out, passed);
        else
            append(out, child->getRawText());
    }
    return true;
}

String* GroupElementObject::getText()
{
    std::u16string out;
    Passed passed;
    if (!textWalk(out, passed))
        return nullptr;
    return core()->newStringUTF16(out.data(), int32_t(out.size()));
}

// True when some text took part: an empty list does, a list of null texts does not.
bool GroupElementObject::textWalk(std::u16string& out, Passed& passed)
{
    if (contains(passed, this) || !m_elements.value())
        return false;
    passed.push_back(this);
    const std::vector<ContentElementObject*> list = children();
    bool any = list.empty();
    for (ContentElementObject* const child : list) {
        if (!child)
            continue;
        if (auto* const group = dynamic_cast<GroupElementObject*>(child)) {
            any = group->textWalk(out, passed) || any;
            continue;
        }
        if (String* const text = child->getText()) {
            append(out, text);
            any = true;
        }
    }
    return any;
}

int32_t GroupElementObject::childTextOffset(const ContentElementObject* child)
{
    int32_t offset = 0;
    for (ContentElementObject* const sibling : children()) {
        if (sibling == child)
            break;
        if (sibling)
            offset += sibling->getRawTextLength();
    }
    return offset;
}

ScriptObject* GroupElementObject::elementList() const
{
    return m_elements.value();
}

int32_t GroupElementObject::get_elementCount() const
{
    ObjectVectorObject* const list = m_elements.value();
    return list ? int32_t(list->length()) : 0;
}

void GroupElementObject::throwIndex()
{
    playerToplevel()->throwRangeError(errors::kIndexOutOfBounds);
}

void GroupElementObject::throwInvalid()
{
    playerToplevel()->throwArgumentError(errors::kInvalidParameter);
}

ContentElementObject* GroupElementObject::getElementAt(int32_t index)
{
    if (index < 0 || index >= get_elementCount())
        throwIndex();
    return elementAt(m_elements.value(), uint32_t(index));
}

ContentElementObject* GroupElementObject::getElementAtCharIndex(int32_t charIndex)
{
    if (!m_elements.value() || charIndex < 0)
        throwIndex();
    int32_t begin = 0;
    for (ContentElementObject* const child : children()) {
        if (!child)
            continue;
        const int32_t end = begin + child->getRawTextLength();
        if (charIndex < end)
            return child;
        begin = end;
    }
    throwIndex();
}

bool GroupElementObject::containsRotatedText(ContentElementObject* element, ScriptObject* elements)
{
    Passed passed;
    return rotatedTextWalk(static_cast<PlayerToplevel*>(element->toplevel()), elements, passed);
}

bool GroupElementObject::rotatedTextWalk(PlayerToplevel* toplevel, ScriptObject* elements, Passed& passed)
{
    VectorBaseObject* const list = asVector(elements);
    if (!list)
        return false;
    for (uint32_t i = 0; i < list->length(); ++i) {
        const Atom entry = list->getUintProperty(i);
        if (!isObject(entry))
            continue;
        if (toplevel->isInstanceOfPlayerClass(entry, cid::GroupElement)) {
            auto* const group = static_cast<GroupElementObject*>(atomPtr<ScriptObject>(entry));
            if (contains(passed, group))
                continue;
            passed.push_back(group);
            if (rotatedTextWalk(toplevel, group->m_elements.value(), passed))
                return true;
        } else if (toplevel->isInstanceOfPlayerClass(entry, cid::TextElement)) {
            if (static_cast<ContentElementObject*>(atomPtr<ScriptObject>(entry))->textRotationCode() != kRotate0)
                return true;
        }
    }
    return false;
}

std::vector<ContentElementObject*> GroupElementObject::validated(ScriptObject* elements)
{
    std::vector<ContentElementObject*> found;
    if (!elements)
        return found;
    VectorBaseObject* const list = asVector(elements);
    if (!list)
        throwInvalid();
    PlayerToplevel* const toplevel = playerToplevel();
    for (uint32_t i = 0; i < list->length(); ++i) {
        const Atom entry = list->getUintProperty(i);
        if (!isObject(entry))
            throwInvalid();
        const bool known = toplevel->isInstanceOfPlayerClass(entry, cid::GraphicElement)
                           || toplevel->isInstanceOfPlayerClass(entry, cid::GroupElement)
                           || toplevel->isInstanceOfPlayerClass(entry, cid::TextElement);
        auto* const element = known ? static_cast<ContentElementObject*>(atomPtr<ScriptObject>(entry)) : nullptr;
        if (!element || element == this || element->get_groupElement()
            || (element->textBlock() && !element->get_groupElement())
            || std::find(found.begin(), found.end(), element) != found.end())
            throwInvalid();
        found.push_back(element);
    }
    if (containsRotatedText(this, elements) && hasRotatedGroup(this, this))
        throwInvalid();
    return found;
}

ObjectVectorObject* GroupElementObject::newList(const std::vector<ContentElementObject*>& elements)
{
    PlayerToplevel* const toplevel = playerToplevel();
    ObjectVectorObject* const list =
        VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(cid::ContentElement), uint32_t(elements.size()));
    for (uint32_t i = 0; i < elements.size(); ++i)
        list->setUintProperty(i, elements[i] ? elements[i]->atom() : nullObjectAtom);
    return list;
}

void GroupElementObject::install(const std::vector<ContentElementObject*>& elements)
{
    m_elements.set(gc(), this, elements.empty() ? nullptr : newList(elements));
    for (ContentElementObject* const child : elements) {
        child->setGroupElement(this);
        child->setTextBlock(textBlock());
    }
}

void GroupElementObject::setElements(ScriptObject* elements)
{
    const std::vector<ContentElementObject*> added = validated(elements);
    const int32_t before = getRawTextLength();
    // The children this list replaces leave the group and the block.
    for (ContentElementObject* const child : children()) {
        if (!child)
            continue;
        child->setGroupElement(nullptr);
        child->setTextBlock(nullptr);
    }
    install(added);
    TextBlockLink* const link = blockLink();
    if (link && (before != 0 || getRawTextLength() != 0))
        link->invalidateFromCharIndex(textBlockBeginIndex());
}

ScriptObject* GroupElementObject::replaceStep(int32_t begin, int32_t end,
                                              const std::vector<ContentElementObject*>& added, bool invalidate,
                                              bool detach)
{
    std::vector<ContentElementObject*> list = children();
    end = std::max(begin, end);
    const std::vector<ContentElementObject*> removed(list.begin() + begin, list.begin() + end);
    ObjectVectorObject* const result = newList(removed);
    int32_t remembered = -1;
    if (!removed.empty() && removed.front())
        remembered = removed.front()->textBlockBeginIndex();
    if (detach) {
        for (ContentElementObject* const child : removed) {
            if (!child)
                continue;
            child->setGroupElement(nullptr);
            child->setTextBlock(nullptr);
        }
    }
    if (removed.empty()) {
        const int32_t groupBegin = textBlockBeginIndex();
        if (groupBegin >= 0) {
            remembered = groupBegin;
            for (int32_t i = 0; i < begin; ++i) {
                if (list[size_t(i)])
                    remembered += list[size_t(i)]->getRawTextLength();
            }
        }
    }
    for (ContentElementObject* const child : added) {
        child->setGroupElement(this);
        child->setTextBlock(textBlock());
    }
    list.erase(list.begin() + begin, list.begin() + end);
    list.insert(list.begin() + begin, added.begin(), added.end());
    m_elements.set(gc(), this, newList(list));
    if (invalidate && remembered >= 0) {
        if (TextBlockLink* const link = blockLink())
            link->invalidateFromCharIndex(remembered);
    }
    return result;
}

ScriptObject* GroupElementObject::replaceElements(int32_t beginIndex, int32_t endIndex, ScriptObject* newElements)
{
    const std::vector<ContentElementObject*> added = validated(newElements);
    if (!m_elements.value()) {
        if (beginIndex != 0 || endIndex != 0)
            throwIndex();
        setElements(newElements);
        return nullptr;
    }
    if (beginIndex == endIndex && added.empty())
        return nullptr;
    const int32_t count = get_elementCount();
    if (beginIndex < 0 || beginIndex > count || endIndex < 0 || endIndex > count)
        throwIndex();
    return replaceStep(beginIndex, endIndex, added, true, true);
}

TextElementObject* GroupElementObject::splitTextElement(int32_t elementIndex, int32_t splitIndex)
{
    if (elementIndex < 0 || elementIndex >= get_elementCount())
        throwIndex();
    PlayerToplevel* const toplevel = playerToplevel();
    ContentElementObject* const child = getElementAt(elementIndex);
    if (!child || !toplevel->isInstanceOfPlayerClass(child->atom(), cid::TextElement))
        throwInvalid();
    auto* const split = static_cast<TextElementObject*>(child);
    String* const text = split->getText();
    if (!text || splitIndex < 0 || splitIndex >= text->length())
        throwIndex();
    const Utf16StringHolder units(text);
    String* const before = core()->newStringUTF16(units.units(), splitIndex);
    ScriptObject* const made =
        toplevel->constructObject(toplevel->getPlayerClass(cid::TextElement), "So", before,
                                  static_cast<ScriptObject*>(split->get_elementFormat()));
    auto* const fresh = dynamic_cast<TextElementObject*>(made);
    if (!fresh)
        throwInvalid();
    split->replace(0, splitIndex, nullptr, false);
    replaceStep(elementIndex, elementIndex, {fresh}, false, true);
    return split;
}

TextElementObject* GroupElementObject::mergeTextElements(int32_t beginIndex, int32_t endIndex)
{
    const int32_t count = get_elementCount();
    if (!m_elements.value() || beginIndex < 0 || beginIndex >= count || endIndex < 0 || endIndex > count
        || endIndex <= beginIndex)
        throwIndex();
    PlayerToplevel* const toplevel = playerToplevel();
    const std::vector<ContentElementObject*> list = children();
    std::u16string merged;
    for (int32_t i = beginIndex; i < endIndex; ++i) {
        ContentElementObject* const child = list[size_t(i)];
        if (!child || !toplevel->isInstanceOfPlayerClass(child->atom(), cid::TextElement))
            throwInvalid();
        append(merged, child->getText());
    }
    auto* const first = static_cast<TextElementObject*>(list[size_t(beginIndex)]);
    replaceStep(beginIndex + 1, endIndex, {}, false, true);
    first->set_text(core()->newStringUTF16(merged.data(), int32_t(merged.size())));
    return first;
}

GroupElementObject* GroupElementObject::groupElements(int32_t beginIndex, int32_t endIndex)
{
    const int32_t count = get_elementCount();
    if (!m_elements.value() || endIndex < beginIndex || beginIndex < 0 || beginIndex >= count || endIndex < 0
        || endIndex > count)
        throwIndex();
    const std::vector<ContentElementObject*> list = children();
    std::vector<ContentElementObject*> moved(list.begin() + beginIndex, list.begin() + endIndex);
    for (ContentElementObject* const child : moved) {
        if (child)
            child->setGroupElement(nullptr);
    }
    PlayerToplevel* const toplevel = playerToplevel();
    ScriptObject* const made =
        toplevel->constructObject(toplevel->getPlayerClass(cid::GroupElement), "o",
                                  static_cast<ScriptObject*>(newList(moved)));
    auto* const group = dynamic_cast<GroupElementObject*>(made);
    if (!group)
        throwInvalid();
    replaceStep(beginIndex, endIndex, {group}, false, false);
    return group;
}

void GroupElementObject::ungroupElements(int32_t groupIndex)
{
    if (groupIndex < 0 || groupIndex >= get_elementCount())
        throwIndex();
    ContentElementObject* const child = getElementAt(groupIndex);
    if (!child || !playerToplevel()->isInstanceOfPlayerClass(child->atom(), cid::GroupElement))
        throwInvalid();
    auto* const inner = static_cast<GroupElementObject*>(child);
    std::vector<ContentElementObject*> lifted;
    for (ContentElementObject* const element : inner->children()) {
        if (element)
            lifted.push_back(element);
    }
    if (lifted.empty())
        return;
    // The lifted children leave the inner group's list, so none is listed by two groups.
    inner->m_elements.clear();
    replaceStep(groupIndex, groupIndex + 1, lifted, false, true);
}

} // namespace ovrik
