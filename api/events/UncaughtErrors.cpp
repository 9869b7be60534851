// Errors nobody handled get a last chance before the player prints them: an error event
// dispatched without listeners, or an exception out of a listener or other script code,
// is wrapped in an UncaughtErrorEvent and sent through the uncaught-error dispatchers of
// the movie it arose in and of the movies that loaded it. A listener that prevents the
// event's default action keeps the player silent.
#include "api/events/EventDispatcherObject.h"

#include "api/events/EventObject.h"
#include "api/events/ListenerTables.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "net/http/security/SecurityContext.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"

#include <utility>
#include <vector>

namespace ovrik {

namespace {

bool isPlayerClass(const ScriptObject* object, uint32_t cid)
{
    PlayerToplevel* toplevel = object ? PlayerToplevel::of(object) : nullptr;
    return toplevel && toplevel->isInstanceOfPlayerClass(object->atom(), cid);
}

String* stringOf(Atom value)
{
    return isString(value) ? atomPtr<String>(value) : nullptr;
}

bool equalsText(String* text, const char* expected)
{
    return text && text->equalsLatin1(expected);
}

// The movie of the running code, or null when no code of a movie runs.
vello::ScriptPlayer* currentMovieOrNull(PlayerAvmCore* core, PlayerToplevel* toplevel)
{
    vello::ScriptPlayer* movie = nullptr;
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::CatchesAll);
    try {
        movie = toplevel->getCurrentScriptPlayer();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return nullptr;
    }
    frame.leave();
    return movie;
}

EventDispatcherObject* dispatcherOfNode(const vello::SObject* node)
{
    return EventDispatcherObject::ofDisplayNode(node);
}

// Whether `object`'s movie may reach the erring code's.
bool reaches(const EventDispatcherObject* object, const vello::SecurityContext* erring)
{
    const vello::SecurityContext* own = object->getSecurityContext();
    return own == erring || (own && own->canAccessOld(erring));
}

// Builds the uncaught-error event around `error` with `signature` ("Sbba" or "Sbbo"),
// sends it and answers whether the error should still be printed.
bool offerUncaughtError(PlayerAvmCore* core, PlayerToplevel* toplevel, vello::SecurityContext* context,
                        vello::ScriptPlayer* movie, const char* signature, Atom error)
{
    ClassClosure* cls = toplevel->getPlayerClass(playerglobal::cid::UncaughtErrorEvent);
    EventObject* event = nullptr;
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::CatchesAll);
    try {
        String* type = core->playerString(kUncaughtErrorString);
        if (signature[3] == 'o')
            event = dynamic_cast<EventObject*>(toplevel->constructObject(
                cls, signature, type, 1, 1, isObject(error) ? atomPtr<ScriptObject>(error) : nullptr));
        else
            event = dynamic_cast<EventObject*>(toplevel->constructObject(cls, signature, type, 1, 1, error));
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return true;
    }
    frame.leave();
    if (!event)
        return true;
    dispatchUncaughtError(core, context, event, movie);
    const bool print = event->m_defaultPrevented == 0;
    EventDispatcherObject::releaseIfUnreferenced(event);
    return print;
}

} // namespace

// ---- Reports

bool EventDispatcherObject::reportUnhandledErrorEvent(EventObject* errorEvent)
{
    PlayerAvmCore* core = playerCore();
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (!core || !toplevel || !core->hasUncaughtErrorListeners() || !errorEvent)
        return true;
    vello::SecurityContext* context = getSecurityContext();
    vello::ScriptPlayer* movie = getScriptPlayer();
    if (!movie)
        movie = currentMovieOrNull(core, toplevel);
    return offerUncaughtError(core, toplevel, context, movie, "Sbbo", errorEvent->atom());
}

bool PlayerAvmCore::reportUncaughtError(Toplevel* toplevel, vello::SecurityContext* securityContext, Atom error,
                                        vello::ScriptPlayer* movie)
{
    auto* playerToplevel = dynamic_cast<PlayerToplevel*>(toplevel);
    if (!playerToplevel || !hasUncaughtErrorListeners() || !securityContext)
        return true;
    return offerUncaughtError(this, playerToplevel, securityContext, movie, "Sbba", error ? error : nullObjectAtom);
}

void PlayerAvmCore::handleUncaughtExceptionFromDispatcher(ExceptionRecord* exception, ScriptObject* dispatcher)
{
    // The movie is the one whose code made the dispatcher.
    Toplevel* toplevel = dispatcher ? dispatcher->vtable()->toplevel() : nullptr;
    auto* events = dynamic_cast<EventDispatcherObject*>(dispatcher);
    vello::SecurityContext* context = events ? events->getSecurityContext() : nullptr;
    reportUncaughtException(exception, context, toplevel, events ? events->getScriptPlayer() : nullptr);
}

void EventDispatcherObject::reportUnhandledEvent(EventObject* event)
{
    PlayerAvmCore* core = playerCore();
    PlayerToplevel* toplevel = PlayerToplevel::of(this);
    if (!core || !toplevel || !event)
        return;
    const auto property = [&](ScriptObject* object, size_t name) {
        return toplevel->getPublicProperty(object->atom(), core->playerString(name));
    };
    String* message = nullptr;
    const auto append = [&](String* text) { message = core->concatStrings(message, text); };
    if (isPlayerClass(event, playerglobal::cid::ErrorEvent)) {
        String* text = stringOf(toplevel->getPublicProperty(event->atom(), core->internConstantString("text")));
        if (!text)
            return;
        message = core->formatErrorMessage(errors::kUnhandledEvent, event->typeString());
        append(core->newStringLatin1(" text="));
        append(text);
    } else if (isPlayerClass(event, playerglobal::cid::StatusEvent)) {
        if (!equalsText(stringOf(property(event, kLevelString)), "error"))
            return;
        message = core->formatErrorMessage(errors::kUnhandledEvent, core->newStringLatin1("StatusEvent"));
        append(core->newStringLatin1(" level=error, code="));
        if (String* code = stringOf(property(event, kCodeString)))
            append(code);
    } else if (isPlayerClass(event, playerglobal::cid::NetStatusEvent)) {
        const Atom info = toplevel->getPublicProperty(event->atom(), core->internConstantString("info"));
        if (!isObject(info) || !equalsText(stringOf(property(atomPtr<ScriptObject>(info), kLevelString)), "error"))
            return;
        message = core->formatErrorMessage(errors::kUnhandledEvent, core->newStringLatin1("NetStatusEvent"));
        append(core->newStringLatin1(" level=error, code="));
        if (String* code = stringOf(property(atomPtr<ScriptObject>(info), kCodeString)))
            append(code);
    } else {
        return;
    }
    message = withCreationStack(this, message);
    if (reportUnhandledErrorEvent(event))
        core->traceLine(message);
}

String* withCreationStack(EventDispatcherObject* dispatcher, String* message)
{
    StackTrace* stack = dispatcher->creationStack();
    if (!stack || !message)
        return message;
    AvmCore* core = dispatcher->core();
    return core->concatStrings(core->concatStrings(message, core->newStringLatin1("\n")), stack->format(core));
}

// ---- The uncaught-error event's path

void dispatchUncaughtError(PlayerAvmCore* core, vello::SecurityContext* context, EventObject* event,
                           vello::ScriptPlayer* movie)
{
    if (!event || !context)
        return;
    // One (LoaderInfo, Loader) pair per level, from the erring movie outward; the first
    // level's LoaderInfo is the target and stays out of its pair.
    std::vector<std::pair<EventDispatcherObject*, EventDispatcherObject*>> chain;
    EventDispatcherObject* root = movie ? dispatcherOfNode(movie->rootObject) : nullptr;
    EventDispatcherObject* targetInfo = root ? root->movieLoaderInfo() : nullptr;
    EventDispatcherObject* info = targetInfo;
    for (bool first = true; root && info; first = false) {
        EventDispatcherObject* loader = info->loaderOfInfo();
        EventDispatcherObject* keptLoader = loader && reaches(loader, context) ? loader : nullptr;
        EventDispatcherObject* keptInfo = !first && reaches(root, context) ? info : nullptr;
        chain.emplace_back(keptInfo, keptLoader);
        vello::SObject* above = loader ? loader->displayNode() : nullptr;
        if (!above)
            break;
        vello::SObject* movieRoot = above->parent.value();
        while (movieRoot && !movieRoot->isMovieRoot())
            movieRoot = movieRoot->parent.value();
        root = dispatcherOfNode(movieRoot);
        info = root ? root->movieLoaderInfo() : nullptr;
    }

    const auto deliver = [&](EventDispatcherObject* object) {
        if (!object)
            return false;
        event->setCurrentTarget(object);
        if (EventDispatcherObject* errors = object->uncaughtErrorDispatcher())
            invokeUncaughtErrorListeners(errors, event, core);
        return event->m_stopImmediatePropagation != 0;
    };
    // A pair's two objects; true when the walk ends there.
    const auto visit = [&](const std::pair<EventDispatcherObject*, EventDispatcherObject*>& pair) {
        if (deliver(pair.first) || deliver(pair.second))
            return true;
        return event->m_stopPropagation != 0;
    };
    event->setTarget(targetInfo);
    event->m_eventPhase = EventObject::kCapturingPhase;
    for (size_t i = chain.size(); i-- > 0;) {
        if (visit(chain[i]))
            return;
    }
    event->m_eventPhase = EventObject::kAtTarget;
    event->setCurrentTarget(targetInfo);
    if (targetInfo) {
        if (EventDispatcherObject* errors = targetInfo->uncaughtErrorDispatcher())
            invokeUncaughtErrorListeners(errors, event, core);
    }
    if (event->m_stopPropagation || event->m_stopImmediatePropagation)
        return;
    event->m_eventPhase = EventObject::kBubblingPhase;
    for (const auto& pair : chain) {
        if (visit(pair))
            return;
    }
}

void invokeUncaughtErrorListeners(EventDispatcherObject* object, EventObject* event, PlayerAvmCore* core)
{
    (void)core;
    object->callListeners(event, false, false);
}

// ---- Marks on events

void EventDispatcherObject::setBooleanIfDefined(ScriptObject* object, String* name, bool value)
{
    auto* toplevel = object ? dynamic_cast<PlayerToplevel*>(object->toplevel()) : nullptr;
    if (!toplevel)
        return;
    AvmCore* core = object->core();
    Atom current = undefinedAtom;
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::CatchesAll);
    try {
        current = toplevel->getPublicProperty(object->atom(), name);
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return;
    }
    frame.leave();
    if (current != undefinedAtom)
        toplevel->setPublicProperty(object, name, booleanAtom(value));
}

} // namespace ovrik
