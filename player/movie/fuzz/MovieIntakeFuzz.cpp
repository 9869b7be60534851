// movie_intake_fuzz: arbitrary bytes, or a writer movie mutated by the fuzzer, fed to a
// movie's intake in random chunks, then every tag run to the end, then the definitions
// placed on a stage, every button driven through its transitions, every button
// definition's state records read as the simple buttons build their states, and the stage
// hit-tested, and every timeline's frame labels (the root's and each placed sprite's)
// scanned as a clip's labels are, each label within its tag, and a goto by label
// resolved on it, every glyph of every outline font loaded as the advanced text renderer
// loads it, and each placed text's settings built. The first four bytes seed the chunk
// sizes. The movie belongs to a player that makes a virtual machine on demand, so the
// script tags (blocks, symbols, limits, debugging, scenes) reach their handlers. The
// command's file check (`MovieFileCheck.h`) reads the movie's bytes first.

#include "api/display-compiled/playerglobal_module.h"
#include "api/display/MovieClipObject.h"
#include "api/display/SimpleButtonObject.h"
#include "player/display/ButtonRecords.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/PlaceRecord.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/MovieFileCheck.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayView.h"
#include "player/display/SObject.h"
#include "player/display/SubDisp.h"
#include "player/glyphs/CSMSettings.h"
#include "player/glyphs/SADFPath.h"
#include "player/host/CorePlayer.h"
#include "render/software/Canvas.h"
#include "text/glyphs/core/GlyphDistanceField.h"
#include "text/glyphs/core/SaffronContext.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Small enough that a mutated declared length cannot ask for much.
constexpr uint32_t kFuzzCap = 4u << 20;

// A player whose movies start the virtual machine with the player-global library; the
// core it made goes with it, and the libraries' cached values with the core.
struct ScriptingPlayer {
    explicit ScriptingPlayer(Gelmo::GC* gc)
        : player(gc)
    {
        ovrik::PlayerAvmCore::setPlayerGlobalBinding(&ovrik::playerglobal::bindingInfo());
        // Its collector hooks sweep the name table of dead names, as a running player's do.
        player.attachSupportHooks();
    }
    ~ScriptingPlayer()
    {
        std::unique_ptr<ovrik::AvmCore> core(player.avmCore());
        player.m_rootMovie = nullptr;
        player.attachAvmCore(nullptr);
        core.reset();
        ovrik::releaseLazyValues(ovrik::playerglobal::moduleEntry.info);
        ovrik::releaseLazyValues(ovrik::builtin::moduleEntry.info);
    }
    vello::CorePlayer player;
};

// A 64 x 64 stage canvas over its own pixels, and the provider that hands it out.
struct FuzzCanvas final : render::Canvas {
    static constexpr int32_t kSize = 64;
    FuzzCanvas()
        : Canvas(nullptr, kSize, kSize, 8, 0)
    {
        m_pixels = reinterpret_cast<uint8_t*>(pixels.data());
        m_rowBytes = kSize * 4;
    }
    bool hasPixels() const override { return true; }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kSize) * kSize);
};

struct FuzzProvider final : vello::CanvasProvider {
    render::Canvas* canvas() override { return stage; }
    render::IGPURenderInterface* renderInterface() override { return nullptr; }
    render::Canvas* stage = nullptr;
};

// A view that shows nothing: button transitions ask only that the list has one.
struct QuietView final : vello::coreplayer::DisplayView {
    void setPlayer(vello::DisplayHost*) override {}
    bool isFullScreen() const override { return false; }
    render::SRECT stageRect() const override { return {}; }
    render::SRECT unscaledStageRect() const override { return {}; }
    void updateDisplay() override {}
    void invalidateDirtyRegions() override {}
    void scaleLevelChanged() override {}
};

// Drives a button through every transition: by the pointer reports of both trackers
// (roll over, press, drag out and back, release, roll out; press, drag out, release
// outside), then each transition directly and each state shown again, so that the
// fuzzed records, condition actions and sound slots are all read.
void driveButton(vello::CorePlayer& player, vello::DisplayList& list, vello::SObject* button)
{
    struct Report {
        bool over;
        bool held;
    };
    constexpr Report kReports[] = {{true, false},  {true, true},  {false, true}, {true, true},  {true, false},
                                   {false, false}, {true, false}, {true, true},  {false, true}, {false, false}};
    for (int32_t tracker : {vello::DisplayList::kPrimaryTracker, vello::DisplayList::kSecondaryTracker}) {
        for (const Report& report : kReports)
            (void)list.trackButton(report.over ? button : nullptr, report.held, tracker);
    }
    for (int32_t transition = 0; transition < 9; ++transition) {
        list.doButtonTransition(button, transition, vello::DisplayList::kPrimaryTracker);
        list.runButtonTransition(button, transition);
    }
    for (int32_t state = 0; state <= 5; ++state)
        player.setButtonState(button, state, true);
    player.life().m_playbackAborted = false;
    player.clearActionLists();
}

// Builds the text settings of every placed text as a drawing would ask for them.
void buildTextSettings(vello::SObject* root)
{
    for (vello::SObject* node = root->firstChild.value(); node; node = node->nextSibling.value()) {
        const int32_t type = node->characterType;
        if (type != int32_t(vello::CharacterType::Text) && type != int32_t(vello::CharacterType::EditText))
            continue;
        (void)saffron::CSMSettings::usesAdvancedRendering(node);
        (void)saffron::CSMSettings::drawGridFitType(node);
        (void)node->getCSMSettings()->effectiveAntiAliasType();
    }
}

// Places the movie's definitions (at most 64) on a stage of their own, each at its cell
// of a grid, drives every button through its transitions, hit-tests the stage at a grid
// of points (the button records of fuzzed definitions are read by the hit test, every
// shape's edges built for measuring), and renders one frame of it into a 64 x 64 canvas.
void hitTestDefinitions(vello::ScriptPlayer& movie)
{
    constexpr int kMaxNodes = 64;
    constexpr int kCell = 400;
    constexpr int kGrid = 8;
    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    vello::CorePlayer player(&gc);
    player.attachSupportHooks();
    if (!player.actions())
        player.makeActionLists();
    vello::DisplayList* const list = vello::DisplayList::create(nullptr, &gc);
    list->player = &player;
    QuietView view;
    list->view = &view;
    vello::SObject* const root = list->root.value();
    int placed = 0;
    for (vello::SCharacter* chain : movie.characters) {
        for (vello::SCharacter* record = chain; record && placed < kMaxNodes; record = record->next) {
            auto* node = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) vello::SObject();
            node->setCharacter(record);
            node->depth = ++placed;
            render::matrixIdentity(&node->matrix, render::MatrixForm::kFixed);
            node->matrix.tx = kCell * (placed % kGrid);
            node->matrix.ty = kCell * (placed / kGrid);
            node->flags |= vello::kNodeVisible;
            node->parent = root;
            node->nextSibling = root->firstChild.value();
            root->firstChild = node;
            node->setSurface(list->stageSurface);
        }
    }
    for (vello::SObject* node = root->firstChild.value(); node; node = node->nextSibling.value()) {
        if (node->characterType == int32_t(vello::CharacterType::Button))
            driveButton(player, *list, node);
    }
    buildTextSettings(root);
    root->updateDevBounds(list->baseTransform, vello::kNodeChanged);
    for (int y = 0; y < kGrid; ++y) {
        for (int x = 0; x < kGrid; ++x) {
            list->resetHitCache();
            (void)list->hitTest({x * kCell + kCell / 3, y * kCell + kCell / 3}, x & 1);
        }
    }
    FuzzCanvas canvas;
    FuzzProvider provider;
    provider.stage = &canvas;
    list->setCanvasProvider(&provider);
    list->invalidateStage();
    list->updateScreen();
    list->setCanvasProvider(nullptr);
    // The nodes' colours give back their bitmaps and ramps while the player lives.
    list->dropRenderCaches();
    list->view = nullptr;
}

// Loads every glyph of every outline font as the advanced text renderer does (each code
// of the font's code table, and one it lacks), builds each outline's distance field and
// takes the font's hash; damaged fonts fail their glyphs and mark the fonts changed.
void loadGlyphOutlines(vello::ScriptPlayer& movie)
{
    constexpr uint16_t kDefineFont4 = 91;
    saffron::SaffronContext* const context = saffron::createSaffronContext(nullptr);
    for (vello::SCharacter* chain : movie.characters) {
        for (vello::SCharacter* record = chain; record; record = record->next) {
            if (record->type != vello::CharacterType::Font || record->tagCode == kDefineFont4)
                continue;
            (void)saffron::fontHash(record);
            std::vector<uint16_t> codes = saffron::glyphCodes(record);
            codes.push_back(0xFFFF);
            for (uint16_t code : codes) {
                saffron::SADFPath path(nullptr, record, code);
                if (!path.loadSwfGlyph(nullptr))
                    continue;
                saffron::freeGlyphDistanceField(context, saffron::createGlyphDistanceField(context, path.source()));
            }
        }
    }
    saffron::freeSaffronContext(context);
}

// Reads the state records of every button definition as a simple button's state building
// does, each field looked at so a read past the definition shows under the sanitizers.
void readButtonStates(vello::ScriptPlayer& movie)
{
    for (vello::SCharacter* chain : movie.characters) {
        for (vello::SCharacter* record = chain; record; record = record->next) {
            uint32_t sum = 0;
            (void)ovrik::SimpleButtonObject::forEachStateRecord(record, [&](const vello::ButtonRecordFields& state) {
                sum += state.flags + state.id + state.depth + uint32_t(state.matrix.tx) + state.blendMode;
                return true;
            });
            volatile uint32_t kept = sum;
            (void)kept;
        }
    }
}

// Walks the timeline's tags as the label scan does and answers the body length of each
// FrameLabel tag in order; every tag must lie within the timeline's own data (a sprite's
// body, or the movie's bytes).
std::vector<int32_t> frameLabelTags(vello::ScriptThread& timeline)
{
    const bool sprite = timeline.player && timeline.player != &timeline;
    const int64_t ownEnd = sprite ? int64_t(timeline.startPos) + timeline.scriptLen : timeline.scanLimit();
    std::vector<int32_t> lengths;
    const int32_t saved = timeline.pos();
    timeline.setPos(timeline.startPos);
    for (;;) {
        const int32_t code = timeline.getTag(timeline.scanLimit());
        if (code < 0)
            break;
        if (timeline.tagEnd() > ownEnd)
            __builtin_trap();
        if (code == 43)
            lengths.push_back(timeline.tagEnd() - timeline.pos());
        timeline.setPos(timeline.tagEnd());
    }
    timeline.setPos(saved);
    return lengths;
}

// A timeline's frame labels as a clip without scene data lists them, each no longer than
// its tag and the reader left where it stood, then a goto to the first label found (or to
// a name no frame carries) resolved through the clip's goto, which rebuilds the timeline
// there. A script error of the goto is caught as a script's catch would.
void scanTimelineLabels(ovrik::PlayerAvmCore* core, ovrik::PlayerToplevel* toplevel, ovrik::MovieClipObject* clip,
                        vello::ScriptThread& timeline)
{
    const std::vector<int32_t> tagLengths = frameLabelTags(timeline);
    ovrik::TryFrame attempt(core);
    try {
        const int32_t before = timeline.pos();
        ovrik::ArrayObject* labels = clip->buildFrameLabels(&timeline);
        if (timeline.pos() != before || labels->getLength() != tagLengths.size())
            __builtin_trap();
        ovrik::String* const nameKey = core->internConstantString("name");
        for (uint32_t i = 0; i < labels->getLength(); ++i) {
            const ovrik::Atom name = toplevel->getPublicProperty(labels->getUintProperty(i), nameKey);
            if (!ovrik::isString(name) || int64_t(ovrik::atomPtr<ovrik::String>(name)->length()) > tagLengths[i])
                __builtin_trap();
        }
        ovrik::Atom target = ovrik::stringAtom(core->internConstantString("no such label"));
        if (labels->getLength() > 0)
            target = toplevel->getPublicProperty(labels->getUintProperty(0), nameKey);
        clip->gotoAndStop(target, nullptr);
        attempt.leave();
    } catch (const ovrik::ScriptException&) {
        (void)attempt.restoreForCatch();
    }
}

// The clip of a node, made when the node has none.
ovrik::MovieClipObject* clipOfNode(ovrik::PlayerAvmCore* core, vello::SObject* node)
{
    if (!vello::scriptObjectOfNode(node))
        (void)core->createScriptObjectForSObject(node, false);
    return dynamic_cast<ovrik::MovieClipObject*>(vello::scriptObjectOfNode(node));
}

// The labels of every timeline: the root's, then each sprite definition's (at most 32)
// placed under the root.
void scanFrameLabels(vello::CorePlayer& player, vello::ScriptPlayer& movie)
{
    constexpr int kMaxSprites = 32;
    auto* root = static_cast<vello::SObject*>(movie.rootObject);
    if (!root || !root->timeline.value() || !movie.actionScript3)
        return;
    ovrik::PlayerToplevel* toplevel = movie.startAvm();
    auto* core = toplevel ? dynamic_cast<ovrik::PlayerAvmCore*>(toplevel->core()) : nullptr;
    if (!core)
        return;
    if (ovrik::MovieClipObject* clip = clipOfNode(core, root))
        scanTimelineLabels(core, toplevel, clip, movie);
    int placed = 0;
    for (vello::SCharacter* chain : movie.characters) {
        for (vello::SCharacter* record = chain; record && placed < kMaxSprites; record = record->next) {
            if (record->type != vello::CharacterType::Sprite)
                continue;
            vello::PlaceRecord place;
            place.character = record;
            place.depth = 0x4000 + placed++;
            vello::SObject* node = vello::DisplayList::placeObject(&player, root, place);
            auto* timeline = node ? static_cast<vello::ScriptThread*>(node->timeline.value()) : nullptr;
            if (!timeline || timeline == &movie)
                continue;
            if (ovrik::MovieClipObject* clip = clipOfNode(core, node))
                scanTimelineLabels(core, toplevel, clip, *timeline);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    uint32_t seed = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    std::vector<uint8_t> movieBytes(data + 4, data + size);
    // The command's check of a whole movie file reads the same bytes first.
    (void)vello::movieFileProblem(movieBytes);

    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    {
        auto gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        std::optional<Gelmo::GCAutoEnter> enter(gc.get());
        auto scripting = std::make_unique<ScriptingPlayer>(gc.get());
        vello::IntakeHost host;
        host.highestSwfVersion = 40;
        auto* moviePointer = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(&scripting->player);
        vello::ScriptPlayer& movie = *moviePointer;
        movie.setDisplayList(vello::DisplayList::create(nullptr, gc.get()));
        scripting->player.m_rootMovie = &movie;
        movie.host = &host;
        movie.rootMovie = true;
        movie.maxDeclaredLength = kFuzzCap;
        vello::AppUrlStream(std::move(movieBytes)).deliver(movie, [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int32_t>((seed >> 16) % 97) + 1;
        });
        while (movie.doTag() == 0) {
        }
        hitTestDefinitions(movie);
        loadGlyphOutlines(movie);
        readButtonStates(movie);
        scanFrameLabels(scripting->player, movie);
        scripting.reset();
        enter.reset();
        gc.reset();
    }
    Gelmo::GCHeap::destroy();
    return 0;
}
