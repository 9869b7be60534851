// The class object of String: calling or constructing `String` gives a String value
// (never a wrapper object), and the static natives the compiled String methods forward
// to: splitting, searching, matching and replacing by a String or a regular expression,
// and `fromCharCode`.
//
// Plain patterns are worked on the String type directly; a regular expression does its
// own work (RegExpObject.h). `_search` and `_match` always take one, made from the text
// of any other pattern.
#pragma once

#include "vm/builtins/CoreClasses.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class RegExpObject;

class StringClass : public RegisteredClass<BuiltinClassId::String, builtin::slots::String_class> {
public:
    using RegisteredClass::RegisteredClass;

    // The empty String without an argument, else ToString of the first argument.
    Atom call(int32_t argc, Atom* argv) override;
    Atom construct(int32_t argc, Atom* argv) override;

    // --- Natives ---

    // The pieces of `subject` between the occurrences of `delimiter` (a RegExp, else
    // its text; an empty text gives one piece per code unit), at most `limit` of them
    // (4294967295: no limit). An empty subject gives one piece, itself, for any
    // delimiter; a limit of 0 no piece.
    ArrayObject* _split(String* subject, Atom delimiter, uint32_t limit);
    // The position of the first match of `pattern` (a RegExp, else a RegExp made from
    // its text), -1 when none.
    int32_t _search(String* subject, Atom pattern);
    // The match result of `pattern` (as for `_search`), null when none.
    ArrayObject* _match(String* subject, Atom pattern);
    // `subject` with the first occurrence of a text pattern (every match of a global
    // RegExp) replaced by `replacement`: a function's result, else its text, inserted
    // literally for a text pattern. No occurrence gives `subject` itself.
    String* _replace(String* subject, Atom pattern, Atom replacement);
    // The String of the code units of the arguments: each through ToInt32, low 16 bits.
    String* fromCharCode(const Atom* codes, uint32_t count);

private:
    // `pattern` itself when it is a RegExp, else a RegExp of the toplevel's class made
    // from its text with the empty flags, so "/a/g" is taken literally.
    RegExpObject* regexpOf(Atom pattern);
};

} // namespace ovrik
