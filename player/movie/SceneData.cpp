// The scenes and frame labels of a DefineSceneAndFrameLabelData tag.

#include "player/movie/ScriptThread.h"
#include "player/movie/MovieHost.h"

#include "memory/WriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

#include <limits>

namespace vello {

namespace {

// A count is believable only when every entry could have at least one byte left.
bool countFits(SParser& parser, uint32_t count)
{
    const SParserBuffer* buffer = parser.buffer();
    const int64_t left = buffer ? buffer->readableEnd() - parser.pos() : 0;
    return static_cast<int64_t>(count) <= left;
}

bool positionValid(SParser& parser)
{
    const SParserBuffer* buffer = parser.buffer();
    if (parser.pos() < 0)
        return false;
    return !buffer || buffer->isUnbounded() || buffer->length >= parser.pos();
}

// A zero-filled array of `count` entries in the player's collector; null when its size does
// not fit 32 bits.
template <class Entry>
Entry* allocEntries(MovieHost* player, uint32_t count)
{
    const uint64_t bytes = uint64_t(count) * sizeof(Entry);
    if (bytes > std::numeric_limits<uint32_t>::max())
        return nullptr;
    return static_cast<Entry*>(player->gc()->alloc(static_cast<size_t>(bytes),
                                                   Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers));
}

// The NUL-terminated UTF-8 name at the position, interned; "" when its terminator is missing.
void readName(ovrik::String** slot, MovieHost* player, SParser& parser)
{
    const char* text = parser.getString();
    ovrik::AvmCore* core = player->avmCore();
    if (!core)
        return;
    Gelmo::GC::writeBarrierRCInfer<ovrik::String>(slot, core->internStringUTF8(text ? text : ""));
}

} // namespace

void SceneAndFrameLabelData::clear(Gelmo::GC* gc)
{
    for (uint32_t i = 0; scenes && i < sceneCount; ++i)
        Gelmo::GC::clearRC(&scenes[i].name);
    for (uint32_t i = 0; labels && i < labelCount; ++i)
        Gelmo::GC::clearRC(&labels[i].name);
    if (scenes)
        gc->free(scenes);
    if (labels)
        gc->free(labels);
    *this = SceneAndFrameLabelData();
}

void ScriptThread::parseSceneAndFrameLabelData(SceneAndFrameLabelData& record, MovieHost* player, SParser& parser,
                                               int32_t totalFrames)
{
    record.scenes = nullptr;
    record.labels = nullptr;
    const auto fail = [player] { player->raiseInvalidData(); };

    const uint32_t sceneCount = parser.getEncodedU32();
    if (!countFits(parser, sceneCount))
        return fail();
    if (sceneCount > 0) {
        record.scenes = allocEntries<SceneEntry>(player, sceneCount);
        if (!record.scenes)
            return fail();
        record.sceneCount = sceneCount;
        for (uint32_t i = 0; i < sceneCount; ++i) {
            SceneEntry& scene = record.scenes[i];
            scene.frameOffset = parser.getEncodedU32();
            readName(&scene.name, player, parser);
            if (i > 0)
                record.scenes[i - 1].frameCount = scene.frameOffset - record.scenes[i - 1].frameOffset;
            if (!positionValid(parser))
                return fail();
        }
        SceneEntry& last = record.scenes[sceneCount - 1];
        last.frameCount = static_cast<uint32_t>(totalFrames) - last.frameOffset;
    }

    const uint32_t labelCount = parser.getEncodedU32();
    if (!countFits(parser, labelCount))
        return fail();
    if (labelCount == 0)
        return;
    record.labels = allocEntries<FrameLabelEntry>(player, labelCount);
    if (!record.labels)
        return fail();
    record.labelCount = labelCount;
    for (uint32_t i = 0; i < labelCount; ++i) {
        FrameLabelEntry& label = record.labels[i];
        label.frame = parser.getEncodedU32();
        readName(&label.name, player, parser);
        if (!positionValid(parser))
            return fail();
    }
}

} // namespace vello
