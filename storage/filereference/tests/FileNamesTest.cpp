// What the browse and download requests take from a path or URL as a file's name, and
// which names they accept.
#include "storage/filereference/BrowseInfo.h"

#include <gtest/gtest.h>

namespace vello {
namespace {

TEST(FileNamesTest, LastPathComponentIsWhatFollowsTheLastSlashOrColon)
{
    const struct {
        const char* text;
        const char* expected;
    } rows[] = {
        {"/home/user/notes.txt", "notes.txt"},
        {"/home/user/", ""},
        {"notes.txt", ""},
        {"", ""},
        {"disk:folder:file", "file"},
        {"http://a.example/dir/file.bin?x=1", "file.bin?x=1"},
        {"a/b:c", "c"},
        {"a:b/c", "c"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(lastPathComponent(row.text), row.expected) << row.text;
    EXPECT_EQ(lastPathComponent(nullptr), "");
}

TEST(FileNamesTest, FileNamesRefuseControlAndReservedCharacters)
{
    const struct {
        const char* name;
        bool valid;
    } rows[] = {
        {"Report 2 final.txt", true}, {"", true},         {"a%b", false},  {"a\tb", false}, {"a/b", false},
        {"a\\b", false},              {"a:b", false},     {"a*b", false},  {"a?b", false},  {"a\"b", false},
        {"a<b", false},               {"a>b", false},     {"a|b", false},  {"\x1f", false}, {"caf\xc3\xa9", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(isValidFileName(row.name), row.valid) << row.name;
}

} // namespace
} // namespace vello
