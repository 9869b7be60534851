// The class object of Date: `new Date(...)`, the call form `Date(...)`, and the statics
// `Date.parse` and `Date.UTC` with the text parser behind `parse` and the one-String
// constructor. Its prototype is itself a Date, invalid.
//
// The parser reads the forms the text methods write that carry a date, and month/day/
// year notation: one left-to-right scan keeping the fields met so far and the last
// punctuation that bears on the next number. Anything else is NaN, never an error.
// Month and day names are the three-letter English ones, case-sensitive; "UTC" and a
// signed offset ("GMT-0700", "+0530", "-5") set a zone, "GMT" alone does not; fields
// without a zone are local time.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/UnitText.h"

#include "vm/library/builtin_slots.h"

#include <cstdint>

namespace ovrik {

class DateObject;
class String;

class DateClass : public ClassClosure {
public:
    // Makes the prototype, an invalid Date.
    explicit DateClass(VTable* cvtable);

    // The text of the present moment (form 0), whatever the arguments.
    Atom call(int32_t argc, Atom* argv) override;
    // No argument: the present moment. One: a String is parsed, anything else converted
    // to a number (a Date gives its time value). More: year, month and up to five more
    // fields in local time, from the first seven arguments (the rest not even converted).
    Atom construct(int32_t argc, Atom* argv) override;

    // A Date of this class holding `timeValue`, clipped.
    DateObject* newDate(double timeValue);

    // --- Natives ---

    // The time value of the text `s` is (converted to a String first), or NaN.
    double parse(Atom s);
    // The time value of UTC fields; year and month are required (the caller checks the
    // count), the other fields come with their defaults, and the rest is ignored.
    double UTC(Atom year, Atom month, Atom date, Atom hours, Atom minutes, Atom seconds, Atom ms, const Atom* rest,
               uint32_t restCount);

    // --- The parser ---

    // A time value or NaN. The result is not clipped again after a zone offset is added.
    static double parseDateString(const String* s);
    static double parseDateText(const UnitText& text);
    // The word of `length` units at `start` of `text`: AM and PM adjust the hours read
    // before them, a month name sets `month`, "UTC" sets `zone` to 0, day names and
    // "GMT" are taken and change nothing. False for every other word.
    static bool parseDateWord(const UnitText& text, int32_t start, int32_t length, int32_t& hours, int32_t& month,
                              double& zone);

    builtin::slots::Date_class m_slots;
};

} // namespace ovrik
