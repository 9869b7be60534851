// What the older engine does when the user changes the text of a field bound to a
// variable, whoever made the edit (the view's key delivery or the native text editor):
// the variable takes the field's new text, then the variable's "_changed" frame runs on
// the field's clip, else the clip's function of that name.
#pragma once

namespace vello {

class CorePlayer;
class RichEdit;

// Nothing for a field without a variable or a clip of the older engine.
void runFieldVariableChange(CorePlayer& player, RichEdit& field, const char* text);

} // namespace vello
