// The filter list and its SWF reader.
#include "player/bitmaps/SurfaceFilterList.h"

#include "player/bitmaps/BlurFilter.h"
#include "player/bitmaps/DropShadowFilter.h"
#include "player/bitmaps/FilterFields_p.h"
#include "player/bitmaps/FilterRecordKinds.h"

#include "player/core/SParser.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"

#include <utility>

namespace vello {

SurfaceFilterList::SurfaceFilterList(SurfaceFilterList&& other) noexcept
    : head(std::exchange(other.head, nullptr))
    , tail(std::exchange(other.tail, nullptr))
    , count(std::exchange(other.count, 0))
{
}

SurfaceFilterList& SurfaceFilterList::operator=(SurfaceFilterList&& other) noexcept
{
    if (&other != this) {
        clear();
        head = std::exchange(other.head, nullptr);
        tail = std::exchange(other.tail, nullptr);
        count = std::exchange(other.count, 0);
    }
    return *this;
}

void SurfaceFilterList::append(SurfaceFilter* filter)
{
    if (!head) {
        head = filter;
    } else {
        tail->m_next = filter;
        filter->m_prev = tail;
    }
    tail = filter;
    ++count;
}

void SurfaceFilterList::clear()
{
    while (head) {
        SurfaceFilter* const next = head->m_next;
        delete head;
        head = next;
    }
    tail = nullptr;
    count = 0;
}

SurfaceFilterList& SurfaceFilterList::copyFrom(const SurfaceFilterList& other)
{
    if (&other == this)
        return *this;
    clear();
    for (const SurfaceFilter* filter = other.head; filter; filter = filter->m_next)
        append(filter->clone());
    return *this;
}

bool SurfaceFilterList::isEqual(const SurfaceFilterList& other) const
{
    if (&other == this)
        return true;
    if (count != other.count)
        return false;
    for (const SurfaceFilter *a = head, *b = other.head; a && b; a = a->m_next, b = b->m_next) {
        if (a->getType() != b->getType() || !a->isEqual(*b))
            return false;
    }
    return true;
}

int32_t readFilterList(SurfaceFilterList& list, SParser& parser)
{
    const int32_t count = detail::readFilterByte(parser);
    for (int32_t i = 0; i < count; ++i) {
        // Where not even the id is left, no record follows.
        const int32_t at = parser.pos();
        const uint8_t id = detail::readFilterByte(parser);
        if (parser.pos() == at)
            break;
        SurfaceFilter* filter = nullptr;
        switch (FilterType(id)) {
        case FilterType::DropShadow:
            filter = new DropShadowFilter(parser);
            break;
        case FilterType::Blur:
            filter = new BlurFilter(parser);
            break;
        case FilterType::Glow:
            filter = new GlowFilter(parser);
            break;
        case FilterType::Bevel:
            filter = new BevelFilter(parser);
            break;
        case FilterType::GradientGlow:
            filter = new GradientGlowAndBevelFilter(parser, false);
            break;
        case FilterType::Convolution:
            filter = new ConvolutionFilter(parser);
            break;
        case FilterType::ColorMatrix:
            filter = new ColorMatrixFilter(parser);
            break;
        case FilterType::GradientBevel:
            filter = new GradientGlowAndBevelFilter(parser, true);
            break;
        default:
            break;
        }
        if (filter)
            list.append(filter);
    }
    return parser.pos();
}

namespace {

// The filter an older-engine filter object holds, or null.
SurfaceFilter* scriptFilterOf(const ScriptAtom& value)
{
    if (value.tag() != ScriptAtom::kObject || !value.object())
        return nullptr;
    const ScriptObjectNativeRecord* const record = value.object()->nativeRecord();
    if (!record || record->m_nativeKind < SurfaceFilterList::kFirstScriptFilterKind
        || record->m_nativeKind > SurfaceFilterList::kLastScriptFilterKind)
        return nullptr;
    return reinterpret_cast<SurfaceFilter*>(record->m_nativeData);
}

void deleteScriptFilter(uintptr_t data)
{
    delete reinterpret_cast<SurfaceFilter*>(data);
}

} // namespace

void SurfaceFilterList::fromScriptArray(const ScriptAtom& value)
{
    clear();
    if (value.tag() != ScriptAtom::kObject || !value.object())
        return;
    ScriptObject* const array = value.object();
    const uint32_t length = array->getLength();
    for (uint32_t i = 0; i < length; ++i) {
        ScriptAtom element;
        array->getElementAt(int32_t(i), element);
        if (const SurfaceFilter* filter = scriptFilterOf(element))
            append(filter->clone());
    }
}

void SurfaceFilterList::toScriptArray(ScriptAtom& out, ObjectHost& player, const ScriptFilterMaker& makeObject) const
{
    ScriptObject* const array = player.newArray(count);
    int32_t index = 0;
    for (const SurfaceFilter* filter = head; filter; filter = filter->m_next, ++index) {
        ScriptAtom element;
        ScriptObject* const made = makeObject ? makeObject(filter->getClassName()) : nullptr;
        if (made) {
            ScriptObjectNativeRecord* const record = made->ownNativeRecord();
            if (record->m_nativeDestructor && record->m_nativeData)
                record->m_nativeDestructor(record->m_nativeData);
            record->m_nativeData = reinterpret_cast<uintptr_t>(filter->clone());
            record->m_nativeDestructor = deleteScriptFilter;
            element.assignObject(made);
        }
        ScriptAtom name;
        internIndexName(name, player, index);
        array->setMember(name, element);
        element.release();
    }
    ScriptAtom length;
    length.setInt(count, player);
    array->setMember(player.scriptNames().names().m_nameLength, length);
    out.assignObject(array);
}

} // namespace vello
