// The input method's composition on a TextField: the field's engine is its own client,
// so each operation reads or edits the engine's text, selection and composition range.
#include "api/text/TextFieldObject.h"

#include "player/display/SObject.h"
#include "player/textfields/RichEdit.h"

#include "render/software/Geometry.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovrik {

namespace {

constexpr double kTwipsPerPixel = 20.0;

std::u16string textOfRange(const vello::RichEdit& field, int32_t from, int32_t to)
{
    const std::unique_ptr<uint16_t[]> units = field.getText(from, to, nullptr);
    return units ? std::u16string(reinterpret_cast<const char16_t*>(units.get())) : std::u16string();
}

std::u16string allText(const vello::RichEdit& field)
{
    return textOfRange(field, 0, field.m_textLength);
}

int32_t clampIndex(const vello::RichEdit& field, int32_t index)
{
    return std::clamp(index, 0, field.m_textLength);
}

// Where the next composition goes: the open one, else the selection.
std::pair<int32_t, int32_t> compositionTarget(const vello::RichEdit& field)
{
    if (field.m_composing)
        return {clampIndex(field, field.m_compositionStart), clampIndex(field, field.m_compositionEnd)};
    return {std::min(field.m_selectionStart, field.m_selectionEnd),
            std::max(field.m_selectionStart, field.m_selectionEnd)};
}

void selectRange(vello::RichEdit& field, int32_t from, int32_t to)
{
    field.setSelection(clampIndex(field, from), clampIndex(field, to), false, false, true, false);
}

} // namespace

bool TextFieldObject::imeInsertText(const std::u16string& text)
{
    vello::RichEdit* const field = engine();
    if (!field || field->isLockedForEdit())
        return false;
    const std::u16string before = allText(*field);
    field->insertString(text, true);
    if (allText(*field) == before)
        return false;
    markChanged();
    dispatchChangeEvent();
    return true;
}

void TextFieldObject::imeUpdateComposition(const std::u16string& text, int32_t start, int32_t end)
{
    vello::RichEdit* const field = engine();
    if (!field || field->isLockedForEdit())
        return;
    const auto [from, to] = compositionTarget(*field);
    selectRange(*field, from, to);
    // The composition is shown as it stands; the field's typing rules apply once it is
    // confirmed.
    field->insertString(text, false);
    const int32_t after = std::max(field->m_selectionStart, field->m_selectionEnd);
    field->m_compositionStart = from;
    field->m_compositionEnd = after;
    field->m_composing = after > from;
    selectRange(*field, from + std::clamp(start, 0, after - from), from + std::clamp(end, 0, after - from));
    markChanged();
}

void TextFieldObject::imeConfirmComposition(const std::u16string& text, bool preserveSelection)
{
    vello::RichEdit* const field = engine();
    if (!field || field->isLockedForEdit())
        return;
    const int32_t keptStart = field->m_selectionStart;
    const int32_t keptEnd = field->m_selectionEnd;
    const std::u16string before = allText(*field);
    const auto [from, to] = compositionTarget(*field);
    selectRange(*field, from, to);
    field->insertString(text, true);
    field->m_composing = false;
    field->m_compositionStart = 0;
    field->m_compositionEnd = 0;
    if (preserveSelection)
        selectRange(*field, keptStart, keptEnd);
    markChanged();
    if (allText(*field) != before)
        dispatchChangeEvent();
}

bool TextFieldObject::imeGetTextBounds(int32_t start, int32_t end, render::SRECT* out)
{
    vello::RichEdit* const field = engine();
    if (!field)
        return false;
    field->updateDeviceMatrix();
    render::SRECT box;
    render::rectSetEmpty(&box);
    const bool caret = end <= start;
    for (int32_t index = std::max(start, 0); index < (caret ? start + 1 : end); ++index) {
        render::SRECT character;
        if (field->getCharBoundaries(index, &character, caret))
            render::rectUnion(box, character, &box);
    }
    if (render::rectIsEmpty(box))
        return false;
    *out = {int32_t(std::floor(box.xmin / kTwipsPerPixel)), int32_t(std::ceil(box.xmax / kTwipsPerPixel)),
            int32_t(std::floor(box.ymin / kTwipsPerPixel)), int32_t(std::ceil(box.ymax / kTwipsPerPixel))};
    return true;
}

bool TextFieldObject::imeGetCompositionRange(int32_t* start, int32_t* end)
{
    const vello::RichEdit* const field = engine();
    if (!field)
        return false;
    *start = field->m_compositionStart;
    *end = field->m_compositionEnd;
    return *end > *start;
}

bool TextFieldObject::imeGetSelection(int32_t* start, int32_t* end, bool* hasClient)
{
    const vello::RichEdit* const field = engine();
    *start = -1;
    *end = -1;
    *hasClient = false;
    if (!field)
        return false;
    *start = std::min(field->m_selectionStart, field->m_selectionEnd);
    *end = std::max(field->m_selectionStart, field->m_selectionEnd);
    *hasClient = field->isEditable();
    return true;
}

void TextFieldObject::imeSelectRange(int32_t anchor, int32_t active)
{
    if (vello::RichEdit* const field = engine())
        selectRange(*field, anchor, active);
}

bool TextFieldObject::imeGetTextInRange(int32_t start, int32_t end, std::u16string* out)
{
    const vello::RichEdit* const field = engine();
    if (!field || start < 0 || end <= start)
        return false;
    *out = textOfRange(*field, clampIndex(*field, start), clampIndex(*field, end));
    return !out->empty();
}

} // namespace ovrik
