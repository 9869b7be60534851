// A typed key against the insertion it makes, side by side in one run: a character typed
// at the middle of a wrapped field of 200 paragraphs and taken out again with Backspace,
// through the field's key entry (the key bindings, the command map, the caret kept in
// view, the typing format taken from the caret), against inserting and deleting the same
// character through the engine's insertion and deletion alone.
#include "bench/Loop.h"
#include "bench/player-textfields/WrappedField.h"

#include "player/objects/PointerState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using benchsupport::WrappedField;

constexpr int32_t kBackspace = 8;

void BM_TypeAndBackspaceInTheMiddle(benchmark::State& state)
{
    WrappedField wrapped;
    vello::RichEdit& field = *wrapped.field;
    field.m_defaultFormat = *field.getCharFormatAt(0);
    const int32_t middle = wrapped.middle;
    vello::VelloKey letter;
    letter.keyValue = 'e';
    vello::VelloKey backspace;
    backspace.keyValue = kBackspace;
    backspace.isSpecial = true;
    const uint16_t unit = 'e';
    field.setSelection(middle, middle, true, false, false, false);
    const tarmo::bench::SideSeconds seconds = tarmo::bench::loopSides(
        state,
        [&] {
            field.handleKey(letter);
            field.handleKey(backspace);
        },
        [&] {
            field.insertUnits(&unit, 1, true, true);
            field.deleteText(middle, middle + 1);
            field.setSelection(middle, middle, true, false, false, false);
        });
    state.counters["vs_insertion"] = seconds.baseline > 0 ? seconds.ours / seconds.baseline : 0;
}
// A fixed count, as for the relayout pair.
BENCHMARK(BM_TypeAndBackspaceInTheMiddle)->UseManualTime()->Iterations(200);

} // namespace
