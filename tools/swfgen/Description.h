// Movies described as text: the readable form in which every fixture and the game movie
// are kept. The language is described in tools/swfgen/README.md.
#pragma once

#include "tools/swfgen/Movie.h"

#include <map>
#include <string>
#include <vector>

namespace swfgen {

struct DescriptionContext {
    std::string baseDirectory;                  // relative file names start here
    std::string fontDirectory;                  // where face= fonts are looked up
    std::map<std::string, std::string> defines; // ${NAME} substitutions
};

// Reads a description and builds its movie; errors name the line.
Movie movieFromDescription(const std::string& text, const DescriptionContext& context);

// The files a description reads (fonts, ABC blocks), for build dependencies.
std::vector<std::string> descriptionInputs(const std::string& text, const DescriptionContext& context);

} // namespace swfgen
