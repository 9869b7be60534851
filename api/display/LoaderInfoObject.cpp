#include "api/display/LoaderInfoObject.h"

namespace ovrik {

LoaderInfoObject::~LoaderInfoObject()
{
    m_uncaughtErrorEvents.clear();
}

} // namespace ovrik
