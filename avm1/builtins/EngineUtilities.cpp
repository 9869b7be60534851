#include "avm1/builtins/EngineUtilities.h"

#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

#include <limits>

namespace vello {
namespace {

const char* skipSign(const char* text)
{
    if (*text == '+' || *text == '-')
        ++text;
    return text;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The value of a digit in any radix up to 36, or 36 for anything else.
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 36;
}

constexpr int8_t kPixelFormatBits[] = {1, 2, 4, 8, 16, 16, 24, 32, 32, 32, 32};

} // namespace

bool isOctalText(const char* text)
{
    if (!text)
        return false;
    text = skipSign(text);
    if (*text != '0')
        return false;
    for (++text; *text; ++text) {
        if (*text < '0' || *text > '7')
            return false;
    }
    return true;
}

bool hasHexPrefix(const char* text)
{
    if (!text)
        return false;
    text = skipSign(text);
    return text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

double parseIntegerText(const char* text, int radix)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    if (!text || radix < 2 || radix > 36)
        return kNaN;
    while (isSpace(*text))
        ++text;
    const bool negative = *text == '-';
    text = skipSign(text);
    double sum = 0;
    bool anyDigit = false;
    for (int digit; (digit = digitValue(*text)) < radix; ++text) {
        sum = digit + radix * sum;
        anyDigit = true;
    }
    if (!anyDigit)
        return kNaN;
    return negative ? -sum : sum;
}

SObject* firstButtonIn(SObject* node)
{
    const auto isButton = [](const SObject* n) {
        return n->character && n->character->type == CharacterType::Button;
    };
    if (!node || isButton(node))
        return node;
    // Depth first over the parent links, so a deeply nested subtree costs no stack.
    SObject* at = node->firstChild;
    while (at) {
        if (isButton(at))
            return at;
        if (at->firstChild) {
            at = at->firstChild;
            continue;
        }
        while (at != node && !at->nextSibling)
            at = at->parent;
        if (at == node)
            break;
        at = at->nextSibling;
    }
    return nullptr;
}

int8_t pixelFormatBits(int format)
{
    if (format < 0 || format >= static_cast<int>(sizeof kPixelFormatBits))
        return 0;
    return kPixelFormatBits[format];
}

void makeNumberArray(ScriptAtom& result, ObjectHost& player, const float* values, int32_t count)
{
    result.release();
    result.setUndefined();
    ScriptObject* const array = player.newArray(0);
    if (!array)
        return;
    result.setObject(array);
    for (int32_t i = 0; i < count; ++i) {
        ScriptAtom number;
        number.setNumber(player, double(values[i]));
        array->push(number, 0);
        number.release();
    }
}

} // namespace vello
