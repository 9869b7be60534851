// A bare player with the seams the timeline tests drive (host actions pending, the class
// lookup, the abort of pending actions), a movie loader and the display-tree dump.
#pragma once

#include "testsupport/AppUrlStream.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTreeDump.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

#include "memory/GC.h"
#include "memory/GCRoot.h"
#include "platform/Assert.h"
#include <gtest/gtest.h>
#include "testsupport/MovieFile.h"
#include "testsupport/ProcessHeapTest.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vello::test {

using swftest::Bytes;
using swftest::readFile;

// The first byte of each block queued on `list`, in order; event methods are passed over.
inline std::vector<uint8_t> firstActionBytes(const ActionList* list)
{
    std::vector<uint8_t> bytes;
    for (ActionRecord* record = list ? list->head.value() : nullptr; record; record = record->next.value()) {
        if (record->isActionBlock())
            bytes.push_back(record->actions ? record->actions[0] : 0);
    }
    return bytes;
}

class TimelinePlayer : public CorePlayer {
public:
    using CorePlayer::CorePlayer;

    bool hostActionsPending() override { return hostPending; }
    SCharacter* findClassCharacter(ScriptPlayer* movie, const char* className) override
    {
        return classLookup ? classLookup(movie, className) : nullptr;
    }
    bool abortPendingActions(int reason) override
    {
        abortSnapshots.push_back(firstActionBytes(actions()));
        return CorePlayer::abortPendingActions(reason);
    }

    bool callMethod(ScriptObject* object, ScriptPlayer* caller, const ScriptAtom& name, int32_t argc) override
    {
        if (onCallMethod)
            return onCallMethod(object, name, argc);
        return CorePlayer::callMethod(object, caller, name, argc);
    }

    bool isSpriteInButtonMode(ScriptObject* object, bool* isSprite) override
    {
        *isSprite = buttonModeSprite && buttonModeSprite(object);
        return *isSprite;
    }

    // The player has no view: with `canvasMaker` set, bitmap canvases are made by it.
    render::Canvas* createBitmapCanvas(void* view, int32_t width, int32_t height, int32_t format,
                                       uint32_t flags) override
    {
        if (canvasMaker)
            return canvasMaker(width, height, format, flags);
        return CorePlayer::createBitmapCanvas(view, width, height, format, flags);
    }

    char* getLaunchArgument() override { return launchArgument.empty() ? nullptr : launchArgument.data(); }
    bool launchArgumentCodePage() override { return launchArgumentInCodePage; }
    void freeLaunchArgument() override { launchArgument.clear(); }
    void hostTextInputRect(RichEdit* field, const render::SRECT& bounds, const render::SRECT& caret) override
    {
        textInputRects.push_back({field, bounds, caret});
    }

    bool hostPending = false;
    std::string launchArgument;
    bool launchArgumentInCodePage = false;
    std::function<SCharacter*(ScriptPlayer*, const char*)> classLookup;
    // Sees the older engine's method calls by name, the arguments on the stack.
    std::function<bool(ScriptObject*, const ScriptAtom&, int32_t)> onCallMethod;
    // The script objects taken for Sprites in button mode.
    std::function<bool(ScriptObject*)> buttonModeSprite;
    std::function<render::Canvas*(int32_t, int32_t, int32_t, uint32_t)> canvasMaker;
    // What the host's text input was handed: the field, its stage bounds, its caret.
    struct TextInputRect {
        RichEdit* field;
        render::SRECT bounds, caret;
    };
    std::vector<TextInputRect> textInputRects;
    // The third action list as each abort found it.
    std::vector<std::vector<uint8_t>> abortSnapshots;
    // The host commands passed, each "command argument", and the screen's pixel size.
    void hostCommand(const char* command, const char* argument, bool) override
    {
        hostCommands.push_back(std::string(command) + " " + (argument ? argument : ""));
    }
    void getScreenPixelSize(int32_t* width, int32_t* height) override
    {
        *width = screenWidth;
        *height = screenHeight;
    }
    std::vector<std::string> hostCommands;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};

class RecordingIntakeHost : public IntakeHost {
public:
    bool runClipEventHandlers(ScriptThread& timeline, uint32_t event) override
    {
        events.push_back(event);
        if (onClipEvent)
            onClipEvent(timeline, event);
        return false;
    }
    void handleTag(ScriptThread& timeline, int32_t code) override
    {
        if (onTag)
            onTag(timeline, code);
    }
    std::vector<uint32_t> events;
    std::function<void(ScriptThread&, int32_t)> onTag;
    std::function<void(ScriptThread&, uint32_t)> onClipEvent;
};

class TimelineFixture : public ProcessHeapTest {
protected:
    TimelineFixture()
    {
        m_gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        m_player = std::make_unique<TimelinePlayer>(m_gc.get());
        if (!m_player->actions())
            m_player->makeActionLists();
        m_keptRoot = std::make_unique<Gelmo::GCRoot>(m_gc.get(), m_kept, sizeof m_kept);
        context = keep(newTestContext(*m_player, "http://movie.example/movie.swf", 10));
    }
    ~TimelineFixture() override
    {
        m_keptRoot.reset();
        m_player.reset();
        m_gc.reset();
    }

    TimelinePlayer& player() { return *m_player; }
    Gelmo::GC* gc() { return m_gc.get(); }

    // Keeps a collected object alive for the test.
    template <class T>
    T* keep(T* object)
    {
        TARMO_ASSERT(m_keptCount < kMaxKept);
        m_kept[m_keptCount++] = object;
        return object;
    }
    // A movie of the player, fed all of `bytes`, with a display list of its own.
    ScriptPlayer* load(const Bytes& bytes)
    {
        auto* movie = keep(new (gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                               ScriptPlayer(&player()));
        movie->host = &host;
        movie->securityContext = context;
        AppUrlStream(bytes).deliver(*movie, 1 << 20);
        movie->setDisplayList(keep(DisplayList::create(nullptr, gc())));
        return movie;
    }
    ScriptPlayer* loadFile(const char* path) { return load(readFile(path)); }
    // The movie's tree from its root node, each node numbered in the order the fixture's
    // dumps first showed it: a kept node keeps its number, a new one takes the next.
    std::string tree(const ScriptPlayer* movie)
    {
        return dumpDisplayTree(static_cast<const SObject*>(movie->rootObject), [this](const SObject* node) {
            return m_numbers.emplace(node->serial, unsigned(m_numbers.size() + 1)).first->second;
        });
    }
    // Compares `text` with the golden file at `path`; TARMO_UPDATE_GOLDEN=1 writes it.
    static void expectGolden(const std::string& path, const std::string& text)
    {
        if (std::getenv("TARMO_UPDATE_GOLDEN")) {
            std::ofstream(path, std::ios::binary) << text;
            return;
        }
        const Bytes expected = readFile(path.c_str());
        EXPECT_EQ(std::string(expected.begin(), expected.end()), text) << path;
    }
    SObject* rootOf(const ScriptPlayer* movie) { return static_cast<SObject*>(movie->rootObject); }
    std::vector<uint8_t> queued() { return firstActionBytes(player().actions()); }
    ScriptAtom name(const char* text)
    {
        ScriptAtom atom;
        player().scriptNames().makeName(atom, text);
        return atom;
    }

    RecordingIntakeHost host;
    // The movies' context: remote content of SWF 10 (kept).
    SecurityContext* context = nullptr;
    std::unique_ptr<Gelmo::GC> m_gc;
    std::unique_ptr<TimelinePlayer> m_player;
    static constexpr int kMaxKept = 512;
    void* m_kept[kMaxKept] = {};
    int m_keptCount = 0;
    std::unique_ptr<Gelmo::GCRoot> m_keptRoot;
    std::map<uint32_t, unsigned> m_numbers;
};

} // namespace vello::test
