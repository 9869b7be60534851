// Links the game block's module with one compiled body left out (see CMakeLists.txt).
#include "vm/exec/glue/tests/gluegame_module.h"

int main()
{
    return ovrik::gluegame::moduleEntry.info.methodTable != nullptr ? 0 : 1;
}
