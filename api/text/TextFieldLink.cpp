// The text fields' answers to their engines; see player/textfields/TextFieldLink.h.
#include "player/textfields/TextFieldLink.h"

#include "api/display/LoaderObject.h"
#include "api/net/URLRequestObject.h"
#include "api/text/TextFieldObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "vm/core/StringHolders.h"

#include "api/display-compiled/playerglobal_ids.h"

namespace vello {

namespace {

ovrik::TextFieldObject* fieldOf(SObject* node)
{
    return dynamic_cast<ovrik::TextFieldObject*>(ovrik::DisplayObject::ofNode(node));
}

// The child goes last among the field's children, through the field's display list (the
// player's main one while the field is on none), as a container adds one.
void appendToField(ovrik::TextFieldObject* field, ovrik::DisplayObject* child)
{
    SObject* const own = field->node();
    SObject* const childNode = child->node();
    if (!own || !childNode)
        return;
    DisplayList* list = own->getDisplayList();
    if (!list) {
        Script3Host* const player = ovrik::getCorePlayerOfObject(field);
        list = player ? player->mainDisplayList() : nullptr;
    }
    if (list)
        list->addChild(childNode, own, own->childCount, true);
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

void sendTextFieldInteractionModeChange(SObject* node)
{
    if (ovrik::TextFieldObject* field = fieldOf(node))
        field->dispatchTextInteractionModeChange();
}

bool textFieldRichText(SObject* node, std::string* richText)
{
    ovrik::TextFieldObject* const field = fieldOf(node);
    ovrik::String* const text = field ? field->callCopyRichText() : nullptr;
    if (!text)
        return false;
    ovrik::Utf8StringHolder utf8(text);
    richText->assign(utf8.c_str());
    return true;
}

bool textFieldPasteRichText(SObject* node, const char* richText)
{
    ovrik::TextFieldObject* const field = fieldOf(node);
    ovrik::PlayerAvmCore* const core = field ? field->playerCore() : nullptr;
    return core && richText && field->callPasteRichText(core->newStringUTF8(richText));
}

SObject* loadTextFieldImage(SObject* node, ScriptPlayer* movie, const char* source, const char* name,
                            bool checkPolicyFile, bool* isFile)
{
    ovrik::TextFieldObject* const field = fieldOf(node);
    ovrik::PlayerAvmCore* const core = field ? field->playerCore() : nullptr;
    auto* const toplevel = core && movie ? dynamic_cast<ovrik::PlayerToplevel*>(field->toplevel()) : nullptr;
    if (!toplevel || !source)
        return nullptr;
    ovrik::DisplayObject* image = nullptr;
    // A failed class or constructor is no error of the field's: the source is a file.
    if (!*isFile) {
        const bool failed = core->callInFrame(movie->newCodeContext(), [&] {
            const ovrik::Atom definition = toplevel->resolveDefinitionByName(
                static_cast<ovrik::DomainEnv*>(movie->domainEnvironment), core->newStringUTF8(source));
            auto* const cls = ovrik::isObject(definition)
                                  ? dynamic_cast<ovrik::ClassClosure*>(ovrik::atomPtr<ovrik::ScriptObject>(definition))
                                  : nullptr;
            if (cls)
                image = dynamic_cast<ovrik::DisplayObject*>(toplevel->constructObject(cls, ""));
        }) != nullptr;
        if (failed || !image) {
            image = nullptr;
            *isFile = true;
        }
    }
    if (*isFile) {
        // A load the security rules refuse leaves no image.
        const bool refused = core->callInFrame(movie->newCodeContext(), [&] {
            auto* const loader = dynamic_cast<ovrik::LoaderObject*>(
                toplevel->constructObject(toplevel->getPlayerClass(ovrik::playerglobal::cid::Loader), ""));
            auto* const request = dynamic_cast<ovrik::URLRequestObject*>(
                toplevel->constructObject(toplevel->getPlayerClass(ovrik::playerglobal::cid::URLRequest), "s", source));
            if (!loader || !request)
                return;
            loader->_load(request, checkPolicyFile, nullptr, nullptr, nullptr, ovrik::undefinedAtom, 0, true,
                          nullptr);
            image = loader;
        }) != nullptr;
        if (refused)
            return nullptr;
    }
    if (!image)
        return nullptr;
    if (name)
        image->set_name(core->newStringUTF8(name));
    appendToField(field, image);
    return image->node();
}

SObject* newTextFieldShape(SObject* node)
{
    ovrik::TextFieldObject* const field = fieldOf(node);
    auto* const toplevel = field ? dynamic_cast<ovrik::PlayerToplevel*>(field->toplevel()) : nullptr;
    if (!toplevel)
        return nullptr;
    ovrik::DisplayObject* shape = nullptr;
    const bool failed = field->playerCore()->callInFrame(field->playerCore()->currentCodeContext(), [&] {
        shape = dynamic_cast<ovrik::DisplayObject*>(
            toplevel->constructObject(toplevel->getPlayerClass(ovrik::playerglobal::cid::Shape), ""));
    }) != nullptr;
    if (failed || !shape)
        return nullptr;
    appendToField(field, shape);
    return shape->node();
}

} // namespace vello
