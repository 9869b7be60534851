// Fuzzed paragraphs through line creation on real fonts: UTF-16 text with a fuzzed size,
// tracking, kerning, ligature and break settings, locale and direction is prepared and
// shaped, then cut into lines of a fuzzed width with fuzzed tab stops and justifier
// factors; every line is positioned, programmed, walked by the iterator and dumped. Every
// outcome must be a result or an error in the store's cell: no crash, no read outside
// the store, no leak.
#include "text/layout/tests/LineText.h"
#include "text/layout/tests/OpenedFont.h"
#include "text/layout/tests/SystemFonts.h"

#include "text/layout/LineCreation.h"
#include "text/layout/LineDump.h"
#include "text/layout/LineFitting.h"
#include "text/layout/LineProgram.h"

#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace cts;

struct Fonts {
    std::unique_ptr<test::OpenedFont> latin;
    std::unique_ptr<test::OpenedFont> cjk;
};

std::unique_ptr<test::OpenedFont> openFamily(const char* family)
{
    const test::SystemFontFile file = test::findSystemFamily(family);
    if (file.path.empty())
        return nullptr;
    return std::make_unique<test::OpenedFont>(test::readFontFile(file.path), uint32_t(file.index));
}

struct Stops {
    TabStop stops[3];
    int32_t count = 0;
};

bool nextStop(void* context, int32_t position, TabStop* stop)
{
    const auto* s = static_cast<const Stops*>(context);
    for (int32_t k = 0; k < s->count; ++k)
        if (s->stops[k].position > position) {
            *stop = s->stops[k];
            return true;
        }
    return test::defaultTabStops(nullptr, position, stop);
}

bool dotAt(void* context, uint32_t charIndex)
{
    const auto* text = static_cast<const std::u16string*>(context);
    return charIndex < text->size() && ((*text)[charIndex] == u'.' || (*text)[charIndex] == u',');
}

const char* const kLocales[] = {"en", "fr", "th", "ja", "he", "ar", "lo", "zh_CN"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!Gelmo::GCHeap::instance())
        Gelmo::GCHeap::create({});
    static Fonts fonts{openFamily("DejaVu Sans"), openFamily("Noto Sans CJK JP")};
    constexpr size_t kHeader = 20;
    if (size < kHeader || !fonts.latin || !fonts.latin->font)
        return 0;
    const uint8_t flags = data[0];
    test::ParagraphOptions options;
    options.kerning = flags & 1;
    options.ligatures = flags & 2;
    const bool fitSomething = flags & 4;
    options.paragraphLevel = (flags >> 3) & 1;
    const int32_t mode = (flags >> 4) % 3;
    Font* font = (flags & 0x40) && fonts.cjk && fonts.cjk->font ? fonts.cjk->font : fonts.latin->font;
    options.locale = kLocales[data[1] % (sizeof(kLocales) / sizeof(kLocales[0]))];
    const int32_t fontSize = (1 + (data[2] | data[3] << 8) % 400) * 256;
    options.tracking = int32_t(int8_t(data[4])) * 16;
    const int32_t width = (data[5] | data[6] << 8) * 64;
    Stops stops;
    stops.count = data[7] % 4;
    for (int32_t k = 0; k < 3; ++k) {
        stops.stops[k].position = (data[8 + 3 * k] | data[9 + 3 * k] << 8) * 128;
        stops.stops[k].alignment = 1 + data[10 + 3 * k] % 4;
    }
    const int32_t spaceMin = data[17] * 16;
    const int32_t spaceOptimum = spaceMin + data[18] * 16;
    const int32_t spaceMax = spaceOptimum + data[19] * 16;

    std::u16string text;
    for (size_t i = kHeader; i + 1 < size && text.size() < 600; i += 2)
        text.push_back(char16_t(data[i] | data[i + 1] << 8));

    test::LineParagraph p(font, fontSize, text, options);
    if (!p.store || !p.justifier || p.store->error)
        return 0;
    setSpacingRow(p.justifier, 1, spaceMin, spaceOptimum, spaceMax);
    if (flags & 0x80)
        setLetterSpacing(p.justifier, 0, 0, 2048);
    p.justifier->mode = mode;
    TabResolver tabs;
    tabs.context = &stops;
    tabs.next = nextStop;
    DecimalProbe probe;
    probe.context = &text;
    probe.startsToken = dotAt;
    LineBaselines baselines;
    computeLineBaselines(&p.store->error, font, fontSize, flags & 0x80 ? kBaselineIdeographicBottom : kBaselineRoman,
                         0, &baselines);
    LineFitResult r;
    for (int32_t lines = 0; lines < 1000 && !p.store->error; ++lines) {
        const int32_t start = p.next;
        if (!p.nextLine(width, &r, &tabs, &probe, fitSomething))
            break;
        positionAtoms(p.store, start, r.breakIndex, baselines.values);
        (void)countAtoms(p.store, start, r.breakIndex);
        LineProgram* program = buildLineProgram(p.store, start, r.breakIndex, options.paragraphLevel,
                                                baselines.values);
        if (!program)
            break;
        ErrorCell err = 0;
        LineProgramIterator* it = LineProgramIterator::open(program, 0xF, &p.allocator, &err);
        LineItem item;
        while (it && it->hasNext() && it->next(&item)) {
        }
        LineProgramIterator::close(it);
        LineDumpWriter writer;
        LineDumpWriter::init(&writer, &p.allocator, {}, 0);
        LineDumpWriter::writeLine(&writer, nullptr, program, flags & 3);
        LineDumpWriter::release(&writer);
        LineProgram::destroy(&p.allocator, program);
    }
    return 0;
}
