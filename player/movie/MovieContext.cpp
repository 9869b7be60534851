// The movie as the unit of script context: the SWF version in force and its scratch
// array.

#include "player/bitmaps/JpegDecoder.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/MovieHost.h"
#include "vm/core/CompatibilityFlags.h"

#include "memory/SystemAlloc.h"
#include "memory/WriteBarrier.h"

#include <algorithm>

namespace vello {

int32_t ScriptPlayer::getSwfVersion() const
{
    if (swfVersion != 0)
        return swfVersion;
    const auto* root = static_cast<const SObject*>(rootObject);
    if (const SObject* parent = root ? root->parent.value() : nullptr) {
        const int32_t parentVersion = parent->swfVersion();
        return parentVersion > 5 ? parentVersion : 0;
    }
    return 10;
}

void* ScriptPlayer::scratchArray(int32_t n)
{
    static constexpr int32_t kMinimumEntries = 64;
    static constexpr size_t kEntryBytes = 8;
    const int32_t wanted = std::max(n, kMinimumEntries);
    if (scratchCapacity < wanted) {
        Gelmo::systemFree(scratchBlock);
        scratchBlock = Gelmo::systemAlloc(size_t(wanted) * kEntryBytes);
        scratchCapacity = wanted;
    }
    return scratchBlock;
}

ovrik::CompatibilityFlags* ScriptPlayer::makeCompatibilityFlags()
{
    if (splayer) {
        const int32_t version = swfVersion != 0 ? swfVersion : getSwfVersion();
        Gelmo::GC::writeBarrierInfer(&compatibilityRecord,
                                     ovrik::CompatibilityFlags::create(splayer->gc(), ovrik::CompatibilityFlags::levelOfSwfVersion(uint32_t(version))));
    }
    return compatibilityRecord;
}

void ScriptPlayer::resetContent()
{
    removeRootFromDisplay();
    // A script-3 movie's classes still name its definitions.
    if (!actionScript3)
        destroyCharacters();
    inflater.reset();
    exports.removeAll();
    forgetImportSources();
    fonts.removeAll();
    font4Fonts.removeAll();
    setPos(startPos);
    curFrame = -1;
    frameLabel = nullptr;
    flags &= uint16_t(~kEndReached);
    destroyJpegDecoder(jpegTables);
    jpegTables = nullptr;
    resetTextSettings();
}

} // namespace vello
