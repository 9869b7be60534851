// What the 3-D node operations and the cached surfaces' passes share (SObject3D.cpp).
#pragma once

#include "render/software/Geometry.h"

namespace vello {

class SObject;
class Viewport3D;

// Whether `node` holds the default projection of its tree: a loaded movie's root
// timeline, or the list's root.
bool holdsDefaultProjection(const SObject* node);
// Places `node`'s own projection for this frame: its scale the list's, its centre mapped
// through the node's matrix `full` (raster units) into the stage's raster units.
void placeViewport(SObject* node, Viewport3D* viewport, const render::MATRIX& full);

} // namespace vello
