// static_text_fuzz: the input as a font's body and a DefineText or DefineText2 body in a
// movie of their own (the text placed in a sprite on the root), read by the movie intake;
// the text's glyph walk through its three callbacks, its characters read back over
// several ranges with and without line breaks, its measuring drawing with a selection,
// and a text snapshot of the sprite with its range services.
//
// Input: a mode byte, the font body's length (16 bits, little-endian), the font body
// (after its id), then the text body (after its id). Mode bits 0-1: DefineFont (the
// body read as its DefineFontInfo2), DefineFont2, DefineFont3 or DefineFont4; bit 2:
// DefineText2; bits 3-5: the SWF version 6 + n; bit 6: glyphs selected; bit 7: the
// snapshot by depths instead of names.
#include "player/core/SCharacter.h"
#include "player/core/StringRep16.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/TextSnapshot.h"
#include "player/display/TransformBlock.h"
#include "player/host/CorePlayer.h"
#include "testsupport/AppUrlStream.h"
#include "testsupport/SecurityContexts.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptStandIns.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr uint16_t kFontCodes[4] = {10, 48, 75, 91};
constexpr uint16_t kDefineFontInfo2 = 62;
constexpr uint16_t kDefineText = 11;
constexpr uint16_t kDefineText2 = 33;
constexpr uint16_t kDefineSprite = 39;
constexpr uint16_t kPlaceObject2 = 26;
constexpr uint16_t kShowFrame = 1;

void put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A tag with a long header: `id` (when not 0) and then `body`.
void tag(std::vector<uint8_t>& out, uint16_t code, uint16_t id, const uint8_t* body, size_t length)
{
    put16(out, uint32_t(code) << 6 | 0x3f);
    const auto total = uint32_t(length + (id ? 2 : 0));
    put16(out, total & 0xffff);
    put16(out, total >> 16);
    if (id)
        put16(out, id);
    out.insert(out.end(), body, body + length);
}

// PlaceObject2 of character `id` at depth 1.
std::vector<uint8_t> placement(uint16_t id)
{
    std::vector<uint8_t> body = {0x02};
    put16(body, 1);
    put16(body, id);
    return body;
}

// Font 1, text 2 placed in sprite 3, which is placed on the root.
std::vector<uint8_t> movieOf(uint8_t mode, uint8_t version, const uint8_t* font, size_t fontLength,
                             const uint8_t* text, size_t textLength)
{
    std::vector<uint8_t> swf = {'F', 'W', 'S', version, 0, 0, 0, 0, 0};
    put16(swf, 12 << 8);
    put16(swf, 1);
    const int kind = mode & 3;
    if (kind == 0) {
        // A font of no glyphs, whose code table comes with its information record.
        tag(swf, kFontCodes[0], 1, nullptr, 0);
        tag(swf, kDefineFontInfo2, 1, font, fontLength);
    } else {
        tag(swf, kFontCodes[kind], 1, font, fontLength);
    }
    tag(swf, (mode & 4) ? kDefineText2 : kDefineText, 2, text, textLength);
    std::vector<uint8_t> sprite;
    put16(sprite, 1);
    const std::vector<uint8_t> placeText = placement(2);
    tag(sprite, kPlaceObject2, 0, placeText.data(), placeText.size());
    tag(sprite, kShowFrame, 0, nullptr, 0);
    put16(sprite, 0);
    tag(swf, kDefineSprite, 3, sprite.data(), sprite.size());
    const std::vector<uint8_t> placeSprite = placement(3);
    tag(swf, kPlaceObject2, 0, placeSprite.data(), placeSprite.size());
    tag(swf, kShowFrame, 0, nullptr, 0);
    put16(swf, 0);
    const auto total = uint32_t(swf.size());
    for (int i = 0; i < 4; ++i)
        swf[size_t(4 + i)] = uint8_t(total >> (8 * i));
    return swf;
}

void readBack(vello::SObject* text, int32_t first, int32_t last, const char16_t* lineBreak)
{
    char16_t* units = nullptr;
    bool hasLineBreaks = false;
    if (text->staticTextContent(first, last, lineBreak, &units, &hasLineBreaks))
        Gelmo::systemFree(units);
}

void exerciseText(vello::CorePlayer& player, vello::SObject* text, uint8_t mode)
{
    if (mode & 0x40) {
        text->setTextSelectionRange(64, 1, 40, true);
        text->setTextSelectionRange(64, 3, 5, false);
    }
    render::MATRIX identity;
    render::SRECT bounds;
    render::rectSetEmpty(&bounds);
    text->addSelectedGlyphBounds(identity, &bounds);
    int32_t nearest = -1;
    int64_t best = INT64_MAX;
    text->nearestGlyph(100, -200, 0, &nearest, &best);
    text->runInfo(0, 0x7fffffff, player.newArray(0));
    readBack(text, 0, 0x7fffffff, u"\n");
    readBack(text, 0, 0x7fffffff, nullptr);
    readBack(text, 2, 5, u"\r\n");
    readBack(text, 7, 1, u"\n");
    readBack(text, 1000, 2000, nullptr);

    vello::ScopedTransformBlock state;
    vello::TransformBlock::setIdentity(&state.block(), render::matrixFormFor(player.useSwf8Features()));
    text->buildEdges(state.block(), nullptr, true, false);
    text->releaseRenderCache();
}

void exerciseSnapshot(vello::CorePlayer& player, vello::SObject* sprite, vello::SObject* root, uint8_t mode)
{
    vello::TextSnapshot* const shot = vello::TextSnapshot::create(&player, sprite, !(mode & 0x80), root);
    if (!shot)
        return;
    int32_t start = 3;
    int32_t end = 1;
    shot->clampRange(&start, &end);
    shot->findText(0, u"ab", false);
    shot->getText(&player, 0, 0x7fffffff, true);
    shot->getText(&player, 1, 3, false);
    shot->getSelectedText(&player, true);
    shot->nearestGlyph(&player, 5, -10, 32767);
    vello::ScriptAtom runs;
    shot->runInfo(&player, 2, 1, &runs);
    runs.release();
    shot->destroy(&player);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t mode = data[0];
    const size_t fontLength = std::min<size_t>(size_t(data[1] | data[2] << 8), size - 3);
    const uint8_t* const font = data + 3;
    const uint8_t* const text = font + fontLength;
    const size_t textLength = size - 3 - fontLength;
    const auto version = uint8_t(6 + ((mode >> 3) & 7));

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        auto player = std::make_unique<vello::CorePlayer>(gc.get());
        player->version().setRootSwfVersion(version);
        vello::IntakeHost host;
        vello::test::TestSecurityContexts contexts(*player);
        auto* movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        movie->setDisplayList(vello::DisplayList::create(nullptr, gc.get()));
        movie->host = &host;
        movie->securityContext = contexts.make(vello::kSandboxRemote, version);
        vello::AppUrlStream(movieOf(mode, version, font, fontLength, text, textLength)).deliver(*movie, 1 << 20);
        movie->buildFrame(0);
        auto* const root = static_cast<vello::SObject*>(movie->rootObject);
        vello::SObject* const sprite = root ? root->firstChild.value() : nullptr;
        vello::SObject* const placed = sprite ? sprite->firstChild.value() : nullptr;
        if (placed && placed->characterType == int32_t(vello::CharacterType::Text)) {
            exerciseText(*player, placed, mode);
            exerciseSnapshot(*player, sprite, root, mode);
        }
        player.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
