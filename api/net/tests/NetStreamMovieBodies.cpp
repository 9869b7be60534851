// The net stream movie's bodies: the document connects a NetConnection to null, plays the
// MP3 FLV fixture on a NetStream whose client it is, and once that stream's buffer is full
// plays the same file's bytes on a second stream through `appendBytes`; it traces "status" with each
// stream's codes ("file" or "bytes" first) and "duration" with the metadata's duration.
#include "api/net/tests/netstreammovie_compiled.h"

#include "api/display-compiled/playerglobal_ids.h"

#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <iterator>
#include <string>
#include <vector>

namespace ovrik::netstreammovie::compiled {

namespace {

String* name(MethodEnv* env, const char* text)
{
    return static_cast<PlayerAvmCore*>(env->core())->internConstantString(text);
}

Atom get(MethodEnv* env, Atom object, const char* property)
{
    return static_cast<PlayerToplevel*>(env->toplevel())->getPublicProperty(object, name(env, property));
}

void set(MethodEnv* env, Atom object, const char* property, Atom value)
{
    static_cast<PlayerToplevel*>(env->toplevel())->setPublicProperty(atomPtr<ScriptObject>(object),
                                                                      name(env, property), value);
}

std::string text(MethodEnv* env, Atom value)
{
    Utf8StringHolder holder(env->core()->atomToString(value));
    return holder.c_str() ? holder.c_str() : "";
}

void trace(MethodEnv* env, const std::string& line)
{
    auto* const core = static_cast<PlayerAvmCore*>(env->core());
    core->traceLine(core->newStringUTF8(line.c_str()));
}

// A new NetStream on the document's connection, with the document as its client and
// status listener.
Atom newStream(MethodEnv* env, ScriptObject* self)
{
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom stream = toplevel
                            ->constructObject(toplevel->getPlayerClass(playerglobal::cid::NetStream), "a",
                                              get(env, self->atom(), "connection"))
                            ->atom();
    set(env, stream, "client", self->atom());
    toplevel->callPublicMethod(stream, name(env, "addEventListener"), "sa", "netStatus",
                               get(env, self->atom(), "onStatus"));
    return stream;
}

} // namespace

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom connection =
        toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::NetConnection), "")->atom();
    set(env, self->atom(), "connection", connection);
    toplevel->callPublicMethod(connection, name(env, "connect"), "a", nullObjectAtom);
    const Atom stream = newStream(env, self);
    set(env, self->atom(), "stream", stream);
    const std::string url = std::string("file://") + TARMO_NETSTREAM_MOVIE_FLV;
    toplevel->callPublicMethod(stream, name(env, "play"), "s", url.c_str());
    toplevel->callPublicMethod(self->atom(), name(env, "addEventListener"), "sa", "enterFrame",
                               get(env, self->atom(), "onFrame"));
    return undefinedAtom;
}

// The movie's frames pass in virtual time; each gives the file's loader thread a moment
// of real time.
Atom Document_onFrame(ScriptObject* self, ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return undefinedAtom;
}

Atom Document_onStatus(ScriptObject* self, ScriptObject* event, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    const Atom target = get(env, event->atom(), "target");
    const bool bytes = target == get(env, self->atom(), "appended");
    const std::string code = text(env, get(env, get(env, event->atom(), "info"), "code"));
    trace(env, std::string("status ") + (bytes ? "bytes " : "file ") + code);
    if (bytes || code != "NetStream.Buffer.Full" || !isNull(get(env, self->atom(), "appended")))
        return undefinedAtom;
    const Atom appended = newStream(env, self);
    set(env, self->atom(), "appended", appended);
    toplevel->callPublicMethod(appended, name(env, "play"), "a", nullObjectAtom);
    toplevel->callPublicMethod(appended, name(env, "appendBytesAction"), "s", "resetBegin");
    std::ifstream in(TARMO_NETSTREAM_MOVIE_FLV, std::ios::binary);
    const std::vector<char> file{std::istreambuf_iterator<char>(in), {}};
    auto* const data = static_cast<ByteArrayObject*>(toplevel->constructObject(toplevel->byteArrayClass(), ""));
    data->byteArray().write(file.data(), uint32_t(file.size()));
    toplevel->callPublicMethod(appended, name(env, "appendBytes"), "a", data->atom());
    return undefinedAtom;
}

Atom Document_onMetaData(ScriptObject* self, Atom info, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    trace(env, "duration " + text(env, get(env, info, "duration")));
    return undefinedAtom;
}

} // namespace ovrik::netstreammovie::compiled
