// sound_data_fuzz: arbitrary chunk streams into a loading sound, as a URL stream hands them
// over: the buffer's growth and swap, the leading ID3v2 tag, the MP3 format's detection,
// the buffering rule and the resumable frame count, then the completion with its tags.
// Each input is a series of chunks, a 2-byte little-endian length before each; the first
// byte chooses the SWF version the length is counted under (9 or 10). Once the format is
// known the count may only grow (before that, a leading tag that completes starts the
// count again behind it), the data's start and length stay non-negative, and the
// sanitizers watch every read.
#include "api/media/tests/MediaApiTest.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

#include <cstdlib>

namespace {

using namespace ovrik;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// The sound tests' player: both libraries, a mixer of its own whose lock the data swap
// takes, and the movie whose code reads the tags.
struct World : test::MediaApiTest {
    void TestBody() override {}
    using MediaApiTest::asMovie;
    using MediaApiTest::gc;
    using MediaApiTest::player;
    using MediaApiTest::sound;
};

// Apart from the caller, so that nothing of the input's sound stays on the stack that
// the collection after it scans.
__attribute__((noinline)) void feed(World& world, const uint8_t* data, size_t size)
{
    world.player.version().setRootSwfVersion((data[0] & 1) ? 10 : 9);
    SoundObject* const sound = world.sound();
    // As `_load` leaves it.
    sound->m_sound.m_complete = false;
    sound->m_sound.m_buffering = true;
    int32_t lastCount = 0;
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t wanted = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        const size_t count = std::min(wanted, size - at);
        sound->appendData(data + at, int32_t(count));
        at += count;
        const int32_t counted = sound->countLoadedSamples();
        if (sound->m_sound.m_format != 0) {
            require(counted >= lastCount);
            lastCount = counted;
        }
        sound->get_length();
        if (sound->m_sound.m_data)
            require(sound->m_dataStart >= 0 && sound->m_sound.m_dataLength >= 0);
    }
    sound->onLoadComplete();
    sound->get_length();
    // The tags of whatever arrived, read by the sound's own content.
    sound->m_sound.m_securityContext = sound->creatingContext();
    require(world.asMovie([&] { sound->get_id3(); }) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = fuzz::persistentWorld<World>();
    if (size < 1)
        return 0;
    feed(world, data, size);
    world.gc()->collect();
    return 0;
}
