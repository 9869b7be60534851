// Errors of the movie generator: a description or a request it cannot turn into a movie.
#pragma once

#include <stdexcept>
#include <string>

namespace swfgen {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace swfgen
