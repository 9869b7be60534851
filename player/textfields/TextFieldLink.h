// What a classic field's engine asks of the field's script-3 TextField object, answered
// by api/text/TextFieldLink.cpp: the player and the text API link as one group, so these
// are plain calls. A node without such an object hears nothing and is sent nothing.
#pragma once

namespace vello {

class SObject;

// Whether the node's TextField, or an object on its event path, listens for "scroll".
bool textFieldHearsScroll(SObject* node);
// Sends the node's TextField its scroll event.
void sendTextFieldScroll(SObject* node);

} // namespace vello
