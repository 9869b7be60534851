// Relayout after an edit against laying a whole field out, side by side in one run: one
// character typed into (or taken out of) the middle paragraph of a wrapped field of 200
// paragraphs relays that paragraph only, so it costs a small part of a full layout.
#include "bench/Loop.h"
#include "bench/player-textfields/WrappedField.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using benchsupport::WrappedField;

void BM_InsertOneCharacterInTheMiddle(benchmark::State& state)
{
    WrappedField wrapped;
    const int32_t lines = wrapped.field->lineCount();
    bool insert = true;
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            wrapped.editMiddle(insert);
            insert = !insert;
        },
        [&] { wrapped.field->relayoutFrom(0, 0); });
    state.counters["vs_full"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
    state.counters["lines"] = lines;
}
// A fixed count: the harness would otherwise run until the small timed side alone fills
// its minimum time, with a full layout beside every one of those iterations.
BENCHMARK(BM_InsertOneCharacterInTheMiddle)->UseManualTime()->Iterations(400);

} // namespace
