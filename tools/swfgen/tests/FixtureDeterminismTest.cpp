// Every fixture of the build, from every folder, comes out the same when its description
// is built again: the movies in the build tree depend on nothing but their inputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Fixture {
    std::string output;
    std::string description;
    std::vector<std::string> arguments;
};

std::vector<Fixture> readManifest()
{
    std::vector<Fixture> fixtures;
    std::ifstream in(TARMO_SWF_FIXTURE_MANIFEST);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t'))
            fields.push_back(field);
        if (fields.size() < 2)
            continue;
        fixtures.push_back({fields[0], fields[1], std::vector<std::string>(fields.begin() + 2, fields.end())});
    }
    return fixtures;
}

std::string quoted(const std::string& text)
{
    std::string out(1, '\'');
    for (char c : text) {
        if (c == '\'')
            out.append("'\\''");
        else
            out.push_back(c);
    }
    out.push_back('\'');
    return out;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string build(const Fixture& fixture, const std::string& output)
{
    std::string command = quoted(TARMO_SWFGEN_TOOL);
    for (const auto& argument : fixture.arguments)
        command.append(1, ' ').append(quoted(argument));
    command.append(" -o ").append(quoted(output)).append(1, ' ').append(quoted(fixture.description));
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readBytes(output);
}

TEST(FixtureDeterminism, EveryFixtureRebuildsToTheSameBytes)
{
    const auto fixtures = readManifest();
    ASSERT_FALSE(fixtures.empty()) << "no fixtures listed in " << TARMO_SWF_FIXTURE_MANIFEST;
    const auto scratch = std::filesystem::temp_directory_path() / ("swfgen-determinism-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(scratch);
    for (const auto& fixture : fixtures) {
        const std::string first = build(fixture, (scratch / "first.swf").string());
        const std::string second = build(fixture, (scratch / "second.swf").string());
        EXPECT_FALSE(first.empty()) << fixture.description;
        EXPECT_EQ(first, second) << fixture.description << " differs between two runs";
        EXPECT_EQ(first, readBytes(fixture.output)) << fixture.description << " differs from " << fixture.output;
    }
    std::filesystem::remove_all(scratch);
}

} // namespace
