// The canonical text of a display tree, one line a node, children indented below their
// parent in chain order. The golden files of the timeline and placement tests compare it.
#pragma once

#include <functional>
#include <string>

namespace vello {

class SObject;

// Per node: depth, character id and type, name, matrix, colour transform, ratio, clip
// depth and the visible flag. A 16.16 matrix prints its raw words, a float one its values.
// `number`, when given, prefixes each line with "#N " so that a node kept across dumps
// shows the same number.
std::string dumpDisplayTree(const SObject* root, const std::function<unsigned(const SObject*)>& number = {});

} // namespace vello
