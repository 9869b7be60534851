#include "player/core/CString.h"

#include "player/core/SystemMemory.h"

void freeCString(char* text)
{
    if (text)
        systemFree(text);
}
