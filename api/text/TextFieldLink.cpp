// The text fields' answers to their engines; see player/textfields/TextFieldLink.h.
#include "player/textfields/TextFieldLink.h"

#include "api/text/TextFieldObject.h"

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

} // namespace vello
