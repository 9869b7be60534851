// edit_commands_fuzz: a field's text and a run of user input through its selection and
// editing entries: keys with any code and modifiers, typed characters, commands by name,
// presses, drags and releases at any point with any click count, script selections, focus
// changes and the selection's auto-scroll, with a clipboard that keeps what is copied and
// hands back any text. After every step the field's selection lies inside its text and
// its length is the sum of its lines'.
//
// The first byte picks the SWF version and the field's kind, the second the length of
// the text (one unit a byte) that follows; four bytes make each step after it.
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/IntakeStandIns.h"
#include "player/movie/ScriptPlayer.h"
#include "player/display/DisplayList.h"
#include "player/objects/PointerState.h"
#include "player/textfields/EditCommands.h"

#include "FieldFuzz_p.h"
#include "player/textfields/RichEdit.h"
#include "testsupport/KeepingClipboard.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Tags.h"

#include "memory/GC.h"
#include "memory/GCAutoEnter.h"
#include "memory/GCHeap.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace vello;

// A short run of steps keeps each input quick.
constexpr size_t kMaxSteps = 200;

// A player whose clipboard keeps what it is given.
class ClipboardPlayer final : public CorePlayer {
public:
    using CorePlayer::CorePlayer;
    PlatformEClipboard* clipboard() override { return &m_clipboard; }

    test::KeepingClipboard m_clipboard;
};

// A text unit of a byte: the line ends, a tab, spaces and hyphens often, a small letter
// as itself, another letter else.
uint16_t unitOf(uint8_t byte)
{
    static constexpr uint16_t kCommon[] = {'\n', '\r', '\t', ' ', '-', 0xa0, 0x4e00, 0};
    if (byte < 8)
        return kCommon[byte];
    return byte >= 'a' && byte <= 'z' ? byte : uint16_t('a' + byte % 26);
}

void check(RichEdit& field)
{
    int64_t total = 0;
    for (int32_t i = 0; i < field.lineCount(); ++i)
        total += field.line(i)->length();
    if (total != field.m_textLength || field.m_selectionStart < 0 || field.m_selectionEnd < 0
        || field.m_selectionStart > field.m_textLength || field.m_selectionEnd > field.m_textLength)
        __builtin_trap();
}

void step(RichEdit& field, ClipboardPlayer& player, const uint8_t* s)
{
    using Event = RichEdit::MouseEvent;
    switch (s[0] % 7) {
    case 0: {
        VelloKey key;
        key.isSpecial = true;
        key.keyValue = s[1] % 40;
        key.isCtrled = s[2] & 1;
        key.isAlt = s[2] & 2;
        key.isShifted = s[2] & 4;
        key.isCmd = s[2] & 8;
        field.handleKey(key);
        break;
    }
    case 1: {
        VelloKey key;
        key.keyValue = s[1] < 0x40 ? unitOf(s[1]) : (s[1] | s[2] << 8);
        key.isCmd = s[3] & 1;
        field.handleKey(key);
        break;
    }
    case 2: {
        const auto commands = editCommands();
        field.executeCommand(commands[s[1] % commands.size()].name);
        break;
    }
    case 3: {
        const auto kind = static_cast<Event::Kind>(s[1] % 4);
        field.handleMouseEvent({kind, int8_t(s[2]) * 40, int8_t(s[3]) * 12, 1 + (s[1] >> 2) % 4});
        break;
    }
    case 4:
        field.setSelection(int8_t(s[1]), int8_t(s[2]), s[3] & 1, s[3] & 2, s[3] & 4, s[3] & 8);
        field.m_interactionMode = (s[3] >> 4) & 1;
        break;
    case 5:
        field.setFocus(s[1] & 1);
        if (s[1] & 2)
            field.restoreSavedSelection();
        field.autoScrollSelection();
        break;
    case 6: {
        // What another application put on the clipboard.
        std::string text;
        for (int i = 1; i < 4; ++i)
            text += char(s[i] < 8 ? "\n\r\t -ab"[s[i]] : s[i]);
        player.m_clipboard.plain = text;
        break;
    }
    }
    check(field);
}

void run(const uint8_t* data, size_t size)
{
    const uint8_t mode = data[0];
    const auto version = static_cast<uint8_t>(5 + (mode & 7));
    const size_t units = std::min<size_t>(data[1], size - 2);
    const uint8_t* const text = data + 2;
    const uint8_t* const steps = text + units;
    const size_t stepCount = std::min((size - 2 - units) / 4, kMaxSteps);

    Gelmo::GC gc(Gelmo::GCHeap::instance(), 3);
    Gelmo::GCAutoEnter entered(&gc);
    {
        ClipboardPlayer player(&gc);
        IntakeHost host;
        RichEdit* const field = fuzz::fuzzField(gc, player, host, version);
        static constexpr uint32_t kKinds[] = {RichEdit::kMultiline, RichEdit::kWordWrap, RichEdit::kPassword,
                                              RichEdit::kReadOnly, RichEdit::kNotSelectable};
        for (size_t i = 0; i < std::size(kKinds); ++i) {
            if (mode & (8 << i))
                field->m_editFlags |= kKinds[i];
        }
        std::vector<uint16_t> typed;
        for (size_t i = 0; i < units; ++i)
            typed.push_back(unitOf(text[i]));
        field->insertUnits(typed.data(), int32_t(typed.size()), false, true);
        check(*field);
        for (size_t i = 0; i < stepCount; ++i)
            step(*field, player, steps + 4 * i);
        delete field;
        gc.collect();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    if (size < 2)
        return 0;
    if (Gelmo::GCHeap::instance())
        Gelmo::GCHeap::destroy();
    Gelmo::GCHeap::create({});
    run(input, size);
    Gelmo::GCHeap::destroy();
    return 0;
}
