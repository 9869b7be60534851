#include "player/display/TextSnapshot.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/core/Text16.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/EditTextEngine.h"
#include "player/display/SObject.h"
#include "player/objects/ScriptObject.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vello {

namespace {

constexpr int32_t kTextType = int32_t(CharacterType::Text);
constexpr int32_t kEditTextType = int32_t(CharacterType::EditText);
// Edit texts that were static text join a snapshot from this SWF version on.
constexpr int32_t kFirstEditTextVersion = 10;
// The squared limit of a maximum distance that allows any glyph.
constexpr int64_t kAnyDistance = 0x3fff0001;
constexpr double kAnyDistancePixels = 32767;
constexpr int32_t kWholeText = 0x7fffffff;
constexpr char16_t kNewLine[] = u"\n";

bool isSprite(const SObject* node)
{
    const int32_t type = node ? node->characterType : SObject::kNoCharacter;
    return type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97)
        || type == int32_t(CharacterType::Reserved98);
}

// A static text, or an edit text that was static text in a movie that reads them.
bool takesPart(const SObject* child, int32_t swfVersion)
{
    if (child->characterType == kTextType)
        return true;
    const EditTextEngine* const engine = child->attr().textEditor.value();
    return child->characterType == kEditTextType && swfVersion >= kFirstEditTextVersion && engine
        && (engine->m_editFlags & EditTextEngine::kWasStatic);
}

std::string nameOf(const SObject* node)
{
    if (node->name.tag() != ScriptAtom::kName && node->name.tag() != ScriptAtom::kString)
        return {};
    char* const text = node->name.toUTF8CString();
    std::string name = text ? text : "";
    freeCString(text);
    return name;
}

// A child's whole text as the snapshot keeps it; null when a static text cannot be read.
StringRep16* textOf(DisplayHost& player, SObject* child, int32_t swfVersion)
{
    if (child->characterType == kEditTextType) {
        char* const plain = child->attr().textEditor->plainText("\r");
        StringRep16* const text = StringRep16::fromCString(player, plain ? plain : "", swfVersion);
        freeCString(plain);
        return text;
    }
    char16_t* units = nullptr;
    if (!child->staticTextContent(0, kWholeText, nullptr, &units, nullptr))
        return nullptr;
    StringRep16* const text = StringRep16::fromUTF16(player, units, swfVersion);
    Gelmo::systemFree(units);
    return text;
}

// The characters `from` to `to` of a static text read with line breaks.
StringRep16* linedText(DisplayHost& player, SObject* node, int32_t from, int32_t to)
{
    char16_t* units = nullptr;
    if (!node || !node->staticTextContent(from, to, kNewLine, &units, nullptr))
        return nullptr;
    StringRep16* const text = StringRep16::fromUTF16(player, units, node->swfVersion());
    Gelmo::systemFree(units);
    return text;
}

} // namespace

TextSnapshot* TextSnapshot::create(DisplayHost* player, SObject* container, bool byName, SObject* root)
{
    auto* const record = new (player->gc()) TextSnapshot();
    record->init(player, root);
    record->m_byName = byName;
    if (!record->build(player, container)) {
        record->destroy(player);
        return nullptr;
    }
    return record;
}

void TextSnapshot::init(DisplayHost* player, SObject* root)
{
    m_levelCount = 0;
    m_charCount = 0;
    m_items.clear();
    m_text = player->emptyString();
    m_root = root;
    m_byName = false;
}

bool TextSnapshot::build(DisplayHost* player, SObject* container)
{
    DisplayTimeline* const timeline = container ? container->timeline.value() : nullptr;
    if (!isSprite(container) || !timeline)
        return false;
    const DisplayMovie* const movie = timeline->displayMovie();
    const int32_t swfVersion = movie ? movie->swfVersion : 10;

    // The path from the root: one level for the container and one for each parent below
    // the root.
    int32_t levels = 1;
    for (SObject* up = container->parent.value(); up && up != m_root.value(); up = up->parent.value()) {
        if (++levels > kMaxLevels)
            return false;
    }
    m_levelCount = levels;
    SObject* level = container;
    for (int32_t i = levels - 1; i >= 0; --i, level = level->parent.value()) {
        if (m_byName)
            m_names[i] = nameOf(level);
        else
            m_depths[i] = level->depth;
    }

    // The items in child order, then by ascending tab index (equal keys keep their order).
    std::vector<SObject*> nodes;
    for (SObject* child = container->firstChild.value(); child; child = child->nextSibling.value()) {
        if (!takesPart(child, swfVersion))
            continue;
        Item item;
        item.depth = child->depth;
        item.tabIndex = child->attr().tabIndex;
        if (m_byName)
            item.name = nameOf(child);
        m_items.push_back(std::move(item));
        nodes.push_back(child);
    }
    for (size_t pass = 0; pass + 1 < m_items.size(); ++pass) {
        for (size_t i = 0; i + 1 < m_items.size() - pass; ++i) {
            if (m_items[i].tabIndex > m_items[i + 1].tabIndex) {
                std::swap(m_items[i], m_items[i + 1]);
                std::swap(nodes[i], nodes[i + 1]);
            }
        }
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        StringRep16* const piece = textOf(*player, nodes[i], swfVersion);
        if (!piece)
            return false;
        m_items[i].charCount = piece->length();
        m_charCount += piece->length();
        StringRep16* text = m_text.value();
        StringRep16::concat(text, piece);
        m_text = text;
    }
    for (SObject* node : nodes)
        node->freeTextSelection();
    return true;
}

void TextSnapshot::destroy(DisplayHost* player)
{
    if (!player->gc()->isDestroying()) {
        if (SObject* const container = resolveSprite(player)) {
            for (size_t i = 0; i < m_items.size(); ++i) {
                if (SObject* const node = staticTextAt(player, container, int32_t(i)))
                    node->freeTextSelection();
            }
        }
    }
    for (std::string& name : m_names)
        name.clear();
    m_root = nullptr;
    m_items.clear();
    m_text = nullptr;
    Gelmo::freeNow(this);
}

void TextSnapshot::clampRange(int32_t* start, int32_t* end) const
{
    if (*end < *start)
        *end = *start;
    for (int32_t* bound : {start, end}) {
        if (*bound < 0)
            *bound = 0;
        if (*bound >= m_charCount)
            *bound = m_charCount - 1;
    }
}

int32_t TextSnapshot::findText(int32_t start, const char16_t* pattern, bool caseSensitive) const
{
    StringRep16* const text = m_text.value();
    const int32_t length = text ? text->length() : 0;
    const int32_t patternLength = pattern ? stringLength16(pattern) : 0;
    if (length == 0 || patternLength == 0 || start < 0 || start >= length)
        return -1;
    const char16_t* const units = text->buffer();
    for (int32_t i = start; i + patternLength <= length; ++i) {
        const int match = caseSensitive ? compareUnits16N(units + i, pattern, patternLength)
                                        : compareUnitsNoCase16N(units + i, pattern, patternLength);
        if (match == 0)
            return i;
    }
    return -1;
}

SObject* TextSnapshot::resolveSprite(DisplayHost* player) const
{
    SObject* node = m_root.value();
    for (int32_t i = 0; i < m_levelCount && node; ++i) {
        if (m_byName) {
            node = SObject::findChildByName(player, node, m_names[i].c_str());
            continue;
        }
        SObject* child = node->firstChild.value();
        while (child && child->depth != m_depths[i])
            child = child->nextSibling.value();
        node = child;
    }
    return isSprite(node) ? node : nullptr;
}

SObject* TextSnapshot::staticTextAt(DisplayHost* player, SObject* container, int32_t item) const
{
    if (!container || item < 0 || size_t(item) >= m_items.size())
        return nullptr;
    const Item& entry = m_items[size_t(item)];
    if (m_byName)
        return SObject::findChildByName(player, container, entry.name.c_str());
    for (SObject* child = container->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->depth == entry.depth && child->characterType == kTextType)
            return child;
    }
    return nullptr;
}

StringRep16* TextSnapshot::getText(DisplayHost* player, int32_t begin, int32_t end, bool includeLineEndings) const
{
    StringRep16* out = player->emptyString();
    SObject* const container = resolveSprite(player);
    if (!container)
        return out;
    clampRange(&begin, &end);
    if (begin < 0)
        return out;
    if (!includeLineEndings)
        return StringRep16::substring(*player, m_text.value(), begin, end + 1);
    int32_t base = 0;
    bool anyPart = false;
    for (size_t i = 0; i < m_items.size(); ++i) {
        const int32_t count = m_items[i].charCount;
        if (begin < base + count && end >= base) {
            StringRep16* const part = linedText(*player, staticTextAt(player, container, int32_t(i)),
                                                std::max(begin - base, 0), std::min(end - base, count - 1));
            if (part) {
                if (anyPart)
                    StringRep16::concat(out, StringRep16::fromUTF16(*player, kNewLine, 1, 10));
                StringRep16::concat(out, part);
                anyPart = true;
            }
        }
        base += count;
    }
    return out;
}

StringRep16* TextSnapshot::getSelectedText(DisplayHost* player, bool includeLineEndings) const
{
    StringRep16* out = player->emptyString();
    SObject* const container = resolveSprite(player);
    if (!container)
        return out;
    int32_t running = 0;
    const SObject* lastChild = nullptr;
    for (size_t i = 0; i < m_items.size(); ++i) {
        SObject* const node = staticTextAt(player, container, int32_t(i));
        const int32_t count = m_items[i].charCount;
        for (int32_t j = 0; j < count; ++j, ++running) {
            if (!node || !node->textRangeSelected(j, j))
                continue;
            StringRep16* piece = nullptr;
            if (includeLineEndings) {
                if (lastChild && lastChild != node)
                    StringRep16::concat(out, StringRep16::fromUTF16(*player, kNewLine, 1, 10));
                piece = linedText(*player, node, j, j);
            } else {
                piece = StringRep16::substring(*player, m_text.value(), running, running + 1);
            }
            if (piece)
                StringRep16::concat(out, piece);
            lastChild = node;
        }
    }
    return out;
}

int32_t TextSnapshot::nearestGlyph(DisplayHost* player, double x, double y, double maxDistance) const
{
    const int32_t px = int32_t(std::floor(x * 20));
    const int32_t py = int32_t(std::floor(y * 20));
    int64_t limit = kAnyDistance;
    if (std::fabs(maxDistance) < kAnyDistancePixels) {
        const int64_t reach = int64_t(std::floor(maxDistance * 20));
        limit = reach * reach;
    }
    SObject* const container = resolveSprite(player);
    if (!container)
        return -1;
    int32_t nearest = -1;
    int64_t best = std::numeric_limits<int64_t>::max();
    int32_t base = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (SObject* const node = staticTextAt(player, container, int32_t(i))) {
            const int32_t hit = node->nearestGlyph(px, py, base, &nearest, &best);
            if (hit >= 0)
                return hit;
        }
        base += m_items[i].charCount;
    }
    return nearest >= 0 && limit >= best ? nearest : -1;
}

bool TextSnapshot::runInfo(DisplayHost* player, int32_t first, int32_t last, ScriptAtom* result) const
{
    ScriptObject* const runs = player->newArray(0);
    result->assignObject(runs);
    SObject* const container = resolveSprite(player);
    if (!container)
        return true;
    clampRange(&first, &last);
    for (size_t i = 0; i < m_items.size(); ++i) {
        const int32_t count = m_items[i].charCount;
        if (first < count && last >= 0) {
            SObject* const node = staticTextAt(player, container, int32_t(i));
            if (node && !node->runInfo(first, std::min(last, count - 1), runs))
                return false;
        }
        first -= count;
        last -= count;
    }
    return true;
}

} // namespace vello
