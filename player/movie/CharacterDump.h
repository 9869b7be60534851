// Canonical text of a character record and of a shape's decoded styles and edges, one
// item a line, for golden files and for looking at a movie by eye.
#pragma once

#include <string>

namespace vello {

class ScriptPlayer;
struct SCharacter;

// Type, id, tag code, bounds, edge bounds, data offset and length, and the fields the
// character's type keeps.
std::string dumpCharacter(const SCharacter& character);
// The styles and edges of a shape or morph shape (at morph ratio 0) read in shape space,
// or an empty text for other types.
std::string dumpShape(const SCharacter& character);
// Every record of the movie's dictionary in id order, each followed by its shape.
std::string dumpDictionary(const ScriptPlayer& movie);

} // namespace vello
