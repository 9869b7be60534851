// The case mapper: lower and upper case by a locale's rules. It is a locale pair of the
// collation service, whose current locale keeps no platform locale, so a mapper that
// fell back to the current locale applies the platform's locale-independent rules.
#pragma once

#include "api/system/globalization/backend/BackendStatus.h"
#include "api/system/globalization/backend/LocalePair.h"
#include "api/system/globalization/backend/LocaleRecord.h"

#include <cstdint>

namespace globalization {

struct CaseMapper {
    LocalePair m_pair;
};

// Null with status 14 when memory runs out, or with the pair's status.
CaseMapper* caseMapperOpen(const LocaleRecord* requested, BackendStatus* status);
// Null is ignored.
void caseMapperClose(CaseMapper* mapper);
// A copy of the mapper's actual (1) or requested (2) record, which the caller closes.
LocaleRecord* caseMapperGetLocale(const CaseMapper* mapper, int32_t type, BackendStatus* status);

// The converted text into `dest` (`destSize` units with the terminator): its length plus
// one; with size 0 the size needed; status 13 and 0 when it does not fit, 6 for a null
// mapper, source or destination with a size, 7 for a size of -1. The source's length is
// up to its terminator, at most `srcLength` (-1 no limit); the result may be longer.
int32_t caseMapToLower(const CaseMapper* mapper, char16_t* dest, int32_t destSize, const char16_t* src,
                       int32_t srcLength, BackendStatus* status);
int32_t caseMapToUpper(const CaseMapper* mapper, char16_t* dest, int32_t destSize, const char16_t* src,
                       int32_t srcLength, BackendStatus* status);
int32_t caseMapConvert(const CaseMapper* mapper, char16_t* dest, int32_t destSize, const char16_t* src,
                       int32_t srcLength, BackendStatus* status, bool lower);

} // namespace globalization
