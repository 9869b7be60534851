// The compiled half of the globalization classes: the constructors of Collator, LocaleID,
// StringTools, DateTimeFormatter, NumberFormatter, NumberParseResult, CurrencyFormatter
// and CurrencyParseResult, each running Object's constructor and then its native `ctor`,
// DateTimeFormatter's format and formatUTC and CurrencyFormatter's format over their
// native formatImplementation. The status, mode, style and digit constants are stored by
// the generated class initialisers.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"

#include "api/system/globalization/CollatorObject.h"
#include "api/system/globalization/CurrencyFormatterObject.h"
#include "api/system/globalization/DateTimeFormatterObject.h"
#include "api/system/globalization/LocaleIDObject.h"
#include "api/system/globalization/NumberFormatterObject.h"
#include "api/system/globalization/StringToolsObject.h"

#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/Initialisers.h"

namespace ovrik::playerglobal::compiled {

Atom Collator_iinit(ScriptObject* self, String* requestedLocaleIDName, String* initialMode, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<CollatorObject*>(self)->ctor(requestedLocaleIDName, initialMode);
    return undefinedAtom;
}

Atom LocaleID_iinit(ScriptObject* self, String* name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<LocaleIDObject*>(self)->ctor(name);
    return undefinedAtom;
}

Atom StringTools_iinit(ScriptObject* self, String* requestedLocaleIDName, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<StringToolsObject*>(self)->ctor(requestedLocaleIDName);
    return undefinedAtom;
}

Atom DateTimeFormatter_iinit(ScriptObject* self, String* requestedLocaleIDName, String* dateStyle, String* timeStyle,
                             MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<DateTimeFormatterObject*>(self)->ctor(requestedLocaleIDName, dateStyle, timeStyle);
    return undefinedAtom;
}

String* DateTimeFormatter_format(ScriptObject* self, ScriptObject* dateTime, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<DateTimeFormatterObject*>(self)->formatImplementation(static_cast<DateObject*>(dateTime), false);
}

String* DateTimeFormatter_formatUTC(ScriptObject* self, ScriptObject* dateTime, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<DateTimeFormatterObject*>(self)->formatImplementation(static_cast<DateObject*>(dateTime), true);
}

Atom NumberParseResult_iinit(ScriptObject* self, double value, int32_t startIndex, int32_t endIndex, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<NumberParseResultObject*>(self)->ctor(value, startIndex, endIndex);
    return undefinedAtom;
}

Atom NumberFormatter_iinit(ScriptObject* self, String* requestedLocaleIDName, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<NumberFormatterObject*>(self)->ctor(requestedLocaleIDName);
    return undefinedAtom;
}

Atom CurrencyParseResult_iinit(ScriptObject* self, double value, String* symbol, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<CurrencyParseResultObject*>(self)->ctor(value, symbol);
    return undefinedAtom;
}

Atom CurrencyFormatter_iinit(ScriptObject* self, String* requestedLocaleIDName, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    static_cast<CurrencyFormatterObject*>(self)->ctor(requestedLocaleIDName);
    return undefinedAtom;
}

String* CurrencyFormatter_format(ScriptObject* self, double value, bool withSymbol, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<CurrencyFormatterObject*>(self)->formatImplementation(value, withSymbol);
}

} // namespace ovrik::playerglobal::compiled
