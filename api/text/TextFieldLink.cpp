// The text fields' answers to their engines; see player/textfields/TextFieldLink.h.
#include "player/textfields/TextFieldLink.h"

#include "api/text/TextFieldObject.h"
#include "player/script3/PlayerTables.h"

namespace vello {

namespace {

ovrik::TextFieldObject* fieldOf(SObject* node)
{
    return dynamic_cast<ovrik::TextFieldObject*>(ovrik::DisplayObject::ofNode(node));
}

} // namespace

bool textFieldHearsScroll(SObject* node)
{
    ovrik::TextFieldObject* const field = fieldOf(node);
    return field && field->hearsScrollEvent();
}

void sendTextFieldScroll(SObject* node)
{
    if (ovrik::TextFieldObject* field = fieldOf(node))
        field->dispatchScrollEvent();
}

void sendTextFieldLink(SObject* node, const char* text)
{
    if (ovrik::TextFieldObject* field = fieldOf(node))
        field->dispatchTextEvent(ovrik::kLinkString, false, text);
}

void sendTextFieldChange(SObject* node)
{
    if (ovrik::TextFieldObject* field = fieldOf(node))
        field->dispatchChangeEvent();
}

bool sendTextFieldTextInput(SObject* node, const char* text)
{
    ovrik::TextFieldObject* const field = fieldOf(node);
    return field && field->dispatchTextEvent(ovrik::kTextInputString, true, text);
}

// STAND-INS for the rich-text clipboard: the TextField's rich text comes with the HTML
// writer and the clipboard classes, so it offers none and pastes none yet.
bool textFieldRichText(SObject*, int32_t, int32_t, std::string*)
{
    return false;
}

bool textFieldPasteRichText(SObject*)
{
    return false;
}

} // namespace vello
