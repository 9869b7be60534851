// Loading a movie into a clip of the older engine: the Linux host plays a root movie with
// a moved, scaled, half transparent clip, and a load into "_root.clip" puts the loaded
// movie's root in the clip's place with the clip's depth, matrix, name and colour
// transform.
#include "GlobalsTestSupport.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "testsupport/MovieFile.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/PngEncoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <span>
#include <string>

namespace {

using namespace vello;

// The Linux host, its streams served from the test's movie files by URL.
class ServingPlayer final : public LinuxPlayer {
public:
    using LinuxPlayer::LinuxPlayer;
    std::optional<std::span<const uint8_t>> embeddedContentForUrl(const char* url) override
    {
        const auto found = files().find(url ? url : "");
        if (found == files().end())
            return std::nullopt;
        return std::span<const uint8_t>(found->second);
    }
    static std::map<std::string, swftest::Bytes>& files()
    {
        static std::map<std::string, swftest::Bytes> served;
        return served;
    }
};

class ClipLoadingTest : public test::GlobalsTest {
protected:
    ~ClipLoadingTest() override
    {
        if (m_player) {
            m_player->shutdown();
            CorePlayer::destroy(m_player);
        }
        ServingPlayer::files().clear();
    }

    ServingPlayer& makePlayer()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = [](CoreGlobals& owner, Gelmo::GC* gc) -> CorePlayer* {
            return new ServingPlayer(&owner, gc, false);
        };
        m_player = static_cast<ServingPlayer*>(globals.createPlayer(nullptr));
        return *m_player;
    }
    void deliver() { m_player->messageManager().processMessages(1e12); }

    ServingPlayer* m_player = nullptr;
};

SObject* childAtDepth(SObject* parent, int32_t depth)
{
    for (SObject* child = parent ? parent->firstChild.value() : nullptr; child; child = child->nextSibling.value()) {
        if (child->depth == depth)
            return child;
    }
    return nullptr;
}

TEST_F(ClipLoadingTest, AMovieLoadedIntoAClipKeepsItsDepthMatrixNameAndColourTransform)
{
    ServingPlayer::files()["http://a.example/root.swf"] = swftest::readFile(TARMO_CLIP_LOAD_MOVIE);
    ServingPlayer::files()["http://a.example/loaded.swf"] = swftest::readFile(TARMO_IMPORT_EXPORTER_MOVIE);
    ServingPlayer& player = makePlayer();
    ScriptPlayer* root = nullptr;
    runPlayerEntry(&player, [&] {
        SecurityHolder noRequester;
        player.movieLoading().loadRootMovie("http://a.example/root.swf", false, 0, noRequester, nullptr);
        deliver();
        root = player.m_rootMovie;
    });
    ASSERT_NE(root, nullptr);
    auto* const rootClip = static_cast<SObject*>(root->rootObject);
    SObject* const clip = childAtDepth(rootClip, 5);
    ASSERT_NE(clip, nullptr) << "the root's first frame placed the clip";
    const render::MATRIX matrix = clip->matrix;
    const render::ColorTransform colours = clip->attr().colorTransform;
    const ScriptAtom name = clip->name;
    ASSERT_NE(colours.flags, 0u) << "the clip is half transparent";
    ASSERT_NE(clip->timeline.value(), nullptr);

    ScriptPlayer* loaded = nullptr;
    runPlayerEntry(&player, [&] {
        ScriptAtom target;
        player.scriptNames().makeName(target, "_root.clip");
        SecurityHolder security = std::make_unique<UrlStreamSecurity>(player.gc(), root->securityContext, 0);
        URLStream* const stream = player.movieLoading().loadMovieIntoTarget(
            "http://a.example/loaded.swf", target, nullptr, 0, 0, nullptr, nullptr, security, false, nullptr, nullptr,
            0, 0);
        ASSERT_NE(stream, nullptr);
        deliver();
        SObject* const placed = childAtDepth(rootClip, 5);
        ASSERT_NE(placed, nullptr);
        loaded = static_cast<ScriptThread*>(placed->timeline.value())->player;
    });
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, root);
    EXPECT_EQ(loaded->url, "http://a.example/loaded.swf");
    EXPECT_TRUE(loaded->loaded) << "the stream filled the new movie";
    SObject* const placed = static_cast<SObject*>(loaded->rootObject);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->parent.value(), rootClip);
    EXPECT_EQ(placed->depth, 5);
    EXPECT_EQ(placed->character->type, CharacterType::Reserved97);
    EXPECT_EQ(placed->character->id, 0xfffd);
    EXPECT_EQ(std::memcmp(&placed->matrix, &matrix, sizeof matrix), 0) << "the matrix";
    EXPECT_EQ(std::memcmp(&placed->attr().colorTransform, &colours, sizeof colours), 0) << "the colour transform";
    EXPECT_EQ(placed->name.word(), name.word()) << "the name";
    EXPECT_EQ(childAtDepth(rootClip, 5), placed) << "one node at the depth";
}

TEST_F(ClipLoadingTest, AnImageFileLoadedIntoAClipShowsItsBitmapAtTheClipsOrigin)
{
    const swfgen::Image pixels = swfgen::makePattern("checker", 40, 30, {200, 30, 30, 255}, {30, 30, 200, 255});
    ServingPlayer::files()["http://a.example/root.swf"] = swftest::readFile(TARMO_CLIP_LOAD_MOVIE);
    ServingPlayer::files()["http://a.example/image.jpg"] = swfgen::encodeJpeg(pixels, swfgen::JpegOptions{});
    ServingPlayer::files()["http://a.example/image.png"] = swfgen::encodePng(pixels, swfgen::PngOptions{});
    ServingPlayer::files()["http://a.example/image.gif"] = swfgen::encodeGif(pixels, swfgen::GifOptions{});
    ServingPlayer& player = makePlayer();
    ScriptPlayer* root = nullptr;
    runPlayerEntry(&player, [&] {
        SecurityHolder noRequester;
        player.movieLoading().loadRootMovie("http://a.example/root.swf", false, 0, noRequester, nullptr);
        deliver();
        root = player.m_rootMovie;
    });
    ASSERT_NE(root, nullptr);
    auto* const rootClip = static_cast<SObject*>(root->rootObject);
    for (const char* url : {"http://a.example/image.jpg", "http://a.example/image.png", "http://a.example/image.gif"}) {
        ScriptPlayer* loaded = nullptr;
        runPlayerEntry(&player, [&] {
            ScriptAtom target;
            player.scriptNames().makeName(target, "_root.clip");
            SecurityHolder security = std::make_unique<UrlStreamSecurity>(player.gc(), root->securityContext, 0);
            URLStream* const stream = player.movieLoading().loadMovieIntoTarget(
                url, target, nullptr, 0, 0, nullptr, nullptr, security, false, nullptr, nullptr, 0, 0);
            ASSERT_NE(stream, nullptr) << url;
            deliver();
            SObject* const placed = childAtDepth(rootClip, 5);
            ASSERT_NE(placed, nullptr) << url;
            loaded = static_cast<ScriptThread*>(placed->timeline.value())->player;
            // The wrapper movie is all in; the next frame advance shows its frame.
            ASSERT_TRUE(loaded && loaded->loaded) << url;
            ASSERT_EQ(loaded->buildFrame(0), 0) << url;
        });
        ASSERT_NE(loaded, nullptr) << url;
        EXPECT_EQ(loaded->contentKind, std::strstr(url, "jpg")   ? ScriptPlayer::kKindJpeg
                                       : std::strstr(url, "png") ? ScriptPlayer::kKindPng
                                                                 : ScriptPlayer::kKindGif);
        EXPECT_EQ(loaded->swfVersion, 8) << "the wrapper movie of a SWF 8 root";
        SCharacter* const bitmap = loaded->findCharacter(1);
        ASSERT_NE(bitmap, nullptr) << url;
        EXPECT_EQ(bitmap->type, CharacterType::Bitmap);
        auto* const placed = static_cast<SObject*>(loaded->rootObject);
        ASSERT_NE(placed, nullptr) << url;
        SObject* const image = childAtDepth(placed, 1);
        ASSERT_NE(image, nullptr) << url << ": the image's shape at depth 1";
        ASSERT_NE(image->character, nullptr);
        EXPECT_EQ(image->character->id, 2);
        EXPECT_EQ(image->character->type, CharacterType::Shape);
        EXPECT_EQ(image->character->bounds.xmin, 0);
        EXPECT_EQ(image->character->bounds.ymin, 0);
        EXPECT_EQ(image->character->bounds.xmax, 40 * 20) << url;
        EXPECT_EQ(image->character->bounds.ymax, 30 * 20) << url;
        EXPECT_EQ(image->matrix.tx, 0);
        EXPECT_EQ(image->matrix.ty, 0);
    }
}

} // namespace
