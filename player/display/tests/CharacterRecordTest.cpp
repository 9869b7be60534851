// Character records: initialisation, the release by type, device fonts and their glyph
// textures.

#include "player/core/FontRuntime.h"
#include "player/core/SCharacter.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"

#include "render/gpu/GPUCache.h"

#include "memory/SystemAlloc.h"
#include "DisplayTestFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace vello {
namespace {

class CharacterRecordTest : public test::DisplayTest {
protected:
    ~CharacterRecordTest() override { characterReleaseHooks() = CharacterReleaseHooks(); }
};

TEST_F(CharacterRecordTest, InitEmptiesTheRectanglesAndKeepsTheUpperFlagBits)
{
    SCharacter* record = allocCharacter(3, nullptr);
    record->flags = 0xFF;
    record->bounds = {1, 2, 3, 4};
    record->area.words[5] = record;
    record->init(CharacterType::Sprite, 0xFFFF, 1022, nullptr);
    EXPECT_TRUE(render::rectIsEmpty(record->bounds));
    EXPECT_TRUE(render::rectIsEmpty(record->edgeBounds));
    EXPECT_EQ(record->bounds.xmax, 0x7ffffff);
    EXPECT_EQ(record->flags, 0xFC);
    EXPECT_EQ(record->tagCode, 1022);
    EXPECT_EQ(record->id, 0xFFFF);
    EXPECT_EQ(record->length, 0x7fffffff);
    EXPECT_EQ(record->area.words[5], nullptr);
    destroyCharacter(record);
}

TEST_F(CharacterRecordTest, ButtonsAndTextsOwnNothingOfTheirOwn)
{
    // Their words point into the movie's data: a release would free foreign memory,
    // which the sanitizer build reports.
    static uint8_t movieData[64];
    for (CharacterType type : {CharacterType::Button, CharacterType::Text, CharacterType::EditText,
                               CharacterType::BinaryData}) {
        SCharacter* record = allocCharacter(1, nullptr);
        record->type = type;
        for (void*& word : record->area.words)
            word = movieData;
        destroyCharacter(record);
    }
}

TEST_F(CharacterRecordTest, AShapeTakesItsGpuListsOutOfTheCache)
{
    // A shape's records stay in the movie's data; its GPU lists are its own.
    render::GPUCache cache;
    for (CharacterType type : {CharacterType::Shape, CharacterType::MorphShape}) {
        SCharacter* record = allocCharacter(1, nullptr);
        record->type = type;
        render::GPUCacheItem* item = nullptr;
        if (type == CharacterType::Shape)
            item = record->area.shape.gpuLists[1] = new render::GPUShapeList();
        else
            item = record->area.morph.gpuLists[0] = new render::GPUMorphShapeList();
        cache.add(item);
        destroyCharacter(record);
        EXPECT_EQ(cache.head, nullptr);
    }
}

TEST_F(CharacterRecordTest, AVideoCharactersFrameArraysAreFreed)
{
    SCharacter* record = allocCharacter(1, nullptr);
    record->type = CharacterType::Video;
    record->area.words[0] = Gelmo::systemAlloc(16 * sizeof(uintptr_t), Gelmo::AllocFlags::Zero);
    record->area.words[1] = Gelmo::systemAlloc(16 * sizeof(uintptr_t), Gelmo::AllocFlags::Zero);
    destroyCharacter(record);
}

std::vector<uint16_t> g_stopped;

TEST_F(CharacterRecordTest, ASoundsChannelsStopBeforeTheRecordGoes)
{
    characterReleaseHooks().stopSoundChannels = [](const SCharacter* sound) { g_stopped.push_back(sound->id); };
    g_stopped.clear();
    ScriptPlayer movie;
    movie.splayer = &player();
    SCharacter* sound = allocCharacter(42, &movie);
    sound->type = CharacterType::Sound;
    destroyCharacter(sound);
    EXPECT_EQ(g_stopped, std::vector<uint16_t>({42}));
    // Without a player there is no mixer to ask.
    SCharacter* orphan = allocCharacter(43, nullptr);
    orphan->type = CharacterType::Sound;
    destroyCharacter(orphan);
    EXPECT_EQ(g_stopped.size(), 1u);
    movie.splayer = nullptr;
}

int g_texturesDeleted = 0;

struct CountedTexture : GlyphTexture {
    ~CountedTexture() override { ++g_texturesDeleted; }
};

// Counts the faces the release destroys.
struct FaceCountingEngine : FontEngineFace {
    void destroyFace(void*) override { ++facesDestroyed; }
    int facesDestroyed = 0;
};

TEST_F(CharacterRecordTest, DeviceFontsAndTheirGlyphTextures)
{
    FaceCountingEngine engine;
    int face = 0;
    SCharacter* font = allocCharacter(9, nullptr);
    ASSERT_TRUE(font->initDeviceFont(&engine, &face));
    EXPECT_EQ(font->type, CharacterType::Font);
    EXPECT_EQ(font->tagCode, 91);
    EXPECT_EQ(font->id, 0);
    ASSERT_NE(font->fontRuntime, nullptr);
    EXPECT_EQ(font->fontRuntime->face, &face);
    EXPECT_EQ(font->fontRuntime->secondFace, &face);
    EXPECT_EQ(font->fontRuntime->engine, &engine);
    EXPECT_EQ(font->fontRuntime->kind, 4);
    EXPECT_EQ(font->fontRuntime->ownsFace, 0);
    EXPECT_EQ(font->fontRuntime->references, 1);

    g_texturesDeleted = 0;
    int glyphs[3];
    font->fontRuntime->glyphTextures = std::make_unique<std::unordered_map<const void*, std::unique_ptr<GlyphTexture>>>();
    for (int& glyph : glyphs)
        (*font->fontRuntime->glyphTextures)[&glyph] = std::make_unique<CountedTexture>();
    GlyphTexture* forgotten = (*font->fontRuntime->glyphTextures)[&glyphs[1]].get();
    font->forgetGlyphTexture(&glyphs[1]);
    EXPECT_EQ(font->fontRuntime->glyphTextures->size(), 2u);
    delete forgotten;
    EXPECT_EQ(g_texturesDeleted, 1);

    // Its release deletes the textures and, when owned, the face.
    font->fontRuntime->ownsFace = 1;
    destroyCharacter(font);
    EXPECT_EQ(g_texturesDeleted, 3);
    EXPECT_EQ(engine.facesDestroyed, 1);
}

} // namespace
} // namespace vello
