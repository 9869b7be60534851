// The TextSnapshot natives (id 1067) of the native table.
#include "avm1/builtins/TextSnapshotNatives.h"

#include "avm1/builtins/GeometryValues.h"

#include "player/core/StringRep16.h"
#include "player/display/SObject.h"
#include "player/display/TextSnapshot.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptPaths.h"

#include <algorithm>
#include <string>

namespace vello {

namespace {

constexpr uint32_t kTextSnapshotFamily = 1067;

enum TextSnapshotMethod : uint32_t {
    kConstructor = 0,
    kGetCount = 1,
    kSetSelected = 2,
    kGetSelected = 3,
    kGetText = 4,
    kGetSelectedText = 5,
    kHitTestTextNearPos = 6,
    kFindText = 7,
    kSetSelectColor = 8,
    kGetTextRunInfo = 9,
};

// The collector holds the record for the object and frees it with the object: the nodes whose
// selections the record touched may already be gone when the object dies, so the object's death
// leaves them be.
void keepsRecordOnly(uintptr_t) {}

void construct(NativeCallInfo* call, CorePlayer& player, ScriptObject* self)
{
    if (!call->m_construct || call->m_argc != 1)
        return;
    const ScriptAtom argument = call->m_argv[0].unboxed();
    if (argument.kind() != ScriptAtom::kMovieClip)
        return;
    ScriptPlayer* const movie = call->m_thread ? call->m_thread->player : nullptr;
    if (!movie || !movie->securityContext)
        return;
    SObject* const clip = argument.toSObject();
    SObject* const root = timelineNode(movie);
    if (!clip || !root)
        return;
    TextSnapshot* const snapshot = TextSnapshot::create(&player, clip, false, root);
    if (!snapshot)
        return;
    self->setType(kTextSnapshotObjectType);
    self->setCollectedNativeData(snapshot);
    self->setNativeKind(kTextSnapshotObjectType, &keepsRecordOnly);
}

TextSnapshot* snapshotOf(ScriptObject* self)
{
    if (self->type() != kTextSnapshotObjectType || !self->nativeRecord())
        return nullptr;
    return reinterpret_cast<TextSnapshot*>(self->nativeRecord()->m_nativeData);
}

// Calls `each` with every static text of the snapshot that holds characters of the inclusive
// range `first` to `last`, with its own range and character count.
template <class Each>
void forEachText(CorePlayer& player, const TextSnapshot& snapshot, int32_t first, int32_t last, Each each)
{
    SObject* const container = snapshot.resolveSprite(&player);
    if (!container || first < 0)
        return;
    int32_t running = 0;
    const auto& items = snapshot.items();
    for (size_t i = 0; i < items.size(); ++i) {
        const int32_t count = items[i].charCount;
        const int32_t from = std::max(first, running);
        const int32_t to = std::min(last, running + count - 1);
        if (from <= to) {
            if (SObject* const node = snapshot.staticTextAt(&player, container, int32_t(i)))
                each(node, from - running, to - running, count);
        }
        running += count;
    }
}

void setSelected(CorePlayer& player, const TextSnapshot& snapshot, int32_t start, int32_t end, bool select)
{
    snapshot.clampRange(&start, &end);
    forEachText(player, snapshot, start, end, [select](SObject* node, int32_t from, int32_t to, int32_t count) {
        node->setTextSelectionRange(count, from, to, select);
    });
}

bool isSelected(CorePlayer& player, const TextSnapshot& snapshot, int32_t start, int32_t end)
{
    snapshot.clampRange(&start, &end);
    bool selected = false;
    forEachText(player, snapshot, start, end, [&selected](SObject* node, int32_t from, int32_t to, int32_t) {
        selected = selected || node->textRangeSelected(from, to);
    });
    return selected;
}

void setSelectColour(CorePlayer& player, const TextSnapshot& snapshot, uint32_t colour)
{
    forEachText(
            player, snapshot, 0, snapshot.charCount() - 1,
            [colour](SObject* node, int32_t, int32_t, int32_t count) { node->setTextSelectionColour(count, colour); });
}

} // namespace

void textSnapshotNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    if (call->m_this.unboxed().kind() != ScriptAtom::kObject)
        return;
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this.unboxed());
    if (!self)
        return;
    if (call->m_index == kConstructor) {
        construct(call, player, self);
        return;
    }
    TextSnapshot* const snapshot = snapshotOf(self);
    if (!snapshot)
        return;
    const int32_t argc = call->m_argc;
    const auto integer = [&](int32_t n) { return integerArgument(player, call->m_argv[n - 1]); };
    const auto number = [&](int32_t n) { return numberArgument(player, call->m_argv[n - 1]); };
    const auto flag = [&](int32_t n) { return player.scriptConversions().toBoolean(call->m_argv[n - 1]); };
    switch (call->m_index) {
    case kGetCount:
        if (argc == 0)
            call->m_result.setInt(snapshot->charCount(), player);
        break;
    case kSetSelected:
        if (argc == 3)
            setSelected(player, *snapshot, integer(1), integer(2) - 1, flag(3));
        break;
    case kGetSelected:
        if (argc == 2)
            call->m_result.setBoolean(isSelected(player, *snapshot, integer(1), integer(2) - 1));
        break;
    case kGetText:
        if (argc == 2 || argc == 3) {
            const bool lineEndings = argc == 3 && flag(3);
            call->m_result.setStringRep(snapshot->getText(&player, integer(1), integer(2) - 1, lineEndings));
        }
        break;
    case kGetSelectedText:
        if (argc == 0 || argc == 1)
            call->m_result.setStringRep(snapshot->getSelectedText(&player, argc == 1 && flag(1)));
        break;
    case kHitTestTextNearPos:
        if (argc == 2 || argc == 3)
            call->m_result.setInt(snapshot->nearestGlyph(&player, number(1), number(2), argc == 3 ? number(3) : 0),
                                  player);
        break;
    case kFindText:
        if (argc == 3) {
            StringRep16* pattern = nullptr;
            player.scriptConversions().toStringRep(pattern, call->m_argv[1]);
            if (pattern)
                call->m_result.setInt(snapshot->findText(integer(1), pattern->buffer(), flag(3)), player);
        }
        break;
    case kSetSelectColor:
        if (argc == 1)
            setSelectColour(player, *snapshot, 0xFF000000u | (uint32_t(integer(1)) & 0xFFFFFFu));
        break;
    case kGetTextRunInfo:
        if (argc == 2) {
            ScriptAtom runs;
            if (snapshot->runInfo(&player, integer(1), integer(2), &runs))
                call->m_result = runs;
            else
                call->m_result.setNull();
        }
        break;
    default:
        break;
    }
}

void installTextSnapshotNatives()
{
    NativeDispatchTable::install(kTextSnapshotFamily, &textSnapshotNatives);
}

} // namespace vello
