#include "text/glyphs/core/GridFitters.h"

namespace saffron {

int fitAxisAligned(SaffronContext*, EdgeElement* elements, int32_t count, Fixed*, Fixed, Fixed, Fixed, Fixed)
{
    return elements && count >= 1 ? 1 : 0;
}

int fitStems(SaffronContext*, EdgeElement* elements, int32_t count, Fixed)
{
    return elements && count >= 1 ? 1 : 0;
}

} // namespace saffron
