#include "player/core/CString.h"

#include "memory/SystemAlloc.h"

void freeCString(char* text)
{
    if (text)
        systemFree(text);
}
