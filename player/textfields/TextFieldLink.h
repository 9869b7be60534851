// What a classic field's engine asks of the field's script-3 TextField object, answered
// by api/text/TextFieldLink.cpp: the player and the text API link as one group, so these
// are plain calls. A node without such an object hears nothing and is sent nothing.
#pragma once

#include <cstdint>
#include <string>

namespace vello {

class ScriptPlayer;
class SObject;

// Whether the node's TextField, or an object on its event path, listens for "scroll".
bool textFieldHearsScroll(SObject* node);
// Sends the node's TextField its scroll event.
void sendTextFieldScroll(SObject* node);
// Sends the node's TextField the "link" text event of a clicked "event:" link, bubbling
// and not cancelable, with the link's text after the scheme (UTF-8).
void sendTextFieldLink(SObject* node, const char* text);
// Sends the node's TextField its "change" event (bubbling, not cancelable).
void sendTextFieldChange(SObject* node);
// Sends the node's TextField the "textInput" text event of typed or pasted text (UTF-8),
// bubbling and cancelable; whether a listener cancelled it.
bool sendTextFieldTextInput(SObject* node, const char* text);
// Sends the node's TextField its "textInteractionModeChange" event (bubbling).
void sendTextFieldInteractionModeChange(SObject* node);
// The rich-text clipboard of a field with useRichTextClipboard: the TextField's rich text
// of its selection for the clipboard (false when it offers none), and its paste of
// `richText` in place of the selection (false when it pasted nothing).
bool textFieldRichText(SObject* node, std::string* richText);
bool textFieldPasteRichText(SObject* node, const char* richText);
// An inline image of the node's TextField, made in the name of `movie`'s code: unless
// `*isFile`, a new display object of the library class named `source` in the movie's
// domain; when there is no such class or its constructor throws, `*isFile` is set and
// a Loader loads the URL `source` (with `checkPolicyFile`). The image, named `name`
// when that is given, becomes the last child of the node; its node, or null when
// nothing could be made.
SObject* loadTextFieldImage(SObject* node, ScriptPlayer* movie, const char* source, const char* name,
                            bool checkPolicyFile, bool* isFile);
// A new Shape, the last child of the node's TextField (an image's mask); its node, or
// null.
SObject* newTextFieldShape(SObject* node);

} // namespace vello
