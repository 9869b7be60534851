#include "player/objects/VelloKey.h"

#include <array>

namespace vello {

namespace {

constexpr int32_t kNoCode = -1;

// The US-layout key of each printable character from '!' (0x21) to '~' (0x7E): letters
// of either case give the capital's code, shifted digit symbols their digit's key.
constexpr std::array<int16_t, 94> kPrintableCodes = {
    49,  222, 51,  52,  53,  55,  222, 57,  48,  56,  187, 188, 189, 190, 191, // ! " # $ % & ' ( ) * + , - . /
    48,  49,  50,  51,  52,  53,  54,  55,  56,  57,                          // 0-9
    186, 186, 188, 187, 190, 191, 50,                                         // : ; < = > ? @
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,           // A-M
    78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,           // N-Z
    219, 220, 221, 54,  189, 192,                                             // [ \ ] ^ _ `
    65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,           // a-m
    78,  79,  80,  81,  82,  83,  84,  85,  86,  87,  88,  89,  90,           // n-z
    219, 220, 221, 192,                                                       // { | } ~
};

struct SpecialCode {
    int32_t identifier;
    int32_t code;
};
// The special keys with a fixed code.
constexpr SpecialCode kSpecialCodes[] = {
    {1, 37},   {2, 39},   {3, 36},   {4, 35},   {5, 45},   {6, 46},   {7, 12},  {8, 8},   {13, 13},
    {14, 38},  {15, 40},  {16, 33},  {17, 34},  {18, 9},   {19, 27},  {22, 19}, {23, 20}, {24, 144},
    {25, 145}, {32, 32},  {56, 91},  {57, 92},  {58, 93},  {101, 16}, {102, 17}, {103, 15}, {104, 18},
};

int32_t specialCode(int32_t identifier)
{
    // The function keys F1 to F15.
    if (identifier >= 41 && identifier <= 55)
        return identifier + 71;
    // Keys the virtual-key set lacks; 67 has none.
    if ((identifier >= 59 && identifier <= 66) || (identifier >= 68 && identifier <= 90))
        return 0x1000000 + (identifier - 59);
    for (const SpecialCode& special : kSpecialCodes) {
        if (special.identifier == identifier)
            return special.code;
    }
    return kNoCode;
}

int32_t keyPadCode(int32_t character)
{
    if (character >= '0' && character <= '9')
        return character + 48;
    if (character >= '*' && character <= '/')
        return character + 64;
    return 0;
}

} // namespace

int32_t VelloKey::getScanValue()
{
    if (scanValue != kNoCode)
        return scanValue;
    int32_t code;
    if (isSpecial)
        code = specialCode(keyValue);
    else if (isKeyPad)
        code = keyPadCode(keyValue);
    else if (keyValue >= 0x21 && keyValue <= 0x7E)
        code = kPrintableCodes[size_t(keyValue - 0x21)];
    else
        code = keyValue;
    scanValue = code;
    return code;
}

} // namespace vello
