// A key typed into the first paragraph of a wrapped field of 200 paragraphs against the
// same key typed at the same place in a field of that one paragraph, each taken out again
// with Backspace, through the field's key entry: the relayout after each key stops at the
// first paragraph end whose lines come out as they were, so the 199 paragraphs after the
// edit cost next to nothing.
#include "bench/Loop.h"
#include "bench/player-textfields/WrappedField.h"

#include "player/objects/PointerState.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

using benchsupport::WrappedField;

constexpr int32_t kBackspace = 8;
// Inside the first paragraph's second line: the key's paragraph wraps again as a whole.
constexpr int32_t kCaret = 30;

void typeAndTakeBack(benchmark::State& state, int32_t paragraphs)
{
    WrappedField wrapped(paragraphs);
    vello::RichEdit& field = *wrapped.field;
    field.m_defaultFormat = *field.getCharFormatAt(0);
    vello::VelloKey letter;
    letter.keyValue = 'e';
    vello::VelloKey backspace;
    backspace.keyValue = kBackspace;
    backspace.isSpecial = true;
    field.setSelection(kCaret, kCaret, true, false, false, false);
    tarmo::bench::loop(state, [&] {
        field.handleKey(letter);
        field.handleKey(backspace);
    });
    state.counters["lines"] = field.lineCount();
}

void BM_TypeInTheFirstOf200Paragraphs(benchmark::State& state)
{
    typeAndTakeBack(state, benchsupport::kParagraphs);
}
BENCHMARK(BM_TypeInTheFirstOf200Paragraphs);

void BM_TypeInOneParagraph(benchmark::State& state)
{
    typeAndTakeBack(state, 1);
}
BENCHMARK(BM_TypeInOneParagraph);

} // namespace
