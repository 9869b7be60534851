#include "vm/core/ErrorMessages.h"

#include "vm/core/PlayerErrorMessages.h"

#include <algorithm>
#include <array>

namespace ovrik {
namespace {

// Texts are stored once for the one message language, "en".
constexpr size_t countsText(const char* text)
{
    return text ? 1 : 0;
}

// The rows of `all` that have a text, in their order.
template <size_t Count, size_t N>
constexpr std::array<ErrorMessage, Count> withTexts(const ErrorMessage (&all)[N])
{
    std::array<ErrorMessage, Count> rows{};
    size_t n = 0;
    for (const ErrorMessage& m : all) {
        if (m.text)
            rows[n++] = m;
    }
    return rows;
}

constexpr bool strictlyIncreasing(std::span<const ErrorMessage> rows)
{
    return std::ranges::adjacent_find(rows, [](const ErrorMessage& a, const ErrorMessage& b) {
               return a.id >= b.id;
           }) == rows.end();
}

// The text of `id` in sorted `rows`, or null.
const char* findText(std::span<const ErrorMessage> rows, int32_t id)
{
    const auto entry = std::ranges::lower_bound(rows, id, {}, &ErrorMessage::id);
    if (entry == rows.end() || entry->id != id)
        return nullptr;
    return entry->text;
}

#define OVRIK_ERROR_HAS_TEXT(name, number, text) +countsText(text)
#define OVRIK_ERROR_ROW(name, number, text) {number, text},

constexpr ErrorMessage kAllVmRows[] = {OVRIK_VM_ERRORS(OVRIK_ERROR_ROW)};
constexpr size_t kVmMessageCount = 0 OVRIK_VM_ERRORS(OVRIK_ERROR_HAS_TEXT);
constexpr std::array<ErrorMessage, kVmMessageCount> kVmMessages = withTexts<kVmMessageCount>(kAllVmRows);

constexpr ErrorMessage kAllPlayerRows[] = {OVRIK_PLAYER_ERRORS(OVRIK_ERROR_ROW)};
constexpr size_t kPlayerMessageCount = 0 OVRIK_PLAYER_ERRORS(OVRIK_ERROR_HAS_TEXT);
constexpr std::array<ErrorMessage, kPlayerMessageCount> kPlayerMessages =
    withTexts<kPlayerMessageCount>(kAllPlayerRows);

#undef OVRIK_ERROR_ROW
#undef OVRIK_ERROR_HAS_TEXT

static_assert(strictlyIncreasing(kAllVmRows), "the message table is searched by bisection");
static_assert(strictlyIncreasing(kAllPlayerRows), "the message table is searched by bisection");

// The player's core asks its own table first: a number in both would hide the machine's text.
constexpr bool disjoint(std::span<const ErrorMessage> a, std::span<const ErrorMessage> b)
{
    for (const ErrorMessage& x : a) {
        for (const ErrorMessage& y : b) {
            if (x.id == y.id)
                return false;
        }
    }
    return true;
}
static_assert(disjoint(kAllVmRows, kAllPlayerRows), "a number belongs to the machine's list or the player's");

} // namespace

std::span<const ErrorMessage> vmErrorMessages()
{
    return kVmMessages;
}

const char* vmErrorText(int32_t id)
{
    return findText(kVmMessages, id);
}

std::span<const ErrorMessage> playerErrorMessages()
{
    return kPlayerMessages;
}

const char* playerErrorText(int32_t id, int32_t language)
{
    return language == 0 ? findText(kPlayerMessages, id) : nullptr;
}

std::string errorMessageTemplate(int32_t id, const char* text)
{
    std::string result = "Error #" + std::to_string(id);
    if (text) {
        result += ": ";
        result += text;
    }
    return result;
}

void substitutePlaceholders(std::string_view templ,
                            std::span<const std::optional<std::string_view>> args,
                            std::string& out)
{
    out.reserve(out.size() + templ.size());
    for (size_t i = 0; i < templ.size(); ++i) {
        const char c = templ[i];
        if (c == '%' && i + 1 < templ.size()) {
            const unsigned index = unsigned(templ[i + 1] - '1');
            if (index < 9 && index < args.size()) {
                if (args[index])
                    out += *args[index];
                ++i;
                continue;
            }
        }
        out += c;
    }
}

} // namespace ovrik
