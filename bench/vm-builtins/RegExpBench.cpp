// RegExp against PCRE alone, measured side by side in one run.
//
// exec of a two-group pattern on a subject of about 1 KB whose only match is at its end,
// ASCII (/0) and non-ASCII (/1: é and 中 before the match), against pcre_exec of the same
// program on the same UTF-8 bytes prepared once: the RegExp's side adds the UTF-8 copy,
// the conversion of the match's position and the match Array. Target: at most 1.5x.
//
// A global match of a word pattern over 100 KB of words, against a pcre_exec loop that
// copies each match into a std::string: the RegExp's side adds a String and an element
// per match. Target: at most 2x.
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <pcre.h>

#include <string>

namespace {

using namespace ovrik;

constexpr const char* kTwoGroups = "(\\d+)-(\\d+)";
constexpr const char* kWords = "\\w+";

struct Library : tarmo::bench::BuiltinMachine {
    RegExpObject* regexp(const char* pattern, const char* flags)
    {
        auto* regexps = static_cast<RegExpClass*>(toplevel()->builtinClass(BuiltinClassId::RegExp));
        return regexps->newRegExp(core().newStringUTF8(pattern), core().internStringLatin1(flags));
    }
};

// About 1 KB of UTF-8 text without digits, then the match "12-34".
std::string subjectAtEnd(bool ascii)
{
    std::string text;
    while (text.size() < 1024)
        text += ascii ? "abcd efgh " : "é中éa 中中 ";
    return text + "12-34";
}

// About 100 KB of words of three to eight letters.
std::string words()
{
    static const char* const kSome[] = {"tooth", "brush", "cat", "decay", "clean", "smile", "gum", "sparkle"};
    std::string text;
    for (size_t i = 0; text.size() < 100 * 1024; ++i)
        text += std::string(kSome[i % 8]) + (i % 5 == 4 ? ", " : " ");
    return text;
}

// The program PCRE makes of `pattern` with the options a RegExp without flags passes.
pcre* compile(const char* pattern)
{
    const char* message = nullptr;
    int offset = 0;
    return pcre_compile2(pattern, PCRE_UTF8, nullptr, &message, &offset, nullptr);
}

void BM_RegExpExecAtEnd(benchmark::State& state)
{
    Library library;
    RegExpObject* regexp = library.regexp(kTwoGroups, "");
    String* subject = library.core().newStringUTF8(subjectAtEnd(state.range(0) == 0).c_str());
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(regexp->exec(subject)); });
}
BENCHMARK(BM_RegExpExecAtEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PcreExecAtEnd(benchmark::State& state)
{
    const std::string subject = subjectAtEnd(state.range(0) == 0);
    pcre* code = compile(kTwoGroups);
    int vector[99];
    tarmo::bench::loop(state, [&] {
        benchmark::DoNotOptimize(pcre_exec(code, nullptr, subject.data(), int(subject.size()), 0, PCRE_NO_UTF8_CHECK,
                                           vector, 99));
    });
    pcre_free(code);
}
BENCHMARK(BM_PcreExecAtEnd)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_RegExpGlobalMatch(benchmark::State& state)
{
    Library library;
    RegExpObject* regexp = library.regexp(kWords, "g");
    String* subject = library.core().newStringUTF8(words().c_str());
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(regexp->match(subject)); });
}
BENCHMARK(BM_RegExpGlobalMatch)->Unit(benchmark::kMillisecond);

void BM_PcreGlobalMatchLoop(benchmark::State& state)
{
    const std::string subject = words();
    pcre* code = compile(kWords);
    int vector[99];
    tarmo::bench::loop(state, [&] {
        std::string match;
        int from = 0;
        size_t matches = 0;
        while (pcre_exec(code, nullptr, subject.data(), int(subject.size()), from, PCRE_NO_UTF8_CHECK, vector, 99) >
                   0 &&
               vector[1] > from) {
            match.assign(subject.data() + vector[0], size_t(vector[1] - vector[0]));
            benchmark::DoNotOptimize(match.data());
            from = vector[1];
            ++matches;
        }
        benchmark::DoNotOptimize(matches);
    });
    pcre_free(code);
}
BENCHMARK(BM_PcreGlobalMatchLoop)->Unit(benchmark::kMillisecond);

} // namespace
