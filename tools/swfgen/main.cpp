// swfgen: builds a movie from its text description.
//
//   swfgen [-D NAME=VALUE]... [--font-dir DIR] [--depfile FILE] -o OUTPUT DESCRIPTION
#include "tools/swfgen/Description.h"
#include "tools/swfgen/Error.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: swfgen [-D NAME=VALUE]... [--font-dir DIR] [--depfile FILE] -o OUTPUT DESCRIPTION\n";
    return 2;
}

std::string directoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // Written beside the target and renamed, so an interrupted run leaves no half movie.
    const std::string temporary = path + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw swfgen::Error("cannot write " + temporary);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        throw swfgen::Error("cannot write " + path);
}

} // namespace

int main(int argc, char** argv)
{
    swfgen::DescriptionContext context;
    std::string output;
    std::string depfile;
    std::string description;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw swfgen::Error(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "-o") {
                output = value();
            } else if (arg == "--font-dir") {
                context.fontDirectory = value();
            } else if (arg == "--depfile") {
                depfile = value();
            } else if (arg == "-D") {
                const std::string define = value();
                const size_t equals = define.find('=');
                if (equals == std::string::npos)
                    throw swfgen::Error("-D takes NAME=VALUE");
                context.defines[define.substr(0, equals)] = define.substr(equals + 1);
            } else if (!arg.empty() && arg[0] == '-') {
                return usage();
            } else if (description.empty()) {
                description = arg;
            } else {
                return usage();
            }
        } catch (const swfgen::Error& e) {
            std::cerr << "swfgen: " << e.what() << "\n";
            return usage();
        }
    }
    if (output.empty() || description.empty())
        return usage();

    try {
        std::ifstream in(description, std::ios::binary);
        if (!in)
            throw swfgen::Error("cannot read " + description);
        std::stringstream text;
        text << in.rdbuf();
        context.baseDirectory = directoryOf(description);
        const swfgen::Movie movie = swfgen::movieFromDescription(text.str(), context);
        const std::vector<uint8_t> bytes = movie.build();
        writeFile(output, std::string(bytes.begin(), bytes.end()));
        if (!depfile.empty()) {
            // The description itself is listed too: a rule with no inputs leaves the
            // build tool without a dependency record, and the movie is rebuilt every time.
            std::string rule = output + ": " + description;
            for (const auto& input : swfgen::descriptionInputs(text.str(), context))
                rule += " " + input;
            writeFile(depfile, rule + "\n");
        }
    } catch (const swfgen::Error& e) {
        std::cerr << "swfgen: " << description << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}
