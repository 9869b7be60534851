// Arbitrary bytes as the chunks of a sound file fed to a Sound object's ID3 notification:
// each chunk is one byte giving its mode (a chunk, the last chunk, the last 128 bytes)
// and its length, then that many bytes. The object's "id3" is read after every chunk.
// The collection of a tag must stay inside what arrived and never grow past the size
// its header gives, which the sanitizers watch.
#include "avm1/builtins/SoundNatives.h"

#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "testsupport/SecurityContexts.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace {

using namespace vello;

constexpr int32_t kModes[] = {kSoundId3Chunk, kSoundId3LastChunk, kSoundId3Trailer};

ScriptAtom callSound(CorePlayer& player, ScriptObject* self, uint32_t index, ScriptAtom* args, int32_t argc,
                     bool construct)
{
    NativeCallInfo info;
    info.m_player = &player;
    info.m_argc = argc;
    info.m_argv = args;
    info.m_this = ScriptAtom::fromWord(uintptr_t(self) | ScriptAtom::kObject);
    info.m_index = index;
    info.m_construct = construct ? 1 : 0;
    info.m_result.setUndefined();
    soundNative(&info);
    return info.m_result;
}

void feed(CorePlayer& player, const uint8_t* data, size_t size)
{
    ScriptObject* const sound = player.newScriptObject();
    ScriptObject* const prototype = player.newScriptObject();
    ScriptAtom yes;
    yes.setBoolean(true);
    prototype->setMemberByName("id3", yes, 0);
    sound->setPrototype(ScriptAtom::fromWord(uintptr_t(prototype) | ScriptAtom::kObject), 0);
    callSound(player, sound, 17, nullptr, 0, true);
    // A load the URL filter refuses gives the sound its id.
    ScriptAtom url;
    url.setCString(player, "javascript:void(0)", 10);
    callSound(player, sound, 13, &url, 1, false);
    url.release();

    size_t at = 0;
    while (at < size) {
        const uint8_t head = data[at++];
        const int32_t mode = kModes[(head & 3) % 3];
        size_t length = size_t(head >> 2) * 8;
        if (length > size - at)
            length = size - at;
        notifySoundId3(player, sound, data + at, int32_t(length), mode);
        at += length;
        ScriptAtom id3 = callSound(player, sound, 32, nullptr, 0, false);
        id3.release();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        auto player = std::make_unique<CorePlayer>(gc.get());
        player->attachSupportHooks();
        {
            test::TestSecurityContexts contexts(*player);
            player->security().setCurrentContext(contexts.make(kSandboxRemote, 10));
            player->version().setCurrentSwfVersion(10);
            feed(*player, data, size);
            player->version().setCurrentSwfVersion(0);
            player->security().setCurrentContext(nullptr);
        }
        player.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
