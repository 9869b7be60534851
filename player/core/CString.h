// Heap C strings handed between player functions: blocks from systemAlloc that the
// receiver frees.
#pragma once

namespace player {

// Frees a heap C string; null is accepted.
void freeCString(char* text);

} // namespace player
