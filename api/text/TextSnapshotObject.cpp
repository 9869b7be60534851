#include "api/text/TextSnapshotObject.h"

#include "api/display/ContainerObject.h"
#include "api/display/DisplayObject.h"

#include "net/amf/ScriptVariableBridges.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/http/security/SecurityScopes.h"
#include "player/core/StringRep16.h"
#include "player/display/SObject.h"
#include "player/display/TextSnapshot.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptAtom.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/VTable.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <algorithm>

namespace ovrik {

namespace {

constexpr uint32_t kAmf0 = 0;

vello::CorePlayer& playerOf(const ScriptObject* object)
{
    return *static_cast<vello::CorePlayer*>(getCorePlayerOfObject(object));
}

// Calls `each` with every static text of the snapshot holding characters of the
// inclusive range, with its own part of the range and its character count.
template <class Each>
void forEachText(vello::CorePlayer& player, const vello::TextSnapshot& snapshot, int32_t first, int32_t last, Each each)
{
    vello::SObject* const container = snapshot.resolveSprite(&player);
    if (!container || first < 0)
        return;
    int32_t running = 0;
    const auto& items = snapshot.items();
    for (size_t i = 0; i < items.size(); ++i) {
        const int32_t count = items[i].charCount;
        const int32_t from = std::max(first, running);
        const int32_t to = std::min(last, running + count - 1);
        if (from <= to) {
            if (vello::SObject* const node = snapshot.staticTextAt(&player, container, int32_t(i)))
                if (each(node, from - running, to - running, count))
                    return;
        }
        running += count;
    }
}

} // namespace

ScriptObject* TextSnapshotClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextSnapshotObject(ivtable, prototype);
}

TextSnapshotObject::TextSnapshotObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
    static_cast<PlayerAvmCore*>(core())->checkNativeConstruction(vtable->toplevel(), vtable->traits());
}

TextSnapshotObject::~TextSnapshotObject()
{
    m_record = nullptr;
}

String* TextSnapshotObject::stringOf(void* rep)
{
    auto* const text = static_cast<vello::StringRep16*>(rep);
    return core()->newStringUTF16(text ? text->buffer() : u"", text ? text->length() : 0);
}

int32_t TextSnapshotObject::get_charCount()
{
    return record() ? record()->charCount() : 0;
}

int32_t TextSnapshotObject::findText(int32_t beginIndex, String* textToFind, bool caseSensitive)
{
    if (!textToFind)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "textToFind");
    if (!record())
        return -1;
    vello::StringRep16* const pattern = vello::StringRep16::fromString(playerOf(this), textToFind);
    return pattern ? record()->findText(beginIndex, pattern->buffer(), caseSensitive) : -1;
}

bool TextSnapshotObject::getSelected(int32_t beginIndex, int32_t endIndex)
{
    if (!record())
        return false;
    int32_t first = beginIndex;
    int32_t last = endIndex - 1;
    record()->clampRange(&first, &last);
    bool selected = false;
    forEachText(playerOf(this), *record(), first, last, [&](vello::SObject* node, int32_t from, int32_t to, int32_t) {
        selected = node->textRangeSelected(from, to);
        return selected;
    });
    return selected;
}

void TextSnapshotObject::setSelected(int32_t beginIndex, int32_t endIndex, bool select)
{
    if (!record())
        return;
    int32_t first = beginIndex;
    int32_t last = endIndex - 1;
    record()->clampRange(&first, &last);
    forEachText(playerOf(this), *record(), first, last, [&](vello::SObject* node, int32_t from, int32_t to, int32_t count) {
        node->setTextSelectionRange(count, from, to, select);
        return false;
    });
}

String* TextSnapshotObject::getSelectedText(bool includeLineEndings)
{
    return stringOf(record() ? record()->getSelectedText(&playerOf(this), includeLineEndings) : nullptr);
}

String* TextSnapshotObject::getText(int32_t beginIndex, int32_t endIndex, bool includeLineEndings)
{
    return stringOf(record() ? record()->getText(&playerOf(this), beginIndex, endIndex - 1, includeLineEndings)
                             : nullptr);
}

double TextSnapshotObject::hitTestTextNearPos(double x, double y, double maxDistance)
{
    return record() ? record()->nearestGlyph(&playerOf(this), x, y, maxDistance) : -1;
}

// The nodes keep the colour as the bytes blue, green, red and an opaque alpha.
void TextSnapshotObject::setSelectColor(uint32_t hexColor)
{
    if (!record())
        return;
    const uint32_t colour = 0xFF000000u | (hexColor & 0xFFFFFFu);
    forEachText(playerOf(this), *record(), 0, record()->charCount() - 1,
                [&](vello::SObject* node, int32_t, int32_t, int32_t count) {
                    node->setTextSelectionColour(count, colour);
                    return false;
                });
}

ScriptObject* TextSnapshotObject::getTextRunInfo(int32_t beginIndex, int32_t endIndex)
{
    if (!record())
        return nullptr;
    vello::CorePlayer& player = playerOf(this);
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    const vello::StrictModeManager strict(player, toplevel->getCurrentSecurityContext());
    vello::ScriptVariable runs;
    if (!record()->runInfo(&player, beginIndex, endIndex, &runs.m_value) || runs.m_value.tag() != vello::ScriptAtom::kObject)
        return nullptr;
    ScriptVariableParserPtr writer(player, nullptr, false);
    writer->writeValue(runs, true);
    auto* const byteArrays = static_cast<ByteArrayClass*>(toplevel->byteArrayClass());
    ByteArrayObject* const bytes = byteArrays->constructByteArray();
    bytes->set_objectEncoding(kAmf0);
    bytes->byteArray().write(writer->buffer(), uint32_t(writer->position()));
    bytes->set_position(0);
    const Atom read = bytes->readObject();
    auto* const array = isObject(read) ? dynamic_cast<ArrayObject*>(atomPtr<ScriptObject>(read)) : nullptr;
    if (!array || array->getLength() == 0)
        return nullptr;
    return array;
}

ScriptObject* containerTextSnapshot(ContainerObject* container)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(container->toplevel());
    toplevel->getCurrentSecurityContext();
    vello::SObject* const node = container->node();
    if (!node)
        return nullptr;
    // The top of the container's tree: the path to the container is kept from there.
    vello::SObject* root = node->parent.value();
    while (root && root->parent.value())
        root = root->parent.value();
    if (!root)
        return nullptr;
    vello::CorePlayer& player = playerOf(container);
    vello::TextSnapshot* const record = vello::TextSnapshot::create(&player, node, true, root);
    if (!record)
        return nullptr;
    auto* const core = static_cast<PlayerAvmCore*>(container->core());
    auto* const made = static_cast<TextSnapshotObject*>(
        core->constructNative(toplevel, toplevel->getPlayerClass(playerglobal::cid::TextSnapshot), ""));
    made->attach(record);
    return made;
}

} // namespace ovrik

namespace ovrik {

ScriptObject* ContainerObject::get_textSnapshot()
{
    if (isTextLine())
        return nullptr;
    return containerTextSnapshot(this);
}

} // namespace ovrik
