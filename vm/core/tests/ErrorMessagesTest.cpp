#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrik {
namespace {

TEST(VmErrorMessages, HoldsOnlyVirtualMachineNumbersWithTexts)
{
    ASSERT_FALSE(vmErrorMessages().empty());
    int32_t previous = 0;
    for (const ErrorMessage& m : vmErrorMessages()) {
        EXPECT_GT(m.id, previous) << "table not strictly sorted at " << m.id;
        EXPECT_GE(m.id, 1000) << m.id;
        EXPECT_LE(m.id, 2058) << m.id;
        ASSERT_NE(m.text, nullptr) << m.id;
        EXPECT_NE(std::string_view(m.text), "") << m.id;
        // Every placeholder of a VM template is one of the three thrower arguments.
        for (const char* p = m.text; *p; ++p) {
            if (*p == '%') {
                EXPECT_TRUE(p[1] >= '1' && p[1] <= '3') << m.id << ": " << m.text;
            }
        }
        previous = m.id;
    }
}

TEST(VmErrorMessages, FindsTextsByNumber)
{
    const struct {
        int32_t id;
        const char* text;
    } cases[] = {
        {1000, "The system is out of memory."},
        {1009, "Cannot access a property or method of a null object reference."},
        {1010, "A term is undefined and has no properties."},
        {1015, "Method %1 cannot set default xml namespace"},
        {1023, "Stack overflow occurred."},
        {1034, "Type Coercion failed: cannot convert %1 to %2."},
        {1042, "Not an ABC file.  major_version=%1 minor_version=%2."},
        {1063, "Argument count mismatch on %1. Expected %2, got %3."},
        {1078, "Illegal opcode/multiname combination: %1<%2>."},
        {1083, "The prefix \"%1\" for element \"%2\" is not bound."},
        {1084, "Element or attribute (\"%1\") does not match QName production: "
               "QName::=(NCName':')?NCName."},
        {1085, "The element type \"%1\" must be terminated by the matching end-tag \"</%2>\"."},
        {1104, "Attribute \"%1\" was already specified for element \"%2\"."},
        {1107, "The ABC data is corrupt, attempt to read out of bounds."},
        {1128, "Incorrect number of type parameters for %1. Expected %2, got %3."},
        {1502, "A script has executed for longer than the default timeout period of 15 seconds."},
        {1503, "A script failed to exit after 30 seconds and was terminated."},
        {1508, "The value specified for argument %1 is invalid."},
        {2006, "The supplied index is out of bounds."},
        {2007, "Parameter %1 must be non-null."},
        {2008, "Parameter %1 must be one of the accepted values."},
        {2030, "End of file was encountered."},
        {2058, "There was an error decompressing the data."},
    };
    for (const auto& c : cases) {
        const char* text = vmErrorText(c.id);
        ASSERT_NE(text, nullptr) << c.id;
        EXPECT_STREQ(text, c.text) << c.id;
    }
}

TEST(VmErrorMessages, HasNoTextForNumbersItDoesNotKnow)
{
    // Below and above the range, gaps inside it, and player numbers the player's own
    // table answers.
    for (int32_t id : {-1, 0, 999, 1036, 1037, 1041, 1500, 1505, 2000, 2005, 2012, 2059, 3000})
        EXPECT_EQ(vmErrorText(id), nullptr) << id;
}

TEST(PlayerErrorMessages, HoldsOnlyPlayerNumbersWithTextsTheMachineDoesNotKnow)
{
    ASSERT_FALSE(playerErrorMessages().empty());
    int32_t previous = 0;
    for (const ErrorMessage& m : playerErrorMessages()) {
        EXPECT_GT(m.id, previous) << "table not strictly sorted at " << m.id;
        EXPECT_GE(m.id, 2000) << m.id;
        EXPECT_LE(m.id, 3503) << m.id;
        ASSERT_NE(m.text, nullptr) << m.id;
        EXPECT_NE(std::string_view(m.text), "") << m.id;
        EXPECT_EQ(vmErrorText(m.id), nullptr) << m.id;
        EXPECT_STREQ(playerErrorText(m.id, 0), m.text) << m.id;
        EXPECT_EQ(playerErrorText(m.id, 1), nullptr) << "one message language: " << m.id;
        // Every placeholder of a player template is one of the six thrower arguments.
        for (const char* p = m.text; *p; ++p) {
            if (*p == '%') {
                EXPECT_TRUE(p[1] >= '1' && p[1] <= '6') << m.id << ": " << m.text;
            }
        }
        previous = m.id;
    }
    // The machine's own numbers in the player's range, numbers raised without a text, and
    // gaps.
    for (int32_t id : {1009, 2006, 2007, 2030, 2058, 2125, 2999, 3016, 3504})
        EXPECT_EQ(playerErrorText(id, 0), nullptr) << id;
}

TEST(ErrorMessageTemplate, AppendsTheTextOnlyWhenGiven)
{
    EXPECT_EQ(errorMessageTemplate(1009, nullptr), "Error #1009");
    EXPECT_EQ(errorMessageTemplate(1009, vmErrorText(1009)),
              "Error #1009: Cannot access a property or method of a null object reference.");
    EXPECT_EQ(errorMessageTemplate(1036, vmErrorText(1036)), "Error #1036");
    EXPECT_EQ(errorMessageTemplate(-5, "x"), "Error #-5: x");
}

struct SubstitutionCase {
    const char* what;
    const char* templ;
    std::vector<std::optional<std::string_view>> args;
    const char* expected;
};

TEST(SubstitutePlaceholders, ReplacesNumberedPlaceholdersByTheirArguments)
{
    const SubstitutionCase cases[] = {
        {"one argument", "%1 is not a function.", {"foo"}, "foo is not a function."},
        {"three arguments", "Argument count mismatch on %1. Expected %2, got %3.",
         {"f()", "2", "3"}, "Argument count mismatch on f(). Expected 2, got 3."},
        {"placeholders out of order and adjacent", "%2%1<%3>", {"a", "b", "c"}, "ba<c>"},
        {"a placeholder used twice", "%1 and %1", {"x"}, "x and x"},
        {"a null argument writes nothing", "[%1|%2]", {std::nullopt, "b"}, "[|b]"},
        {"an empty argument", "<%1>", {""}, "<>"},
        {"an argument holding a placeholder is not expanded again", "%1 %2", {"%2", "z"}, "%2 z"},
        {"no placeholder", "Stack overflow occurred.", {"unused"}, "Stack overflow occurred."},
        {"%0 is not a placeholder", "%0", {"a"}, "%0"},
        {"a number beyond the arguments is copied", "%1 %4", {"a", "b", "c"}, "a %4"},
        {"a lone percent sign at the end", "100%", {"a"}, "100%"},
        {"percent before a placeholder", "%%1", {"a"}, "%a"},
        {"a percent sign followed by a letter", "%s", {"a"}, "%s"},
        {"no arguments", "%1", {}, "%1"},
    };
    for (const SubstitutionCase& c : cases) {
        std::string out = "> ";
        substitutePlaceholders(c.templ, c.args, out);
        EXPECT_EQ(out, std::string("> ") + c.expected) << c.what;
    }
}

TEST(SubstitutePlaceholders, FormatsAVmMessageWithItsPrefix)
{
    const std::optional<std::string_view> args[] = {"Object", "Foo", std::nullopt};
    std::string message;
    substitutePlaceholders(errorMessageTemplate(1034, vmErrorText(1034)), args, message);
    EXPECT_EQ(message, "Error #1034: Type Coercion failed: cannot convert Object to Foo.");
}

} // namespace
} // namespace ovrik
