// A File is a valid executable when a task handler runs the file at its canonical path:
// with the spawning handler, an executable regular file and nothing else.
#include "api/desktop/process/SpawningTaskHandler.h"
#include "api/filesystem/tests/FileApiTest.h"

namespace ovrik::test {
namespace {

class ValidExecutableTest : public FileApiTest {
protected:
    ValidExecutableTest() { registerSpawningTaskHandler(); }

    std::string valid(FileObject* file)
    {
        return run(true, [&] { return std::string(isValidExecutableFile(file) ? "true" : "false"); });
    }
};

TEST_F(ValidExecutableTest, OnlyAnExecutableRegularFileAtTheCanonicalPath)
{
    { std::ofstream(m_root / "plain.txt") << "text"; }
    fs::create_symlink("/bin/sh", m_root / "shell-link");
    struct Case {
        std::string path;
        const char* expected;
    };
    const Case cases[] = {
        {"/bin/sh", "true"},
        {(m_root / "shell-link").string(), "true"},
        {(m_root / "plain.txt").string(), "false"},
        {m_root.string(), "false"},
        {(m_root / "missing").string(), "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valid(fileAt(c.path, 0)), c.expected) << c.path;
    EXPECT_EQ(valid(newFile()), "IllegalOperationError 2037");
}

} // namespace
} // namespace ovrik::test
