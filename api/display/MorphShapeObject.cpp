#include "api/display/MorphShapeObject.h"

#include "player/script3/PlayerToplevel.h"

namespace ovrik {

MorphShapeClass::MorphShapeClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    m_playerOnly = 1;
    newPlainObject();
}

void MorphShapeObject::constructMorphShape()
{
    checkAbstractClass(playerglobal::cid::MorphShape);
}

} // namespace ovrik
