// An instance of RegExp: a pattern PCRE compiled, its flags and `lastIndex`, and the
// pattern operations String's methods hand to it (search, match, split, replace).
//
// PCRE matches a UTF-8 copy of the subject and answers byte offsets; they become string
// positions by counting UTF-8 sequences, one position per encoded character, so a
// character outside the 16-bit range counts one position (not its two units). A pure
// ASCII subject needs no conversion at all, and one of 8-bit units no copy either: PCRE
// reads its units where they are. The others convert incrementally from the last pair
// converted.
//
// The core writes an unpaired surrogate as the three bytes of its own value, which PCRE
// does not take for UTF-8: the copy PCRE reads has U+FFFD there (also three bytes, so
// offsets agree), while every text a match gives back is cut from the unchanged copy,
// so the subject's own units come back.
//
// A pattern PCRE refuses raises nothing: it has no program and never matches.
#pragma once

#include "vm/core/RegExpCache.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ovrik {

class ArrayObject;
class ClassClosure;
class String;

class RegExpObject : public ScriptObject {
public:
    // The PCRE option bits the flag letters i, m, s and x give; every pattern is UTF-8.
    enum Option : uint32_t {
        kCaseless = 0x1,
        kMultiline = 0x2,
        kDotAll = 0x4,
        kExtended = 0x8,
        kUtf8 = 0x800,
    };

    // A RegExp of `ivtable`'s type compiled from `pattern`. Null `flags` take the letters
    // after a second unescaped "/" of the pattern, which stays whole in `source` and in
    // the program; given flags are read as they are (g, i, m, s, x; other units ignored).
    RegExpObject(VTable* ivtable, ScriptObject* delegate, String* pattern, String* flags);
    // A copy of `other` sharing its program, `lastIndex` 0.
    RegExpObject(VTable* ivtable, ScriptObject* delegate, const RegExpObject& other);
    ~RegExpObject() override;

    // The RegExp `value` is (an instance of RegExp or of a subclass), or null.
    static RegExpObject* as(Atom value);

    // --- Natives ---

    String* get_source() const { return m_source; }
    bool get_global() const { return m_global; }
    bool get_ignoreCase() const { return (m_optionFlags & kCaseless) != 0; }
    bool get_multiline() const { return (m_optionFlags & kMultiline) != 0; }
    bool get_dotall() const { return (m_optionFlags & kDotAll) != 0; }
    bool get_extended() const { return (m_optionFlags & kExtended) != 0; }
    int32_t get_lastIndex() const { return m_lastIndex; }
    void set_lastIndex(int32_t index) { m_lastIndex = index; }

    // The match Array (elements, "index", "input", named groups) or null. A global
    // RegExp matches from `lastIndex` and moves it past the match (0 when none); a null
    // subject is the text "null".
    Atom exec(String* subject);

    // Calling a RegExp is `exec` of ToString of the first argument, of "" without one.
    Atom call(int32_t argc, Atom* argv) override;

    // --- What String's methods ask ---

    // The position of the first match from position 0, -1 when none; `lastIndex` and
    // `global` play no part.
    int32_t search(String* subject);
    // Not global: the `exec` Array from position 0, or null. Global: an Array of every
    // match's text, empty when none matches.
    ArrayObject* match(String* subject);
    // The pieces between the matches, each followed by the match's groups, at most
    // `limit` elements. A first match that is empty ends the split, so the subject comes
    // back whole, except for the empty source, which splits into characters.
    ArrayObject* split(String* subject, uint32_t limit);
    // The subject with the first match (every match when global) replaced by the text,
    // its "$" forms substituted, or by what the function returns for the match's text,
    // groups, position and the subject.
    String* replaceByString(String* subject, String* replacement);
    String* replaceByFunction(String* subject, ScriptObject* function);

    // --- For tests ---

    const std::shared_ptr<CompiledRegExp>& compiled() const { return m_compiled; }
    uint32_t optionFlags() const { return m_optionFlags; }
    bool hasNamedGroups() const { return m_hasNamedGroups; }

private:
    class Subject;
    struct Match;

    // The scan of the pattern and the flag letters, unless the cache has the pattern.
    void compile(String* flags);
    void readFlags(String* pattern, String* flags);

    // One match attempt from byte `start` of the subject's copy.
    Match matchAt(Subject& subject, int64_t start);
    // The Array `exec` answers for a match.
    ArrayObject* matchArray(Subject& subject, const Match& match);
    // The text of a group that took part.
    String* groupText(const Subject& copy, const Match& match, int group) const;
    // The replacement text with its "$" forms filled from the match.
    void appendSubstitution(std::string& out, const char* replacement, const Subject& copy,
                            const Match& match) const;
    // The loop both replacements share: the text between the matches stays and
    // `insert` adds what stands for each match; `matchAtEnd` lets a match that starts at
    // the end of the subject count.
    template <class Insert>
    String* replaceMatches(Subject& copy, bool matchAtEnd, Insert insert);

    Gelmo::WriteBarrierRC<String> m_source;
    std::shared_ptr<CompiledRegExp> m_compiled;
    int32_t m_lastIndex = 0;
    uint32_t m_optionFlags = kUtf8;
    bool m_global = false;
    bool m_hasNamedGroups = false;
};

} // namespace ovrik
