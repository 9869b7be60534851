// http_status_fuzz: arbitrary header text (8-bit or 16-bit) through the HTTP response
// status dispatch of a dispatcher in a player's toplevel, as a URL stream hands over a
// response. The first byte is the mode (bit 0: 16-bit units, read in little-endian
// pairs), the next two the status; the rest is the text. A listener checks that the
// event carries one header for each line with a colon, each name the line's text before
// its first colon and each value without spaces or tabs at its ends; the sanitizers
// watch every read.
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/playerglobal_module.h"
#include "api/events/EventDispatcherObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "testsupport/SecurityContexts.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "vm/builtins/fuzz/FuzzText.h"
#include "vm/builtins/fuzz/FuzzWorld.h"

#include "vm/abc/AbcEnv.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/CodeContext.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/String.h"
#include "vm/exec/FunctionObject.h"
#include "vm/exec/LazyValueTable.h"
#include "vm/library/builtin_module.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"
#include "memory/GCRoot.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using namespace ovrik;
namespace pg = ovrik::playerglobal;

// Texts longer than this add time, not paths.
constexpr size_t kMaxUnits = 512;

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// What the listener checks against: the input's text (held by the input's frame), and
// whether it was called. The function object has no room of its own (its type's slots
// follow FunctionObject's part), so this lives beside it.
struct Expectation {
    CodeContext* context = nullptr;
    String* headers = nullptr;
    bool called = false;
};
Expectation g_expected;

// The listener: the headers of the event against the text the input spelled.
class HeaderCheck : public FunctionObject {
public:
    HeaderCheck(VTable* vtable, ScriptObject* delegate)
        : FunctionObject(vtable, delegate, nullptr)
    {
    }
    Atom call(int32_t argc, Atom* argv) override;
    CodeContext* getFunctionCodeContext() const override { return g_expected.context; }
};

bool isBlank(char16_t unit)
{
    return unit == u' ' || unit == u'\t';
}

Atom HeaderCheck::call(int32_t argc, Atom* argv)
{
    g_expected.called = true;
    String* const expected = g_expected.headers;
    require(argc == 1 && isObject(argv[1]));
    auto* toplevel = PlayerToplevel::of(this->toplevel());
    AvmCore* core = this->core();
    const Atom list = toplevel->getPublicProperty(argv[1], core->internConstantString("responseHeaders"));
    auto* headers = dynamic_cast<ArrayObject*>(isObject(list) ? atomPtr<ScriptObject>(list) : nullptr);
    require(headers);
    uint32_t index = 0;
    const int32_t length = expected->length();
    for (int32_t start = 0; start <= length;) {
        int32_t end = expected->indexOfCharCode(u'\n', start);
        end = end < 0 ? length : end;
        const int32_t colon = expected->indexOfCharCode(u':', start, end);
        if (colon >= 0) {
            require(index < headers->getLength());
            const Atom header = headers->getUintProperty(index++);
            const Atom name = toplevel->getPublicProperty(header, core->internConstantString("name"));
            const Atom value = toplevel->getPublicProperty(header, core->internConstantString("value"));
            require(isString(name) && isString(value));
            require(atomPtr<String>(name)->length() == colon - start);
            const String* text = atomPtr<String>(value);
            require(text->length() <= end - colon - 1);
            require(text->length() == 0 ||
                    (!isBlank(text->charCodeAt(0)) && !isBlank(text->charCodeAt(text->length() - 1))));
        }
        start = end + 1;
    }
    require(index == headers->getLength());
    return undefinedAtom;
}

// A player of the base class with its core and a toplevel over the player's library,
// one movie whose code registers the listener, and the dispatcher it listens to.
struct World {
    World()
    {
        Gelmo::GCHeap::create({});
        gc = std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3);
        enter = std::make_unique<Gelmo::GCAutoEnter>(gc.get());
        root = std::make_unique<Gelmo::GCRoot>(gc.get(), &held, sizeof held);
        player = std::make_unique<vello::CorePlayer>(gc.get());
        core = std::make_unique<PlayerAvmCore>(gc.get(), player.get(), true, &pg::bindingInfo());
        DomainEnv* libraryEnv = DomainEnv::create(core.get(), core->builtinDomain(), nullptr);
        AbcEnv* abcEnv =
            AbcEnv::create(core.get(), core->builtinPool(), new (gc.get()) CodeContext(libraryEnv, nullptr));
        PlayerToplevel* toplevel = static_cast<PlayerToplevel*>(core->createToplevel(abcEnv));
        held.toplevel = toplevel;
        core->preparePlayerGlobal(toplevel, libraryEnv);
        player->attachAvmCore(core.get());
        held.movie = new (gc.get(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
            vello::ScriptPlayer(player.get());
        held.context =
            vello::test::newTestContext(*player, "http://movie.example/movie.swf", 10, held.movie->getHandle());
        held.movieContext = new (gc.get()) PlayerCodeContext(libraryEnv, toplevel, held.context);
        ClassClosure* functionClass = toplevel->functionClass();
        held.check = new (gc.get(), functionClass->ivtable())
            HeaderCheck(functionClass->ivtable(), functionClass->prototypePtr());
        g_expected.context = held.movieContext;
        require(core->callInFrame(held.movieContext, [&] {
                    held.dispatcher = dynamic_cast<EventDispatcherObject*>(
                        toplevel->constructObject(toplevel->getPlayerClass(pg::cid::EventDispatcher), ""));
                    require(held.dispatcher);
                    held.dispatcher->addListener(core->internConstantString("httpResponseStatus"), held.check,
                                                 false, 0, false);
                }) == nullptr);
    }

    // The player lets go of its core first, as the player tests' fixture does.
    ~World()
    {
        player->attachAvmCore(nullptr);
        held.movie->~ScriptPlayer();
        Gelmo::GCAllocBase::free(held.movie);
        releaseLazyValues(pg::moduleEntry.info);
        releaseLazyValues(builtin::moduleEntry.info);
        core.reset();
        player.reset();
        root.reset();
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<Gelmo::GCAutoEnter> enter;
    // What the collector must keep across the inputs.
    struct Held {
        PlayerToplevel* toplevel = nullptr;
        vello::SecurityContext* context = nullptr;
        vello::ScriptPlayer* movie = nullptr;
        PlayerCodeContext* movieContext = nullptr;
        HeaderCheck* check = nullptr;
        EventDispatcherObject* dispatcher = nullptr;
    } held;
    std::unique_ptr<Gelmo::GCRoot> root;
    std::unique_ptr<vello::CorePlayer> player;
    std::unique_ptr<PlayerAvmCore> core;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& world = fuzz::persistentWorld<World>();
    if (size < 3)
        return 0;
    const bool wide = (data[0] & 1) != 0;
    const int32_t status = data[1] | (data[2] << 8);
    const size_t count = std::min(size - 3, kMaxUnits * (wide ? 2 : 1));
    String* headers = fuzzInputText(*world.core, data + 3, count, wide);
    g_expected.headers = headers;
    g_expected.called = false;
    world.held.dispatcher->callDispatchHttpStatusEvent(
        status, world.core->internConstantString("http://fuzz.invalid/"), headers);
    require(g_expected.called);
    g_expected.headers = nullptr;
    world.gc->collect();
    return 0;
}
