// What the mouse and the touch dispatch share about the nodes under a pointer: reading
// back a weak target, trimming two event paths to where they differ, a node's
// track-as-menu setting and the fields that take no pointer at all.
#pragma once

#include "memory/List.h"

namespace vello {

class SObject;

namespace pointer {

using Chain = Gelmo::WeakRefList<SObject>;

// The node of a weak reference (Gelmo::GCWeakRef), null for none or a dead node.
SObject* nodeOf(void* weak);
// Drops the outer part both chains share; with one chain empty, the other loses its
// outermost element (the stage, which gets no roll events of its own).
void trimCommonOuterPart(Chain& older, Chain& newer);
// The track-as-menu setting of a hit node (its button's flag, or the older engine's
// "trackAsMenu" over it).
bool tracksAsMenu(SObject* node);
// A field converted from static text, which swallows pointer input.
bool isConvertedStaticText(SObject* hit);

} // namespace pointer
} // namespace vello
