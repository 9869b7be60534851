// The TextField family (id 104) of the native table: the constructor, the getters and
// setters of the field's 30 named properties over its `RichEdit`, the selection and
// format methods, a clip's createTextField, the device-font list and the glyph
// rendering settings with the filters.
//
// A text field object (type 2) is the script object of an edit-text node; every call on
// an object without a node or an engine does nothing.
#pragma once

#include <cstdint>

namespace vello {

class CorePlayer;
class DisplayMovie;
class RichEdit;
class ScriptObject;
class SObject;
struct NativeCallInfo;

void textFieldNatives(NativeCallInfo* call);

// The edit-text character scripts place (65529) in `movie`, made without a definition
// record when it is missing; null when it cannot be made.
struct SCharacter* scriptTextFieldCharacter(DisplayMovie* movie);
// The movie whose script-made fields a call from `movie` places: a movie of SWF 6 or
// lower uses the root movie's.
DisplayMovie* scriptFieldMovie(CorePlayer& player, DisplayMovie* movie);

// The length `twips` taken through the field's device matrix (when it is in use and the
// field has no embedded fonts), whole pixels.
int32_t throughDeviceMatrix(RichEdit& field, int32_t twips, bool vertical);

// Puts the dispatcher into the native table.
void installTextFieldNatives();

} // namespace vello
