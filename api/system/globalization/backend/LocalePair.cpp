#include "api/system/globalization/backend/LocalePair.h"

#include "api/system/globalization/backend/BackendAlloc.h"
#include "api/system/globalization/backend/LocaleMatch.h"

#include <cstring>
#include <new>

namespace globalization {

namespace {

bool enter(BackendStatus* status)
{
    if (!status)
        return false;
    *status = kStatusNoError;
    return true;
}

} // namespace

bool localePairOpen(LocalePair* pair, const LocaleRecord* requested, const char* service, BackendStatus* status)
{
    if (!enter(status))
        return false;
    if (!pair) {
        *status = kStatusIllegalArgument;
        return false;
    }
    pair->m_actual = nullptr;
    pair->m_requested = requested ? localeRecordCopy(requested, status) : localeRecordOpen(nullptr, status);
    if (!pair->m_requested)
        return false;
    if (requested && std::strcmp(requested->m_name, "i-default") != 0)
        pair->m_actual = localeOpenBestMatch(requested, service, status);
    else
        pair->m_actual = localeOpenCurrent(service, status);
    if (!pair->m_actual) {
        localeRecordClose(pair->m_requested);
        pair->m_requested = nullptr;
        return false;
    }
    return true;
}

void localePairClose(LocalePair* pair)
{
    if (!pair)
        return;
    localeRecordClose(pair->m_requested);
    localeRecordClose(pair->m_actual);
    pair->m_requested = nullptr;
    pair->m_actual = nullptr;
}

LocaleRecord* localePairGetLocale(const LocalePair* pair, int32_t type, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    const LocaleRecord* member = nullptr;
    if (pair && (type == 0 || type == kLocaleActual))
        member = pair->m_actual;
    else if (pair && type == kLocaleRequested)
        member = pair->m_requested;
    if (!member) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    return localeRecordCopy(member, status);
}

LocaleEnumeration* localeEnumerationOpen(const char* service, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    loadAvailableLocales();
    void* block = backendAlloc(sizeof(LocaleEnumeration));
    if (!block) {
        *status = kStatusMemoryAllocation;
        return nullptr;
    }
    auto* enumeration = new (block) LocaleEnumeration();
    enumeration->m_service = service;
    return enumeration;
}

bool localeEnumerationNext(LocaleEnumeration* enumeration, BackendStatus* status)
{
    if (!enter(status))
        return false;
    if (!enumeration) {
        *status = kStatusIllegalArgument;
        return false;
    }
    const int32_t count = availableLocaleCount();
    while (enumeration->m_index + 1 < count) {
        const int32_t index = ++enumeration->m_index;
        const LocaleRecord* candidate = availableLocaleAt(index);
        LocalePair pair;
        // A pair that cannot be opened ends the step with its failure; the next step
        // goes on after this entry.
        if (!localePairOpen(&pair, candidate, enumeration->m_service, status))
            return false;
        *status = kStatusNoError;
        const bool ownBestMatch = std::strcmp(pair.m_actual->m_name, pair.m_requested->m_name) == 0;
        localePairClose(&pair);
        if (ownBestMatch) {
            enumeration->m_current = candidate;
            return true;
        }
    }
    *status = kStatusIndexOutOfBounds;
    return false;
}

LocaleRecord* localeEnumerationCurrent(const LocaleEnumeration* enumeration, BackendStatus* status)
{
    if (!enter(status))
        return nullptr;
    if (!enumeration || !enumeration->m_current) {
        *status = kStatusIllegalArgument;
        return nullptr;
    }
    return localeRecordCopy(enumeration->m_current, status);
}

void localeEnumerationClose(LocaleEnumeration* enumeration)
{
    if (!enumeration)
        return;
    enumeration->~LocaleEnumeration();
    backendFree(enumeration);
}

} // namespace globalization
