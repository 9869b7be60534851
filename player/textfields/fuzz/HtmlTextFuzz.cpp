// html_text_fuzz: any text read as HTML into a placed field (of any version and kind, with
// or without a style sheet of tag, class and link styles), then the field's HTML written
// and read back, its links hovered and its trailing images placed. After each step the
// field's lines hold its whole text and the selection lies inside it.
//
// The first byte is the mode (FieldFuzz_p.h); the rest is the HTML text.
#include "player/core/CString.h"
#include "player/textfields/StyleSheets.h"
#include "player/textfields/TextFormatRecord.h"

#include "FieldFuzz_p.h"

#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace vello;

// A style record in the collector, as script text formats hold theirs.
struct HeldStyle : Gelmo::GCFinalizedObject {
    TextFormatRecord record;
};

// Styles for the selectors the reader and the link hover ask most.
class FuzzStyleSheet final : public StyleSheetImpl {
public:
    FuzzStyleSheet(Gelmo::GC& gc, TextHeap& heap)
    {
        for (HeldStyle*& held : m_held) {
            held = new (&gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) HeldStyle();
            held->record.init(&heap);
        }
        TextFormatRecord& p = m_held[0]->record;
        p.m_setMask = TextFormatRecord::kBold | TextFormatRecord::kLeftMargin;
        p.m_bold = 1;
        p.m_leftMargin = 4;
        TextFormatRecord& style = m_held[1]->record;
        style.m_setMask = TextFormatRecord::kSize | TextFormatRecord::kItalic;
        style.m_size = 30;
        style.m_italic = 1;
        style.m_display = TextFormatRecord::kInline;
        TextFormatRecord& hover = m_held[2]->record;
        hover.m_setMask = TextFormatRecord::kColor | TextFormatRecord::kUnderline;
        hover.m_color = 0xFF;
        hover.m_underline = 1;
        m_held[3]->record.m_display = TextFormatRecord::kNone;
    }
    const TextFormatRecord* getStyle(const char* selector) override
    {
        if (!std::strcmp(selector, "p") || !std::strcmp(selector, "li"))
            return &m_held[0]->record;
        if (selector[0] == '.')
            return &m_held[1]->record;
        if (!std::strcmp(selector, "A:hover") || !std::strcmp(selector, "a:link"))
            return &m_held[2]->record;
        if (!std::strcmp(selector, "x"))
            return &m_held[3]->record;
        return nullptr;
    }

private:
    // Held on the stack, which the collector scans.
    HeldStyle* m_held[4] = {};
};

void check(RichEdit& field)
{
    int64_t total = 0;
    for (int32_t i = 0; i < field.lineCount(); ++i)
        total += field.line(i)->length();
    if (total != field.m_textLength || field.m_selectionStart < 0 || field.m_selectionEnd < 0
        || field.m_selectionStart > field.m_textLength || field.m_selectionEnd > field.m_textLength)
        __builtin_trap();
}

void run(const uint8_t* data, size_t size)
{
    const uint8_t mode = data[0];
    const std::string html(reinterpret_cast<const char*>(data + 1), size - 1);

    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        CorePlayer player(&gc);
        FuzzStyleSheet sheet(gc, player);
        fuzz::HtmlFieldSetup setup(gc, player, mode);
        RichEdit& field = *setup.field;
        if (mode & fuzz::kStyleSheetMode)
            field.setStyleSheet(&sheet);
        field.setHtmlText(html.c_str(), true);
        check(field);

        const std::unique_ptr<char, void (*)(char*)> written(field.writeHtml(0, field.m_textLength), freeCString);
        field.setStyleSheet(nullptr);
        field.setHtmlText(written ? written.get() : "", true);
        check(field);
        const std::unique_ptr<char, void (*)(char*)> again(field.getHtmlText(), freeCString);
        if (!again)
            __builtin_trap();

        if (mode & fuzz::kStyleSheetMode)
            field.setStyleSheet(&sheet);
        for (const render::SPOINT point : {render::SPOINT{100, 100}, render::SPOINT{700, 350}, render::SPOINT{-5, 2}})
            field.updateLinkHover(point, point.x > 500);
        field.leaveLinkHover();
        field.placeTrailingImages();
        field.getImageAtPoint(render::SPOINT{1900, 200}, false);
        check(field);
        field.setStyleSheet(nullptr);
        delete setup.field;
        gc.collect();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 1)
        return 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    run(input, size);
    Gelmo::GCHeap::destroy();
    return 0;
}
