// What the BitmapData and drawing tests share: a generated movie played headless with
// its clips, calls through the native table from the root timeline under a pushed action
// context, bitmap canvases of plain memory, and the classes the natives construct by
// name ("vello.geom.*" as in GeometryClasses.h, "vello.display.BitmapData" as the
// BitmapData constructor itself).
#pragma once

#include "avm1/builtins/BitmapDataNatives.h"
#include "avm1/builtins/ColorTransformNatives.h"
#include "avm1/builtins/FilterNatives.h"

#include "avm1/builtins/tests/GeometryClasses.h"

#include "player/bitmaps/SBitmapCore.h"
#include "player/display/ActionContext.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/tests/TimelineFixture.h"
#include "testsupport/HeapCanvas.h"
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Movie.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vello::test {

inline constexpr uint32_t kBitmapDataId = 1100;

class ClipMovieCalls : public TimelineFixture {
protected:
    explicit ClipMovieCalls(const char* description)
    {
        player().canvasMaker = [](int32_t width, int32_t height, int32_t format, uint32_t flags) -> render::Canvas* {
            return new HeapCanvas(width, height, format, flags);
        };
        installBitmapDataNatives();
        installColorTransformNatives();
        installFilterNatives();
        m_replaced = dispatcherOf(kRecordingClassId);
        NativeDispatchTable::install(kRecordingClassId, &recordingConstructor);

        movie = load(swfgen::movieFromDescription(description, {}).build());
        player().version().setRootSwfVersion(10);
        player().security().setCurrentContext(context);
        player().security().setRootSecurityContext(context);
        EXPECT_EQ(movie->buildFrame(0), 0);
        movie->display->player = &player();
        player().m_rootMovie = movie;
        root = rootOf(movie);
        for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value())
            player().clipObjectOf(child);
        player().clipObjectOf(root);
        m_code = new (gc()) ActionContext(player());
        setVersion(10);
        player().pushActionContext(m_code);
        calls.defineClasses();
        defineBitmapDataClass();
    }
    ~ClipMovieCalls() override
    {
        player().version().setCurrentSwfVersion(0);
        player().popActionContext();
        NativeDispatchTable::install(kRecordingClassId, m_replaced);
        player().security().setCurrentContext(nullptr);
        player().security().setRootSecurityContext(nullptr);
        player().m_rootMovie = nullptr;
        // The bitmaps of the objects and the drawings made die while the player they
        // charge still lives (the nodes outlive it here).
        dropDrawings(root);
        gc()->collect();
    }

    static void dropDrawings(SObject* node)
    {
        for (SObject* child = node ? node->firstChild.value() : nullptr; child; child = child->nextSibling.value())
            dropDrawings(child);
        if (node && node->graphics())
            node->setGraphicsData(nullptr);
    }

    static NativeDispatcher dispatcherOf(uint32_t id)
    {
        for (size_t i = 0; i < NativeDispatchTable::kEntryCount; ++i) {
            if (NativeDispatchTable::entry(i).id == id)
                return NativeDispatchTable::dispatcher(i);
        }
        return nullptr;
    }

    // The SWF version of the running action context.
    void setVersion(int version)
    {
        m_code->swfVersion = version;
        player().version().setCurrentSwfVersion(version);
    }

    // "vello.display.BitmapData" is ASconstructor(1100, 0), with a prototype of its own.
    void defineBitmapDataClass()
    {
        ScriptObject* const global = player().scriptGlobals().getSystemObject(true);
        const ScriptProperty* const velloSlot = global->findMemberByName("vello");
        ASSERT_NE(velloSlot, nullptr);
        ScriptObject* const display = player().newScriptObject();
        velloSlot->m_value.object()->setMemberByName("display", GeometryCalls::object(display), 0);
        ScriptAtom function;
        player().newNativeFunction(kBitmapDataId, 0, true, function);
        bitmapDataClass = function.object();
        prototype = player().newScriptObject();
        bitmapDataClass->setMemberByName("prototype", GeometryCalls::object(prototype), 0);
        display->setMemberByName("BitmapData", function, 0);
        function.release();
    }

    SObject* childNamed(const char* wanted)
    {
        const ScriptAtom key = name(wanted);
        for (SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
            if (child->name == key)
                return child;
        }
        ADD_FAILURE() << wanted;
        return nullptr;
    }
    static ScriptAtom clip(SObject* node)
    {
        ScriptAtom atom;
        atom.setMovieClip(node);
        return atom;
    }
    ScriptAtom run(uint32_t id, uint32_t index, const ScriptAtom& self, const std::vector<ScriptAtom>& args = {})
    {
        ScriptAtom function;
        player().newNativeFunction(id, index, false, function);
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        ScriptObject* const receiver = player().scriptConversions().toObject(self);
        player().scriptCalls().callMethod(receiver, root, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), false, function.object(), 0, false);
        function.release();
        return player().stack().pop();
    }

    // BitmapData: a new bitmap, a method's value, a method's value as a number.
    ScriptObject* bitmap(const std::vector<ScriptAtom>& args)
    {
        const ScriptAtom made = calls.run(kBitmapDataId, 0, player().newScriptObject(), args, true, root);
        return made.kind() == ScriptAtom::kObject ? made.object() : nullptr;
    }
    ScriptObject* bitmap(int32_t width, int32_t height, bool transparent = true, uint32_t fill = 0xffffffffu)
    {
        return bitmap({number(width), number(height), ScriptAtom::fromWord(transparent ? ScriptAtom::kTrue : ScriptAtom::kFalse),
                       number(double(fill))});
    }
    ScriptAtom method(ScriptObject* self, uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return run(kBitmapDataId, index, GeometryCalls::object(self), args);
    }
    double code(ScriptObject* self, uint32_t index, const std::vector<ScriptAtom>& args = {})
    {
        return calls.numberOf(method(self, index, args));
    }
    static SBitmapCore* store(ScriptObject* self)
    {
        return reinterpret_cast<SBitmapCore*>(self->nativeRecord()->m_nativeData);
    }
    uint32_t pixel32(ScriptObject* self, int32_t x, int32_t y)
    {
        return uint32_t(int64_t(code(self, 10, {number(x), number(y)})));
    }
    // The stored (premultiplied) word of a pixel.
    static uint32_t word(ScriptObject* self, int32_t x, int32_t y)
    {
        const SBitmapCore* const b = store(self);
        return b->m_topRow[intptr_t(y) * b->m_rowStride + x];
    }

    ScriptAtom number(double value) { return calls.number(value); }
    ScriptAtom text(const char* value) { return calls.text(value); }
    static ScriptAtom object(ScriptObject* o) { return GeometryCalls::object(o); }
    // A plain object with numeric members.
    ScriptAtom record(const std::vector<std::pair<const char*, double>>& members)
    {
        ScriptObject* const o = player().newScriptObject();
        for (const auto& [memberName, value] : members)
            o->setNumberMemberByName(memberName, value);
        return object(o);
    }
    ScriptAtom rect(double x, double y, double w, double h)
    {
        return record({{"x", x}, {"y", y}, {"width", w}, {"height", h}});
    }
    ScriptAtom point(double x, double y) { return record({{"x", x}, {"y", y}}); }

    ScriptPlayer* movie = nullptr;
    SObject* root = nullptr;
    ActionContext* m_code = nullptr;
    ScriptObject* bitmapDataClass = nullptr;
    ScriptObject* prototype = nullptr;
    GeometryCalls calls{player()};

private:
    NativeDispatcher m_replaced = nullptr;
};

} // namespace vello::test
