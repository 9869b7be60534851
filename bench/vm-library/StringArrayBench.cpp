// Splitting a comma list and joining an Array through the built-in block, each at two
// sizes so the report shows whether the time grows linearly (the complexity rows): a
// join that copied its text at every element would grow with the square of the count.
// The baseline of each pair is the same text scanned once for its commas, measured in
// the same run. Splits are measured from 1 MB up: below that the pieces of one split
// fit before the collector first runs, so a smaller size would time less collection.
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/StringClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Multiname.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/exec/ExecCore.h"
#include "vm/exec/ExecToplevel.h"

#include "bench/BuiltinMachine.h"
#include "bench/Loop.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace ovrik;

// One core with a toplevel over the built-in block for a whole benchmark.
struct Library : tarmo::bench::BuiltinMachine {
    StringClass* strings() { return static_cast<StringClass*>(toplevel()->builtinClass(BuiltinClassId::String)); }
};

// A comma list of about `bytes` bytes: "item0,item1,...".
std::string commaList(int64_t bytes)
{
    std::string text;
    for (int i = 0; int64_t(text.size()) < bytes; ++i)
        text += "item" + std::to_string(i % 1000) + ",";
    text.pop_back();
    return text;
}

void BM_CountCommas(benchmark::State& state)
{
    Library library;
    String* list = library.core().newStringLatin1(commaList(state.range(0)).c_str());
    tarmo::bench::loop(state, [&] {
        int32_t commas = 0;
        for (int32_t at = list->indexOfCharCode(u','); at >= 0; at = list->indexOfCharCode(u',', at + 1))
            ++commas;
        benchmark::DoNotOptimize(commas);
    });
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CountCommas)->Arg(1 << 20)->Arg(2 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_SplitCommaList(benchmark::State& state)
{
    Library library;
    String* list = library.core().newStringLatin1(commaList(state.range(0)).c_str());
    const Atom comma = stringAtom(library.core().internStringLatin1(","));
    tarmo::bench::loop(state, [&] { benchmark::DoNotOptimize(library.strings()->_split(list, comma, 0xFFFFFFFFu)); });
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplitCommaList)->Arg(1 << 20)->Arg(2 << 20)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_JoinArray(benchmark::State& state)
{
    Library library;
    const auto count = uint32_t(state.range(0));
    ArrayObject* array = ArrayClass::of(library.toplevel())->newArray(count);
    for (uint32_t i = 0; i < count; ++i)
        array->appendElement(stringAtom(library.core().internStringLatin1("item")));
    const Multiname join(library.core().findPublicNamespace(), library.core().internStringLatin1("join"));
    auto* toplevel = static_cast<ExecToplevel*>(library.toplevel());
    for (auto _ : state) {
        Atom argv[] = {array->atom()};
        benchmark::DoNotOptimize(toplevel->callProperty(array->atom(), &join, 0, argv, array->vtable()));
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_JoinArray)->Arg(50000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
