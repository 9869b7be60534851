// How the player calls into scripts: the method frame of a player call, the reports of
// exceptions no script caught, the player's numbered errors with their formatted texts,
// and the objects the player constructs itself.
#include "player/script3/PlayerAvmCore.h"

#include "player/script3/PlayerToplevel.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/PrintWriter.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/StackTrace.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include "platform/Utf8.h"

#include <cstdarg>
#include <string>

namespace ovrik {

PlayerAvmCore::CodeContextFrame::CodeContextFrame(PlayerAvmCore* core, CodeContext* codeContext)
    : m_core(core)
{
    m_frame.enter(core, codeContext, core->defaultXmlNamespace());
}

namespace {

// Whether `value` is an object of the type `type` or of a type below it.
bool isInstanceOf(Atom value, Traits* type)
{
    return type && isObject(value) && atomPtr<ScriptObject>(value)->traits()->isSubtypeOf(type);
}

// The toplevel an object was made in; null for other values.
Toplevel* toplevelOf(Atom value)
{
    return isObject(value) ? atomPtr<ScriptObject>(value)->vtable()->toplevel() : nullptr;
}

// Decrements the report depth on every way out.
class DepthScope {
public:
    explicit DepthScope(int32_t& depth)
        : m_depth(depth)
    {
        ++m_depth;
    }
    ~DepthScope() { --m_depth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    int32_t& m_depth;
};

} // namespace

void PlayerAvmCore::reportUncaughtException(ExceptionRecord* exception, vello::SecurityContext* securityContext,
                                            Toplevel* toplevel, vello::ScriptPlayer* movie)
{
    if (m_uncaughtReportDepth > 0 || !exception)
        return;
    DepthScope depth(m_uncaughtReportDepth);
    const Atom value = exception->atom();

    // A termination the watchdog forced is not reported.
    if (m_scriptTerminated && isObject(value)) {
        auto* own = dynamic_cast<PlayerToplevel*>(toplevelOf(value));
        if (own && isInstanceOf(value, own->getPlayerClassTraits(playerglobal::cid::ScriptTimeoutError)))
            return;
    }
    if (toplevel && securityContext && m_uncaughtErrorListeners >= 1
        && !reportUncaughtError(toplevel, securityContext, value, movie))
        return;
    if (Toplevel* own = toplevelOf(value)) {
        ClassClosure* verifyError = own->verifyErrorClass();
        if (verifyError && isInstanceOf(value, verifyError->ivtable()->traits()))
            m_verifyErrorReported = true;
    }

    // The value's text and, with a debugger, the stack trace; a throw on the way ends
    // the report.
    std::string text;
    TryFrame frame(this);
    frame.setCatchKind(CatchKind::CatchesAll);
    try {
        String* valueText = atomToString(value);
        Utf8StringHolder valueUtf8(valueText);
        text = valueUtf8.c_str() ? valueUtf8.c_str() : "(null)";
        text += '\n';
        if (debugger() && exception->stackTrace()) {
            String* traceText = exception->stackTrace()->format(this);
            Utf8StringHolder traceUtf8(traceText);
            text += traceUtf8.c_str() ? traceUtf8.c_str() : "(null)";
            text += '\n';
        }
        // The debugger was shown this exception already.
        if (!debugger() || !exception->hasFlag(kExceptionReported))
            console().writeBytes(text.data(), text.size());
    } catch (const ScriptException&) {
        frame.restoreForCatch();
        return;
    }
    frame.leave();
    if (debugger())
        writeHostText(text.c_str());
}

void PlayerAvmCore::handleUncaughtException(ExceptionRecord* exception, vello::SecurityContext* securityContext,
                                            Toplevel* toplevel)
{
    vello::ScriptPlayer* movie = securityContext ? securityContext->getScriptPlayer() : nullptr;
    reportUncaughtException(exception, securityContext, toplevel, movie);
}

// --- Numbered player errors ---

String* PlayerAvmCore::formatErrorMessage(int32_t id, String* a1, String* a2, String* a3, String* a4, String* a5,
                                          String* a6)
{
    String* message = getErrorMessage(id);
    if (!message)
        return strings().emptyString();
    if (!debugger())
        return message;
    String* const args[kErrorArgumentCount] = {a1, a2, a3, a4, a5, a6};
    return fillErrorTemplate(message, args);
}

String* PlayerAvmCore::fillErrorTemplate(String* text, String* const (&args)[kErrorArgumentCount])
{
    Utf16StringHolder holder(text);
    const std::u16string_view units(holder.units(), size_t(holder.length()));
    std::string out;
    for (size_t at = 0; at < units.size();) {
        const char16_t unit = units[at];
        if (unit == u'%' && at + 1 < units.size()) {
            // The character after "%" picks an argument; any other picks nothing.
            const char16_t which = units[at + 1];
            at += 2;
            if (which >= u'1' && which <= u'6' && args[which - u'1']) {
                Utf8StringHolder arg(args[which - u'1']);
                out.append(arg.c_str(), size_t(arg.length()));
            }
            continue;
        }
        if (unit == 0) {
            ++at;
            continue;
        }
        // Other characters as UTF-8, surrogate pairs joined.
        platform::appendUtf8(out, platform::readUtf16CodePoint(units, at, platform::UnpairedSurrogates::kept()));
    }
    return newStringUTF8(out.data(), int32_t(out.size()));
}

void PlayerAvmCore::throwPlayerError(ClassClosure* errorClass, int32_t id, String* a1, String* a2, String* a3,
                                     String* a4, String* a5, String* a6)
{
    String* message = formatErrorMessage(id, a1, a2, a3, a4, a5, a6);
    Atom argv[3] = {nullObjectAtom, stringAtom(message), intToAtom(gc(), id)};
    const Atom error = errorClass->construct(2, argv);
    throwException(ExceptionRecord::create(this, error));
}

// --- The player's own constructions ---

void PlayerAvmCore::checkNativeConstruction(Toplevel* toplevel, Traits* classTraits)
{
    if (m_constructingNatively) {
        m_constructingNatively = false;
        return;
    }
    Traits* named = classTraits && classTraits->itraits() ? classTraits->itraits() : classTraits;
    ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kCantInstantiate, traitsToErrorString(named));
}

ScriptObject* PlayerAvmCore::constructNative(PlayerToplevel* toplevel, ClassClosure* cls, const char* signature, ...)
{
    m_constructingNatively = true;
    va_list values;
    va_start(values, signature);
    ScriptObject* object = nullptr;
    TryFrame frame(this);
    frame.setCatchKind(CatchKind::Rethrows);
    try {
        object = toplevel->constructObjectV(cls, signature, values);
    } catch (const ScriptException&) {
        va_end(values);
        ExceptionRecord* exception = frame.restoreForCatch();
        m_constructingNatively = false;
        throwException(exception);
    }
    frame.leave();
    va_end(values);
    m_constructingNatively = false;
    return object;
}

} // namespace ovrik
