#include "vm/builtins/RegExpObject.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Utf8Codec.h"

#include "memory/GC.h"
#include "platform/Assert.h"
#include "platform/Thread.h"
#include "platform/Utf8.h"

#include <pcre.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace ovrik {

namespace {

// Room for the whole match and 32 groups: two offsets each, and the third PCRE keeps
// for its own work.
constexpr int kVectorSize = 99;

// The matches a global match finds before it sizes its list of them, and the most it
// takes room for on that estimate (a first run of dense matches may mislead it); past
// that the list grows as it fills.
constexpr size_t kDensityProbe = 64;
constexpr int64_t kMostEstimated = int64_t(1) << 20;

// PCRE's error number for a compile its stack guard stopped.
constexpr int kStackGuardRefused = 85;

// Below this much native stack left a pattern does not compile: each nesting level PCRE
// compiles takes under a kilobyte, so the guard, asked at every level, stops well short.
constexpr uintptr_t kCompileReserve = 16 * 1024;
// Kept out of matching's recursion budget: pcre_exec's own frames and the way back.
constexpr uintptr_t kMatchReserve = 16 * 1024;
// What a thread's stack keeps below any RegExp when the core names a lower limit or none.
constexpr uintptr_t kThreadReserve = 64 * 1024;

// A pattern as PCRE compiled it; null when PCRE refused it.
class PcreProgram final : public CompiledRegExp {
public:
    explicit PcreProgram(pcre* code)
        : m_code(code)
    {
    }
    ~PcreProgram() override
    {
        if (m_code)
            pcre_free(m_code);
    }
    PcreProgram(const PcreProgram&) = delete;
    PcreProgram& operator=(const PcreProgram&) = delete;

    pcre* code() const { return m_code; }

private:
    pcre* m_code;
};

// Every program a RegExp holds, its own or the cache's, was made here.
pcre* codeOf(const std::shared_ptr<CompiledRegExp>& compiled)
{
    return compiled ? static_cast<const PcreProgram*>(compiled.get())->code() : nullptr;
}

// The lowest address the running RegExp may use: the core's stack limit (its minimum
// while an interrupt has raised it), and never the thread's last reserve.
uintptr_t stackFloor(const AvmCore* core)
{
    uintptr_t floor = core->stackLimitRaised() ? core->minStack() : core->stackLimit();
    if (const auto lowest = reinterpret_cast<uintptr_t>(platform::currentThreadStackLowest()))
        floor = std::max(floor, lowest + kThreadReserve);
    return floor;
}

uintptr_t nativeStackLeft(const AvmCore* core)
{
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const uintptr_t floor = stackFloor(core);
    return here > floor ? here - floor : 0;
}

// PCRE asks this at every nesting level it compiles, where the core's stack check
// cannot run; a non-zero answer ends the compile as "too deeply nested".
int refuseDeepCompile()
{
    Toplevel* toplevel = RegExpToplevelScope::current();
    return toplevel && nativeStackLeft(toplevel->core()) < kCompileReserve ? 1 : 0;
}

// The native stack one level of PCRE's matching recursion takes, as PCRE measures it;
// 0 when its matching does not recurse on the native stack.
uintptr_t recursionFrameSize()
{
    static const uintptr_t size = [] {
        const int answer = pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
        return answer < PCRE_ERROR_NULL ? uintptr_t(-int64_t(answer)) : uintptr_t(0);
    }();
    return size;
}

// The bytes a UTF-8 sequence takes, read from its lead byte.
int32_t sequenceLength(uint8_t lead)
{
    return platform::utf8SequenceLength(lead);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

// --- The UTF-8 copy of a String and the conversion of its offsets ---

class RegExpObject::Subject {
public:
    // A pattern must end in a NUL, which PCRE's compile reads up to; a subject is
    // described by its length.
    enum class Ending { Length, Nul };

    Subject(AvmCore* core, String* s, Ending ending = Ending::Length);

    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    String* string() const { return m_string; }
    // What PCRE reads: unpaired surrogates are U+FFFD.
    const char* pcreText() const { return m_pcreText; }
    // The copy as the String encodes: results are cut from it. An 8-bit ASCII subject
    // is its own UTF-8, so its units are read where they are, without a NUL after them;
    // every other copy ends in a NUL.
    const char* bytes() const { return m_text; }
    int32_t length() const { return m_length; }
    bool isAscii() const { return m_ascii; }

    // The String of bytes [from, to) of the copy.
    String* text(int32_t from, int32_t to) const;
    // The bytes of the sequence at `offset` (1 at the end), never past the NUL.
    int32_t sequenceAt(int64_t offset) const
    {
        if (offset >= m_length)
            return 1;
        return std::min(sequenceLength(uint8_t(m_text[size_t(offset)])), m_length - int32_t(offset));
    }

    // How deep PCRE may recurse while it matches this copy: what the native stack left
    // at the first match holds, which the later matches of one operation share.
    pcre_extra* limits(const AvmCore* core)
    {
        if (!m_limitsKnown)
            measureLimits(core);
        return m_limits.flags ? &m_limits : nullptr;
    }

    // The string position of byte `offset` (a sequence boundary of the copy).
    int32_t positionOf(int64_t offset) { return m_ascii ? int32_t(offset) : countPosition(offset); }
    // The byte offset of string position `position`; past the copy's length for a
    // position after its last character.
    int64_t offsetOf(int64_t position);

private:
    void replaceUnpairedSurrogates();
    void measureLimits(const AvmCore* core);
    int32_t countPosition(int64_t offset);

    AvmCore* m_core;
    String* m_string;
    std::unique_ptr<char[]> m_bytes;
    const char* m_text = "";
    std::unique_ptr<char[]> m_pcreCopy;
    const char* m_pcreText = nullptr;
    int32_t m_length = 0;
    bool m_ascii = true;
    pcre_extra m_limits{};
    bool m_limitsKnown = false;
    // The last pair converted; conversions go on from it when they can.
    int32_t m_cursorPosition = 0;
    int32_t m_cursorOffset = 0;
};

RegExpObject::Subject::Subject(AvmCore* core, String* s, Ending ending)
    : m_core(core)
    , m_string(s)
{
    const UnitText units = s->text();
    // A String known to be 7-bit needs no count: each unit is one byte.
    const size_t bytes = !units.isWide() && s->isKnownSevenBit()
                             ? size_t(units.length())
                             : units.visit([](auto span) { return utf8Length(span); });
    // A copy of more than 2^31 - 1 bytes cannot be described to PCRE.
    if (bytes > size_t(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    m_length = int32_t(bytes);
    // Every unit below 128 takes one byte, and every other unit more.
    m_ascii = bytes == size_t(units.length());
    if (m_ascii && !units.isWide() && ending == Ending::Length) {
        // The String's own units, which stay put while it lives (this copy holds it on
        // the stack); the empty text may have no units at all.
        if (bytes)
            m_text = reinterpret_cast<const char*>(units.units8());
    } else {
        m_bytes = std::make_unique_for_overwrite<char[]>(bytes + 1);
        auto* out = reinterpret_cast<uint8_t*>(m_bytes.get());
        if (m_ascii && !units.isWide()) {
            // The empty text may have no units at all.
            if (bytes)
                std::memcpy(out, units.units8(), bytes);
        } else {
            const size_t written = units.visit([&](auto span) { return encodeUtf8(span, out); });
            TARMO_ASSERT(written == bytes);
        }
        m_bytes[bytes] = '\0';
        m_text = m_bytes.get();
    }
    m_pcreText = m_text;
    // Only 16-bit units can be surrogates.
    if (units.isWide())
        replaceUnpairedSurrogates();
}

void RegExpObject::Subject::replaceUnpairedSurrogates()
{
    const char* text = m_text;
    const auto* in = reinterpret_cast<const uint8_t*>(text);
    // ED is only ever a lead byte; ED A0 to ED BF begin the encoded surrogates.
    for (int32_t i = 0; i + 2 < m_length; ++i) {
        const void* lead = std::memchr(text + i, 0xED, size_t(m_length - 2 - i));
        if (!lead)
            return;
        i = int32_t(static_cast<const char*>(lead) - text);
        if (in[i + 1] < 0xA0)
            continue;
        if (!m_pcreCopy) {
            m_pcreCopy = std::make_unique_for_overwrite<char[]>(size_t(m_length) + 1);
            std::memcpy(m_pcreCopy.get(), m_text, size_t(m_length) + 1);
            m_pcreText = m_pcreCopy.get();
        }
        auto* out = reinterpret_cast<uint8_t*>(m_pcreCopy.get()) + i;
        out[0] = 0xEF;
        out[1] = 0xBF;
        out[2] = 0xBD;
        i += 2;
    }
}

void RegExpObject::Subject::measureLimits(const AvmCore* core)
{
    m_limitsKnown = true;
    // PCRE recurses on the native stack as it matches and cannot run the core's stack
    // check: it may recurse as deep as the stack left holds. Without recursion on the
    // native stack there is no limit to give.
    if (const uintptr_t frame = recursionFrameSize()) {
        const uintptr_t left = nativeStackLeft(core);
        m_limits.flags = PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        m_limits.match_limit_recursion = left > kMatchReserve ? (left - kMatchReserve) / frame : 0;
    }
}

String* RegExpObject::Subject::text(int32_t from, int32_t to) const
{
    AvmCore* core = m_core;
    // Offsets of a pure ASCII copy are the String's own positions: its substring shares
    // the buffer.
    if (m_ascii)
        return m_string->substring(core->strings(), from, to);
    return core->newStringUTF8(m_text + from, to - from, Utf8Decoding::Lenient);
}

int32_t RegExpObject::Subject::countPosition(int64_t offset)
{
    if (offset < m_cursorOffset) {
        m_cursorOffset = 0;
        m_cursorPosition = 0;
    }
    // The copy is well formed: each sequence has one byte that is not a continuation
    // byte (10xxxxxx), its lead, so counting those counts the sequences.
    const int64_t end = std::min<int64_t>(offset, m_length);
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_text);
    int32_t position = m_cursorPosition;
    int64_t i = m_cursorOffset;
    // Eight bytes at a time: a continuation byte has bit 7 set and bit 6 clear.
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    for (; i + 8 <= end; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        position += 8 - std::popcount(word & ~(word << 1) & kHighBits);
    }
    for (; i < end; ++i)
        position += (bytes[i] & 0xC0) != 0x80;
    m_cursorOffset = int32_t(end);
    m_cursorPosition = position;
    // Bytes past the copy count one position each.
    return int32_t(position + (offset - end));
}

int64_t RegExpObject::Subject::offsetOf(int64_t position)
{
    if (m_ascii)
        return position;
    if (position < m_cursorPosition) {
        m_cursorOffset = 0;
        m_cursorPosition = 0;
    }
    int32_t at = m_cursorOffset;
    int64_t counted = m_cursorPosition;
    while (counted < position && at < m_length) {
        at += sequenceAt(at);
        ++counted;
    }
    m_cursorOffset = at;
    m_cursorPosition = int32_t(counted);
    return at + (position - counted);
}

// --- One match attempt ---

struct RegExpObject::Match {
    // PCRE's answer: the groups reported plus one, 0 when they did not fit the vector;
    // negative for no match.
    int count = -1;
    int vector[kVectorSize];

    bool found() const { return count >= 0; }
    int32_t start() const { return vector[0]; }
    int32_t end() const { return vector[1]; }
    bool isEmpty() const { return vector[0] == vector[1]; }
    // Reported and took part in the match.
    bool hasGroup(int group) const { return group < count && vector[2 * group] >= 0; }
};

RegExpObject::Match RegExpObject::matchAt(Subject& subject, int64_t start)
{
    Match match;
    pcre* code = codeOf(m_compiled);
    if (!code || start < 0 || start > subject.length())
        return match;
    Toplevel* toplevel = this->toplevel();
    AvmCore* core = toplevel->core();
    int answer = 0;
    {
        RegExpToplevelScope matching(toplevel);
        answer = pcre_exec(code, subject.limits(core), subject.pcreText(), subject.length(), int(start),
                           PCRE_NO_UTF8_CHECK, match.vector, kVectorSize);
    }
    // The error is raised here, once PCRE's frames are gone. Any other failure, PCRE's
    // match limit among them, is no match.
    if (answer == PCRE_ERROR_RECURSIONLIMIT)
        core->handleStackOverflow(toplevel);
    if (answer >= 0)
        match.count = answer;
    return match;
}

ArrayObject* RegExpObject::matchArray(Subject& subject, const Match& match)
{
    AvmCore* core = this->core();
    const uint32_t count = uint32_t(std::max(match.count, 0));
    ArrayObject* array = ArrayClass::of(toplevel())->newArray(count);
    array->setAtomProperty(stringAtom(core->constants().index), intToAtom(gc(), subject.positionOf(match.start())));
    array->setAtomProperty(stringAtom(core->constants().input), stringAtom(subject.string()));
    for (int group = 0; group < int(count); ++group) {
        array->appendElement(match.hasGroup(group) ? stringAtom(groupText(subject, match, group)) : undefinedAtom);
    }
    if (!m_hasNamedGroups)
        return array;
    pcre* code = codeOf(m_compiled);
    int names = 0;
    int entrySize = 0;
    const unsigned char* table = nullptr;
    if (pcre_fullinfo(code, nullptr, PCRE_INFO_NAMECOUNT, &names) != 0 ||
        pcre_fullinfo(code, nullptr, PCRE_INFO_NAMEENTRYSIZE, &entrySize) != 0 ||
        pcre_fullinfo(code, nullptr, PCRE_INFO_NAMETABLE, &table) != 0)
        return array;
    for (int i = 0; i < names; ++i) {
        const unsigned char* entry = table + size_t(i) * size_t(entrySize);
        const int group = (entry[0] << 8) | entry[1];
        String* name = core->internStringUTF8(reinterpret_cast<const char*>(entry + 2));
        String* value = match.hasGroup(group) ? groupText(subject, match, group) : core->constants().empty;
        array->setAtomProperty(stringAtom(name), stringAtom(value));
    }
    return array;
}

// --- Construction ---

RegExpObject::RegExpObject(VTable* ivtable, ScriptObject* delegate, String* pattern, String* flags)
    : ScriptObject(ivtable, delegate)
    , m_source(pattern)
{
    TARMO_ASSERT(pattern);
    compile(flags);
}

RegExpObject::RegExpObject(VTable* ivtable, ScriptObject* delegate, const RegExpObject& other)
    : ScriptObject(ivtable, delegate)
    , m_source(other.m_source.value())
    , m_compiled(other.m_compiled)
    , m_optionFlags(other.m_optionFlags)
    , m_global(other.m_global)
    , m_hasNamedGroups(other.m_hasNamedGroups)
{
}

RegExpObject::~RegExpObject()
{
    m_optionFlags = 0;
    m_global = false;
    m_hasNamedGroups = false;
    m_compiled.reset();
    m_source.clear();
}

RegExpObject* RegExpObject::as(Atom value)
{
    if (!isObject(value))
        return nullptr;
    ScriptObject* object = atomPtr<ScriptObject>(value);
    for (const Traits* t = object->traits(); t; t = t->base()) {
        if (t->builtinType() == BuiltinType::RegExp)
            return static_cast<RegExpObject*>(object);
    }
    return nullptr;
}

void RegExpObject::readFlags(String* pattern, String* flags)
{
    const int32_t length = pattern->length();
    int32_t slashes = 0;
    int32_t letters = -1;
    for (int32_t i = 0; i < length; ++i) {
        const char16_t unit = pattern->charCodeAt(i);
        if (unit == u'\0')
            break;
        if (unit == u'(' && i + 3 < length && pattern->charCodeAt(i + 1) == u'?' &&
            pattern->charCodeAt(i + 2) == u'P' && pattern->charCodeAt(i + 3) == u'<')
            m_hasNamedGroups = true;
        // Without flags, a text written as /pattern/flags brings its own.
        if (!flags && letters < 0 && unit == u'/' && (i == 0 || pattern->charCodeAt(i - 1) != u'\\') &&
            ++slashes == 2)
            letters = i + 1;
    }
    String* text = flags ? flags : (letters >= 0 ? pattern : nullptr);
    if (!text)
        return;
    for (int32_t i = flags ? 0 : letters; i < text->length(); ++i) {
        switch (text->charCodeAt(i)) {
        case u'g':
            m_global = true;
            break;
        case u'i':
            m_optionFlags |= kCaseless;
            break;
        case u'm':
            m_optionFlags |= kMultiline;
            break;
        case u's':
            m_optionFlags |= kDotAll;
            break;
        case u'x':
            m_optionFlags |= kExtended;
            break;
        default:
            break;
        }
    }
}

void RegExpObject::compile(String* flags)
{
    String* source = m_source;
    const RegExpCache::Lookup found = core()->regexpCache().lookup(source, flags);
    if (found.found) {
        m_global = found.entry->global;
        m_optionFlags = uint32_t(found.entry->options);
        m_hasNamedGroups = found.entry->hasNamedGroups;
        m_compiled = found.entry->compiled;
        return;
    }
    readFlags(source, flags);
    static const bool guarded = (pcre_stack_guard = &refuseDeepCompile, true);
    static_cast<void>(guarded);
    int error = 0;
    {
        RegExpToplevelScope compiling(toplevel());
        const Subject text(core(), source, Subject::Ending::Nul);
        const char* message = nullptr;
        int offset = 0;
        // PCRE reads the pattern up to its first NUL.
        pcre* code = pcre_compile2(text.pcreText(), int(m_optionFlags), &error, &message, &offset, nullptr);
        m_compiled = std::make_shared<PcreProgram>(code);
        if (code)
            error = 0;
    }
    // A compile stopped for want of stack would work with more: it is not remembered.
    if (!found.entry || error == kStackGuardRefused)
        return;
    RegExpCache::Entry& entry = *found.entry;
    entry.source = source;
    entry.flags = flags;
    entry.global = m_global;
    entry.options = int32_t(m_optionFlags);
    entry.hasNamedGroups = m_hasNamedGroups;
    entry.compiled = m_compiled;
}

// --- Natives ---

Atom RegExpObject::exec(String* subject)
{
    Subject copy(core(), subject ? subject : core()->constants().null);
    // A global RegExp goes on from lastIndex; a negative one matches nowhere.
    int64_t start = 0;
    if (m_global)
        start = m_lastIndex > 0 ? copy.offsetOf(m_lastIndex) : m_lastIndex;
    const Match match = matchAt(copy, start);
    if (m_global)
        m_lastIndex = match.found() ? copy.positionOf(match.end()) : 0;
    return match.found() ? matchArray(copy, match)->atom() : nullObjectAtom;
}

Atom RegExpObject::call(int32_t argc, Atom* argv)
{
    AvmCore* core = this->core();
    return exec(argc >= 1 ? core->atomToString(argv[1]) : core->constants().empty);
}

// --- What String's methods ask ---

int32_t RegExpObject::search(String* subject)
{
    Subject copy(core(), subject ? subject : core()->constants().null);
    const Match match = matchAt(copy, 0);
    return match.found() ? copy.positionOf(match.start()) : -1;
}

ArrayObject* RegExpObject::match(String* subject)
{
    Subject copy(core(), subject ? subject : core()->constants().null);
    if (!m_global) {
        const Match match = matchAt(copy, 0);
        return match.found() ? matchArray(copy, match) : nullptr;
    }
    const int32_t saved = m_lastIndex;
    m_lastIndex = 0;
    // Each match starts where the last one ended; an empty match there ends the loop.
    // The matches are found first, so that the Array is made once at its size.
    struct Found {
        int32_t start;
        int32_t end;
        bool reported;
    };
    std::vector<Found> found;
    int64_t from = 0;
    for (;;) {
        const Match match = matchAt(copy, from);
        if (!match.found()) {
            m_lastIndex = 0;
            break;
        }
        m_lastIndex = copy.positionOf(match.end());
        if (match.end() == from)
            break;
        found.push_back({match.start(), match.end(), match.count > 0});
        from = match.end();
        // Once the first matches show how densely they fall, room for the rest of the
        // subject at that rate is taken at once: growing by doubling would copy the
        // list again and again into fresh memory. Each match takes a byte at least,
        // which bounds the room.
        if (found.size() == kDensityProbe) {
            const int64_t rate = int64_t(kDensityProbe) * copy.length() / from;
            const int64_t bound = std::min(int64_t(kDensityProbe) + copy.length() - from, kMostEstimated);
            found.reserve(size_t(std::min(rate + rate / 8, bound)));
        }
    }
    if (m_lastIndex == saved)
        ++m_lastIndex;
    ArrayObject* matches = ArrayClass::of(toplevel())->newArray(uint32_t(found.size()));
    for (const Found& f : found)
        matches->appendElement(f.reported ? stringAtom(copy.text(f.start, f.end)) : undefinedAtom);
    return matches;
}

ArrayObject* RegExpObject::split(String* subject, uint32_t limit)
{
    ArrayObject* pieces = ArrayClass::of(toplevel())->newArray();
    if (limit == 0)
        return pieces;
    Subject copy(core(), subject ? subject : core()->constants().null);
    const bool emptySource = m_source->isEmpty();
    uint32_t count = 0;
    int64_t from = 0;
    auto append = [&](Atom piece) {
        pieces->appendElement(piece);
        return ++count == limit;
    };
    for (;;) {
        const Match match = matchAt(copy, from);
        if (!match.found())
            break;
        int64_t start = match.start();
        if (match.isEmpty()) {
            // Only the empty source moves on past an empty match, one character at a time.
            start = from + copy.sequenceAt(from);
            if (!emptySource)
                break;
        }
        const int64_t end = start + (match.end() - match.start());
        if (end > copy.length()) {
            from = end;
            break;
        }
        if (append(stringAtom(copy.text(int32_t(from), int32_t(start)))))
            return pieces;
        for (int group = 1; group < match.count; ++group) {
            const Atom value = match.hasGroup(group) ? stringAtom(groupText(copy, match, group)) : undefinedAtom;
            if (append(value))
                return pieces;
        }
        from = end;
    }
    if (from <= copy.length())
        append(stringAtom(copy.text(int32_t(from), copy.length())));
    return pieces;
}

namespace {

// Adds bytes [from, to) of a copy to `out`.
void appendBytes(std::string& out, const char* bytes, int64_t from, int64_t to)
{
    out.append(bytes + from, size_t(to - from));
}

} // namespace

String* RegExpObject::groupText(const Subject& copy, const Match& match, int group) const
{
    return copy.text(match.vector[2 * group], match.vector[2 * group + 1]);
}

void RegExpObject::appendSubstitution(std::string& out, const char* replacement, const Subject& copy,
                                      const Match& match) const
{
    const char* bytes = copy.bytes();
    const int groups = match.count - 1;
    for (const char* r = replacement; *r;) {
        if (r[0] != '$') {
            const char* next = std::strchr(r, '$');
            const size_t run = next ? size_t(next - r) : std::strlen(r);
            out.append(r, run);
            r += run;
            continue;
        }
        const char form = r[1];
        if (form == '$') {
            out += '$';
            r += 2;
        } else if (form == '&') {
            appendBytes(out, bytes, match.start(), match.end());
            r += 2;
        } else if (form == '`') {
            appendBytes(out, bytes, 0, match.start());
            r += 2;
        } else if (form == '\'') {
            // The rest of the subject, up to a U+0000 in it.
            out.append(bytes + match.end(), ::strnlen(bytes + match.end(), size_t(copy.length() - match.end())));
            r += 2;
        } else if (isDigit(form)) {
            // Two digits when they name a group reported, else one.
            int number = form - '0';
            if (isDigit(r[2])) {
                const int twoDigits = number * 10 + (r[2] - '0');
                if (twoDigits >= 1 && twoDigits <= groups)
                    number = twoDigits;
            }
            if (number < 1 || number > groups) {
                out += '$';
                ++r;
                continue;
            }
            if (match.hasGroup(number))
                appendBytes(out, bytes, match.vector[2 * number], match.vector[2 * number + 1]);
            r += number > 9 ? 3 : 2;
        } else {
            out += '$';
            ++r;
        }
    }
}

template <class Insert>
String* RegExpObject::replaceMatches(Subject& copy, bool matchAtEnd, Insert insert)
{
    const char* bytes = copy.bytes();
    const int32_t length = copy.length();
    std::string out;
    int64_t p = 0;
    // The first match is looked for from the start whatever `global` says.
    Match match = matchAt(copy, 0);
    while ((matchAtEnd ? p <= length : p < length) && match.count >= 1) {
        appendBytes(out, bytes, p, match.start());
        insert(out, match);
        p = match.end();
        if (match.isEmpty() && m_global) {
            // An empty match keeps the character after it and moves past it.
            if (p < length) {
                const int32_t step = copy.sequenceAt(p);
                appendBytes(out, bytes, p, p + step);
                p += step;
            } else {
                ++p;
            }
        }
        if (!m_global)
            break;
        match = matchAt(copy, p);
    }
    if (p < length)
        appendBytes(out, bytes, p, length);
    return core()->newStringUTF8(out.data(), int32_t(out.size()), Utf8Decoding::Lenient);
}

String* RegExpObject::replaceByString(String* subject, String* replacement)
{
    AvmCore* core = this->core();
    Subject copy(core, subject ? subject : core->constants().null);
    // The replacement is never given to PCRE: its own units come back as they are.
    const Utf8StringHolder with(replacement ? replacement : core->constants().null);
    return replaceMatches(copy, true,
                          [&](std::string& out, const Match& match) { appendSubstitution(out, with.c_str(), copy, match); });
}

String* RegExpObject::replaceByFunction(String* subject, ScriptObject* function)
{
    AvmCore* core = this->core();
    Subject copy(core, subject ? subject : core->constants().null);
    // Only matches that start before the end call the function.
    return replaceMatches(copy, false, [&](std::string& out, const Match& match) {
        // The arguments stay on the native stack, where the collector sees them while
        // the function runs: receiver, match, groups, position and subject.
        Atom argv[1 + kVectorSize / 3 + 2];
        int32_t argc = 0;
        argv[0] = undefinedAtom;
        argv[++argc] = stringAtom(groupText(copy, match, 0));
        for (int group = 1; group < match.count; ++group)
            argv[++argc] = stringAtom(match.hasGroup(group) ? groupText(copy, match, group) : core->constants().empty);
        argv[++argc] = intToAtom(gc(), copy.positionOf(match.start()));
        argv[++argc] = stringAtom(copy.string());
        const Utf8StringHolder result(core->atomToString(function->call(argc, argv)));
        out.append(result.c_str(), size_t(result.length()));
    });
}

} // namespace ovrik
