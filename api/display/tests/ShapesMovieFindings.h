// What the shapes movie's document constructor and the test's look at the player after
// the run found, one line per fact, for the test to compare (the player is gone when the
// run ends); and whether the document makes its Shapes at all.
#pragma once

#include <string>
#include <vector>

namespace vello {
class CorePlayer;
}

namespace ovrik::shapesmovie {

std::vector<std::string>& findings();
bool& documentMakesShapes();
// Notes the objects of the root's children and whether the root movie has the
// placeholder character.
void notePlacedChildren(vello::CorePlayer& player);

} // namespace ovrik::shapesmovie
