// edit_text_fuzz: arbitrary DefineEditText bodies (from the rectangle on, as a movie keeps
// the record) through the text-field engine: construction on a node placed under a
// script-2 or script-3 clip, the variable binding, renaming, and destruction both by hand
// and by the collector. The first byte picks the movie's version and script generation;
// the record sits in a block of exactly its size so the sanitizers see any read past it.
// The same bytes are then read as a font and drawn (FontDrawingFuzz.cpp).
#include "FontDrawingFuzz_p.h"

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/host/PlayerServices.h"
#include "player/movie/CharacterLife.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/textfields/RichEdit.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/SystemAlloc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vello;

void runFields(uint8_t mode, const uint8_t* data, size_t length)
{
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CorePlayer player(&gc);
        player.services().m_editTexts = std::make_unique<EditTextTable>(15);
        player.version().setRootSwfVersion(5 + (mode & 7));

        auto* movie = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptPlayer(&player);
        movie->swfVersion = 5 + (mode & 7);
        movie->actionScript3 = (mode & 0x08) != 0;
        auto* timeline = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ScriptThread(&player);
        timeline->player = movie;
        auto* clip = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
        clip->setCharacter(nullptr);
        clip->setTimeline(timeline);
        clip->setScriptObject(ScriptObject::create(player, 0));

        std::unique_ptr<uint8_t[]> record(new uint8_t[length ? length : 1]);
        if (length)
            std::memcpy(record.get(), data, length);
        SCharacter* const character = allocCharacter(3, nullptr);
        character->type = CharacterType::EditText;
        character->movie = movie;
        SParser reader;
        reader.attach(record.get(), 0, static_cast<int32_t>(length), length);
        reader.getRect(character->bounds);
        character->data = record.get() + reader.pos();
        character->length = reader.readPastEnd() ? 0 : static_cast<int32_t>(length) - reader.pos();

        std::vector<RichEdit*> engines;
        for (int i = 0; i < 3; ++i) {
            auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
            node->setCharacter(character);
            node->parent = clip;
            engines.push_back(static_cast<RichEdit*>(node->createRichEdit()));
        }
        engines[0]->rebindVariable();
        if (mode & 0x10)
            engines[1]->setVariableName(engines[2]->variableName());
        if (mode & 0x20)
            engines[2]->setVariableName(nullptr);
        delete engines[1];
        // The others go with their nodes when the collector finds them unreferenced.
        engines.clear();
        clip->setScriptObject(nullptr);
        gc.collect();
        Gelmo::systemFree(character);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1)
        return 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    runFields(input[0], input + 1, size - 1);
    vello::fuzz::drawFontRuns(input[0], input + 1, size - 1);
    Gelmo::GCHeap::destroy();
    return 0;
}
