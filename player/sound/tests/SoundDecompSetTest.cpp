// The player's decompressor entry and its per-family cache.
#include "player/sound/SoundDecompSet.h"

#include "media/audio/PCMDecomp.h"
#include "testsupport/ProcessHeapTest.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

using SoundDecompSetTest = test::ProcessHeapTest;
using media::CPCMDecomp;
using media::CSoundDecomp;

TEST_F(SoundDecompSetTest, KeepsOneDecompressorPerFamily)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    CorePlayer player(&gc);
    SoundDecompSet set(&player);
    EXPECT_EQ(set.get(0, false), nullptr) << "nothing made without the create flag";
    CSoundDecomp* pcm = set.get(0, true);
    ASSERT_NE(dynamic_cast<CPCMDecomp*>(pcm), nullptr);
    EXPECT_EQ(set.get(48, true), pcm) << "both uncompressed codes share the PCM slot";
    EXPECT_EQ(set.get(160, true), nullptr) << "a code of no family";
    CSoundDecomp* mp3 = set.get(32, true);
    ASSERT_NE(mp3, nullptr);
    EXPECT_NE(mp3, pcm);
    CSoundDecomp* nelly = set.get(64, true);
    ASSERT_NE(nelly, nullptr);
    EXPECT_EQ(set.get(80, true), nelly) << "the Nellymoser codes share a slot";
    EXPECT_EQ(set.get(96, true), nelly);
    CSoundDecomp* speex = set.get(176, true);
    ASSERT_NE(speex, nullptr);
    EXPECT_NE(speex, nelly);
    EXPECT_TRUE(set.contains(speex));
    EXPECT_TRUE(set.contains(pcm));
    EXPECT_TRUE(set.contains(mp3));
    CorePlayer other(&gc);
    auto outside = other.createSoundDecomp(16);
    ASSERT_NE(outside, nullptr);
    EXPECT_FALSE(set.contains(outside.get()));
    EXPECT_FALSE(set.contains(nullptr));
}

} // namespace
} // namespace vello
