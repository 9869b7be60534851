// The typed affinities of columns declared with ActionScript type names: the letter a
// declared type gives, which chooses the ActionScript type of the values read from such a
// column (SQLValueConversion.h). The affinities themselves live in the engine's
// translation unit (engine/SqlTypedAffinity.c), as the engine applies them to values
// about to be stored.
#pragma once

struct sqlite3;

extern "C" {
// The affinity letter of a declared type name (null gives numeric): the last four
// characters, folded to lower case, are matched as the name is walked, so the first word
// that decides wins (Point gives integer, a name holding text before date gives text).
char sqlTypeNameAffinity(const char* typeName);
// Called when a typed conversion refuses a value, with the handle, the detail id and the
// message the engine now holds.
void sqlSetTypedAffinityFailureHook(void (*hook)(sqlite3* database, int detailID, const char* message));
}

namespace ovrik {

// The affinity letters: the engine's five, then the ActionScript ones.
enum class SQLAffinity : char {
    Text = 'a',
    None = 'b',
    Numeric = 'c',
    Integer = 'd',
    Real = 'e',
    Date = 'f',
    Boolean = 'g',
    Object = 'h',
    ByteArray = 'i',
    XML = 'A',
    XMLList = 'B',
};

inline SQLAffinity typedAffinityOf(const char* typeName)
{
    return SQLAffinity(sqlTypeNameAffinity(typeName));
}

// Calendar fields and julian day numbers, by the engine's own date arithmetic (a day
// starts at noon: midnight ends in .5). Month 1 to 12.
struct SQLCalendarFields {
    int year = 2000;
    int month = 1;
    int day = 1;
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
};
double sqlJulianDay(const SQLCalendarFields& fields);
SQLCalendarFields sqlCalendarFields(double julianDay);

} // namespace ovrik
