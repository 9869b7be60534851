#include "player/core/CString.h"

#include "memory/SystemAlloc.h"

namespace player {

void freeCString(char* text)
{
    if (text)
        systemFree(text);
}

} // namespace player
