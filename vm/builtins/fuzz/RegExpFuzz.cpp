// Feeds a pattern, its flags and a subject to RegExp and to the String natives that take
// one: construction, a global exec, search, match, split with a limit, and replace by a
// "$" text and by a function, in a toplevel over the built-in block.
//
// The input: byte 0 the widths (bit 0: the subject is 16-bit units, read in pairs; bit 1:
// the pattern too), byte 1 the flags (bits 0 to 4: g, i, m, s, x; bit 5: none given, so a
// "/pattern/flags" text brings its own), byte 2 the split limit (255: none), byte 3 the
// pattern's length in units; then the pattern and the subject. Whatever comes back must
// stay inside the subject (positions, lastIndex, piece counts), script errors (a
// recursion too deep for the stack) are caught, and the sanitizers watch every read.
#include "vm/builtins/fuzz/FuzzText.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/builtins/StringClass.h"
#include "vm/builtins/fuzz/FuzzWorld.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/StringTable.h"
#include "vm/core/Toplevel.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/glue/Aot.h"
#include "vm/library/BuiltinStartup.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"


#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace ovrik;

// Subjects longer than this add time, not paths.
constexpr size_t kMaxSubjectUnits = 512;

struct FuzzWorld : fuzz::BuiltinWorld {
    FuzzWorld()
    {
        regexps = static_cast<RegExpClass*>(toplevel->builtinClass(BuiltinClassId::RegExp));
        strings = static_cast<StringClass*>(toplevel->stringClass());
    }
    // Array.prototype.concat gives back the list of the arguments it was called with.
    // Asked for each input: this record is no root, so it holds no value across inputs.
    Atom recorder() const
    {
        const Multiname concatName(core->findPublicNamespace(), core->internStringLatin1("concat"));
        return aotGetPropertyOnAtom(toplevel, &concatName, toplevel->arrayClass()->get_prototype());
    }
    RegExpClass* regexps = nullptr;
    StringClass* strings = nullptr;
};

void require(bool holds)
{
    if (!holds)
        std::abort();
}

// Runs `step`, catching the script error it may raise.
template <class Step>
void guarded(AvmCore& core, Step step)
{
    TryFrame frame(&core);
    try {
        step();
    } catch (const ScriptException&) {
        frame.restoreForCatch();
    }
}

// An exec result must be null or an Array whose match lies inside the subject.
void checkMatch(Atom result, int32_t length)
{
    if (isNull(result))
        return;
    require(isObject(result));
    auto* match = atomPtr<ArrayObject>(result);
    const Atom first = match->getUintProperty(0);
    require(first == undefinedAtom || isString(first));
    if (isString(first))
        require(atomPtr<String>(first)->length() <= length);
}

void runInput(FuzzWorld& world, const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    AvmCore& core = *world.core;
    const bool wideSubject = data[0] & 1;
    const bool widePattern = data[0] & 2;
    const uint8_t flagBits = data[1];
    const uint32_t limit = data[2] == 255 ? 0xFFFFFFFFu : data[2];
    const size_t patternBytes = std::min<size_t>(size_t(data[3]) * (widePattern ? 2 : 1), size - 4);
    const uint8_t* rest = data + 4 + patternBytes;
    const size_t subjectBytes = std::min(size - 4 - patternBytes, kMaxSubjectUnits * (wideSubject ? 2 : 1));

    String* pattern = fuzzInputText(core, data + 4, patternBytes, widePattern);
    String* subject = fuzzInputText(core, rest, subjectBytes, wideSubject);
    const int32_t length = subject->length();
    Atom flags = undefinedAtom;
    if (!(flagBits & 0x20)) {
        static const char letters[] = "gimsx";
        char given[6] = {};
        size_t n = 0;
        for (int bit = 0; bit < 5; ++bit) {
            if (flagBits & (1 << bit))
                given[n++] = letters[bit];
        }
        flags = stringAtom(core.internStringLatin1(given));
    }

    RegExpObject* regexp = nullptr;
    guarded(core, [&] {
        Atom argv[] = {nullObjectAtom, stringAtom(pattern), flags};
        regexp = RegExpObject::as(world.regexps->construct(2, argv));
    });
    require(regexp != nullptr);
    const Atom regexpAtom = regexp->atom();

    guarded(core, [&] {
        for (int i = 0; i < 8; ++i) {
            const Atom result = regexp->exec(subject);
            checkMatch(result, length);
            require(regexp->get_lastIndex() >= 0 && regexp->get_lastIndex() <= length);
            if (isNull(result) || !regexp->get_global())
                break;
        }
    });
    guarded(core, [&] {
        const int32_t at = world.strings->_search(subject, regexpAtom);
        require(at >= -1 && at <= length);
    });
    guarded(core, [&] {
        ArrayObject* matches = world.strings->_match(subject, regexpAtom);
        if (regexp->get_global())
            require(matches && matches->getLength() <= uint32_t(length) + 1);
    });
    guarded(core, [&] {
        ArrayObject* pieces = world.strings->_split(subject, regexpAtom, limit);
        require(pieces->getLength() <= limit);
    });
    guarded(core, [&] {
        String* replacement = core.newStringLatin1("<$1|$&|$`|$'|$$|$01|$10|$9$>$");
        world.strings->_replace(subject, regexpAtom, stringAtom(replacement));
    });
    guarded(core, [&] { world.strings->_replace(subject, regexpAtom, world.recorder()); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld& world = ovrik::fuzz::persistentWorld<FuzzWorld>();
    runInput(world, data, size);
    world.gc->collect();
    return 0;
}
