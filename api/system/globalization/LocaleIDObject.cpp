#include "api/system/globalization/LocaleIDObject.h"

#include "api/system/globalization/GlobalizationNatives.h"
#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/LocaleMatch.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"

#include <cstring>
#include <vector>

namespace ovrik {

using namespace globalization;

namespace {

// A NUL-terminated UTF-8 copy from the back-end's allocator; a null String is the empty
// text.
char* copyText(const String* text)
{
    Utf8StringHolder utf8(text);
    const char* bytes = utf8.c_str() ? utf8.c_str() : "";
    const size_t size = std::strlen(bytes) + 1;
    auto* copy = static_cast<char*>(backendAlloc(size));
    if (copy)
        std::memcpy(copy, bytes, size);
    return copy;
}

// The elements of a Vector of String as a null-terminated array of texts.
std::vector<char*> copyTexts(const ScriptObject* vector)
{
    std::vector<char*> texts;
    const auto* strings = static_cast<const ObjectVectorObject*>(vector);
    const uint32_t length = strings->length();
    for (uint32_t i = 0; i < length; ++i) {
        const Atom element = strings->getUintProperty(i);
        texts.push_back(copyText(isString(element) ? atomPtr<String>(element) : nullptr));
    }
    texts.push_back(nullptr);
    return texts;
}

void freeTexts(std::vector<char*>& texts)
{
    for (char* text : texts)
        backendFree(text);
}

} // namespace

ScriptObject* LocaleIDClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) LocaleIDObject(ivtable, prototype);
}

ScriptObject* LocaleIDClass::determinePreferredLocales(ScriptObject* want, ScriptObject* have, String* keyword)
{
    auto* toplevel = PlayerToplevel::of(this);
    toplevel->checkNull(want, "want");
    toplevel->checkNull(have, "have");
    toplevel->checkNull(keyword, "keyword");
    std::vector<char*> wanted = copyTexts(want);
    std::vector<char*> offered = copyTexts(have);
    char* keywordText = copyText(keyword);
    BackendStatus status = kStatusNoError;
    // The back-end reorders the pointers, never the texts, so every text is freed below.
    std::vector<const char*> order(offered.begin(), offered.end());
    const int32_t count = sortPreferredLocales(wanted.data(), order.data(), keywordText, &status);
    ClassClosure* stringClass = toplevel->getClassByNameInCaller(core()->internConstantString("String"));
    ObjectVectorObject* result = VectorClass::of(toplevel)->newVector(stringClass, 0);
    for (int32_t i = 0; i < count; ++i) {
        const Atom value = stringAtom(core()->newStringUTF8(order[size_t(i)]));
        result->push(&value, 1);
    }
    freeTexts(wanted);
    freeTexts(offered);
    backendFree(keywordText);
    return result;
}

LocaleIDObject::LocaleIDObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

LocaleIDObject::~LocaleIDObject()
{
    localeRecordClose(m_record);
    m_record = nullptr;
}

void LocaleIDObject::ctor(String* name)
{
    PlayerToplevel::of(this)->checkNull(name, "name");
    Utf8StringHolder text(name);
    localeRecordClose(m_record);
    m_record = localeRecordOpen(text.c_str(), &m_status);
}

String* LocaleIDObject::textOf(Getter getter)
{
    char text[256];
    text[0] = '\0';
    getter(m_record, text, sizeof(text), &m_status);
    return text[0] ? core()->newStringUTF8(text) : core()->constants().empty;
}

String* LocaleIDObject::get_name()
{
    return textOf(localeGetName);
}

String* LocaleIDObject::getLanguage()
{
    return textOf(localeGetLanguage);
}

String* LocaleIDObject::getScript()
{
    return textOf(localeGetScriptOrLikely);
}

String* LocaleIDObject::getRegion()
{
    return textOf(localeGetRegionOrLikely);
}

String* LocaleIDObject::getVariant()
{
    return textOf(localeGetVariant);
}

bool LocaleIDObject::isRightToLeft()
{
    return localeGetCharacterOrientation(m_record, &m_status) == 2;
}

Atom LocaleIDObject::getKeysAndValues()
{
    ScriptObject* object = toplevel()->objectClass()->createInstance();
    const int32_t count = localeCountKeywords(m_record, &m_status);
    for (int32_t i = 0; i < count; ++i) {
        char name[256];
        char value[256];
        name[0] = '\0';
        value[0] = '\0';
        localeGetKeywordName(m_record, i, name, sizeof(name), &m_status);
        localeGetKeywordValue(m_record, name, value, sizeof(value), &m_status);
        object->setAtomProperty(stringAtom(core()->internStringUTF8(name)), stringAtom(core()->newStringUTF8(value)));
    }
    return object->atom();
}

String* LocaleIDObject::get_lastOperationStatus()
{
    return lastOperationStatusString(this, m_status);
}

} // namespace ovrik
