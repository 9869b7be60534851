// The older engine's buttons (id 105: the tab index, depth, scale-9 grid, filters, bitmap
// caching and blend mode of the node a button object stands for) and its selection and
// focus functions (id 600: the selection of the focused text field, the focus path, moving
// the focus by target path, setting the selection).
#pragma once

#include <cstdint>

namespace vello {

struct NativeCallInfo;

// The script object type of a button's object.
inline constexpr uint8_t kButtonObjectType = 3;

// Index 0 with new makes `this` a button object and puts "tabIndex" (getter 1, setter 2)
// on its prototype once; 3 the depth, 4 and 5 the scale-9 grid (SWF 8 and later), 6 and 7
// the filters, 8 and 9 cacheAsBitmap, 10 and 11 the blend mode.
void buttonNatives(NativeCallInfo* call);

// 0 to 2 the selection's begin, end and caret in the focused text field (-1 without one),
// 3 the focus's target path or null, 4 the focus moved by target path (true when it
// moved), 5 the focused field's selection set.
void selectionNatives(NativeCallInfo* call);

// Puts both dispatchers into the native table.
void installButtonSelectionNatives();

} // namespace vello
