#include "api/display/WindowInitOptionsObject.h"

#include "api/display/WindowObject.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

using vello::WindowInitOptions;

struct OptionText {
    const char* text;
    int32_t value;
};

// The texts the setters take; the getters read back the first text of a value.
constexpr OptionText kTypes[] = {
    {"normal", WindowInitOptions::kNormal},
    {"lightweight", WindowInitOptions::kLightweight},
    {"utility", WindowInitOptions::kUtility},
    {"modal", WindowInitOptions::kModal},
};
constexpr OptionText kChromes[] = {
    {"standard", WindowInitOptions::kChromeStandard},
    {"alternate", WindowInitOptions::kChromeAlternate},
    {"utility", WindowInitOptions::kChromeUtility},
    {"none", WindowInitOptions::kChromeNone},
};

// The value of `text` (compared as interned strings: exactly); ArgumentError
// InvalidParameter for any other text and for null.
template <size_t N>
int32_t valueOf(const ScriptObject* object, const OptionText (&table)[N], String* text)
{
    AvmCore* core = object->core();
    String* interned = text ? core->internString(text) : nullptr;
    for (const OptionText& entry : table) {
        if (interned && interned == core->internConstantString(entry.text))
            return entry.value;
    }
    ErrorClass::throwError(object->vtable()->toplevel()->argumentErrorClass(), errors::kInvalidParameter);
}

} // namespace

WindowInitOptionsObject::WindowInitOptionsObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
    , m_options(vello::makeCounted<WindowInitOptions>())
{
}

WindowInitOptionsObject::~WindowInitOptionsObject()
{
    m_options = nullptr;
    Gelmo::GC::clearRC(&m_owner);
}

String* WindowInitOptionsObject::get_type()
{
    switch (m_options->type) {
    case WindowInitOptions::kNormal:
        return core()->newStringLatin1("normal");
    case WindowInitOptions::kLightweight:
    case WindowInitOptions::kModal:
        return core()->newStringLatin1("lightweight");
    case WindowInitOptions::kUtility:
        return core()->newStringLatin1("utility");
    default:
        return nullptr;
    }
}

void WindowInitOptionsObject::set_type(String* value)
{
    m_options->type = valueOf(this, kTypes, value);
}

String* WindowInitOptionsObject::get_systemChrome()
{
    switch (m_options->systemChrome) {
    case WindowInitOptions::kChromeAlternate:
        return core()->newStringLatin1("alternate");
    case WindowInitOptions::kChromeUtility:
        return core()->newStringLatin1("utility");
    case WindowInitOptions::kChromeNone:
        return core()->newStringLatin1("none");
    default:
        return core()->newStringLatin1("standard");
    }
}

void WindowInitOptionsObject::set_systemChrome(String* value)
{
    m_options->systemChrome = valueOf(this, kChromes, value);
}

void WindowInitOptionsObject::set_owner(WindowObject* owner)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_owner, owner);
}

} // namespace ovrik
