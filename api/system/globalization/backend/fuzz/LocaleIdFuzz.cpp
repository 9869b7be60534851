// Feeds arbitrary bytes to the locale-name parser as two names (split at the first zero
// byte), asks every component, keyword and orientation query of both at several buffer
// sizes, and scores each against the other under each kind of keyword. Every outcome
// must be an answer or a status: no crash, no read outside the name, no leak.
#include "api/system/globalization/backend/LocaleMatch.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using namespace globalization;

void query(const LocaleRecord* record)
{
    char buffer[LocaleRecord::kNameSize];
    BackendStatus status = 0;
    for (int32_t size : {0, 1, 3, 5, int32_t(sizeof(buffer))}) {
        for (int32_t component = -1; component <= 7; ++component) {
            const int32_t result = localeGetComponent(record, component, buffer, size, &status);
            if (size > 0 && result > size)
                __builtin_trap(); // an answer that claims more than the room
        }
        localeGetScriptOrLikely(record, buffer, size, &status);
        localeGetRegionOrLikely(record, buffer, size, &status);
    }
    const int32_t keywords = localeCountKeywords(record, &status);
    for (int32_t index = 0; index <= keywords; ++index) {
        char name[50];
        localeGetKeywordName(record, index, name, sizeof(name), &status);
        if (status == 0)
            localeGetKeywordValue(record, name, buffer, sizeof(buffer), &status);
    }
    localeGetKeywordValue(record, "calendar", buffer, 8, &status);
    const int32_t orientation = localeGetCharacterOrientation(record, &status);
    if (orientation != 1 && orientation != 2 && orientation != 4)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool heap = Gelmo::GCHeap::create({});
    (void)heap;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t split = bytes.find('\0');
    const std::string first = bytes.substr(0, split);
    const std::string second = split == std::string::npos ? std::string() : bytes.substr(split + 1);

    BackendStatus status = 0;
    LocaleRecord* a = localeRecordOpen(first.c_str(), &status);
    LocaleRecord* b = localeRecordOpen(second.c_str(), &status);
    if (!a || !b || std::strlen(a->m_name) >= size_t(LocaleRecord::kNameSize))
        __builtin_trap();
    query(a);
    query(b);
    for (const char* keyword : {static_cast<const char*>(nullptr), kCollationService, kUserInterfaceKeyword}) {
        localeMatchScore(a, b, keyword, &status);
        localeMatchScore(b, a, keyword, &status);
    }
    LocaleRecord* copy = localeRecordCopy(a, &status);
    if (!copy || std::strcmp(copy->m_name, a->m_name) != 0)
        __builtin_trap();
    localeRecordClose(copy);
    localeRecordClose(b);
    localeRecordClose(a);
    return 0;
}
