// The input method's composition on an interactive object: each operation asks the
// view's input-method client, a script object found by its public members, and turns its
// answers into native values. The client's exceptions are caught here: the platform side
// that calls in has no script frame to take them.
#include "api/display/InteractiveObject.h"

#include "api/display/GeometryObject.h"
#include "api/events/PropagationPath.h"

#include "player/core/FlagScope.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayList.h"
#include "player/host/View.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerTables.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/Binding.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/Multiname.h"
#include "vm/core/StringHolders.h"
#include "vm/core/SwallowedErrors.h"
#include "vm/exec/BindingOperations.h"

#include <algorithm>

namespace ovrik {

namespace {

namespace pcid = playerglobal::cid;

// Each raised for the length of the "textInput" dispatch of its operation.
bool g_insertingText = false;
bool g_confirmingComposition = false;

using vello::FlagScope;

// The view's composition-update flag, up while the client's update runs (and lowered when
// it throws).
class CompositionUpdate {
public:
    explicit CompositionUpdate(vello::coreplayer::View& view)
        : m_view(view)
    {
        m_view.setCompositionUpdating(true);
    }
    ~CompositionUpdate() { m_view.setCompositionUpdating(false); }
    CompositionUpdate(const CompositionUpdate&) = delete;
    CompositionUpdate& operator=(const CompositionUpdate&) = delete;

private:
    vello::coreplayer::View& m_view;
};

vello::coreplayer::View* viewOf(const InteractiveObject* object)
{
    vello::DisplayList* list = object->getDisplayList();
    return list ? dynamic_cast<vello::coreplayer::View*>(list->view) : nullptr;
}

// The view's client with what the operations ask of it.
class ImeClient {
public:
    ImeClient(InteractiveObject* owner, ScriptObject* client)
        : m_toplevel(dynamic_cast<PlayerToplevel*>(owner->toplevel()))
        , m_client(client)
    {
    }
    AvmCore* core() const { return m_toplevel->core(); }
    bool hasMethod(const char* name) const { return isMethodBinding(binding(name)); }
    bool hasGetter(const char* name) const { return ovrik::hasGetter(binding(name)); }
    template <typename... Values>
    Atom call(const char* name, const char* signature, Values... values)
    {
        return m_toplevel->callPublicMethod(m_client->atom(), member(name), signature, values...);
    }
    Atom get(const char* name) { return m_toplevel->getPublicProperty(m_client->atom(), member(name)); }
    PlayerToplevel* toplevel() const { return m_toplevel; }

private:
    String* member(const char* name) const { return core()->internStringLatin1(name); }
    Binding binding(const char* name) const
    {
        const Multiname multiname(core()->findPublicNamespace(), member(name));
        return getBinding(m_toplevel, m_client->traits(), &multiname);
    }

    PlayerToplevel* m_toplevel;
    ScriptObject* m_client;
};

String* stringOf(AvmCore* core, const std::u16string& text)
{
    return core->newStringUTF16(text.data(), int32_t(text.size()));
}

// The view's clauses as a Vector of CompositionAttributeRange, null for none; a clause
// whose construction throws is null in it.
ScriptObject* attributeVector(PlayerToplevel* toplevel, vello::coreplayer::View& view)
{
    const auto& clauses = view.compositionAttributes();
    if (clauses.empty())
        return nullptr;
    ClassClosure* rangeClass = toplevel->getPlayerClass(pcid::CompositionAttributeRange);
    ObjectVectorObject* vector = VectorClass::of(toplevel)->newVector(rangeClass, uint32_t(clauses.size()));
    for (uint32_t i = 0; i < clauses.size(); ++i) {
        const auto& clause = clauses[i];
        ScriptObject* range = nullptr;
        runSwallowingErrors(toplevel->core(), [&] {
            range = toplevel->constructObject(rangeClass, "iibb", clause.relativeStart, clause.relativeEnd,
                                              int(clause.selected), int(clause.converted));
        });
        vector->setUintProperty(i, range ? range->atom() : nullObjectAtom);
    }
    return vector;
}

} // namespace

bool InteractiveObject::imeInsertText(const std::u16string& text)
{
    if (g_insertingText)
        return false;
    String* type = playerCore()->playerString(kTextInputString);
    String* string = stringOf(core(), text);
    const FlagScope inserting(g_insertingText);
    return dispatchTextEvent(type, true, true, string, nullptr);
}

void InteractiveObject::imeUpdateComposition(const std::u16string& text, int32_t start, int32_t end)
{
    vello::coreplayer::View* view = viewOf(this);
    if (!view || view->isTextInputBusy())
        return;
    if (!view->imeClient())
        requestIMEClient();
    ScriptObject* client = view->imeClient();
    if (!client) {
        view->setSoftKeyboardFlag(0);
        return;
    }
    ImeClient ime(this, client);
    if (!ime.hasMethod("updateComposition"))
        return;
    String* string = stringOf(core(), text);
    ScriptObject* attributes = attributeVector(ime.toplevel(), *view);
    runSwallowingErrors(core(), [&] {
        const CompositionUpdate updating(*view);
        ime.call("updateComposition", "Soii", string, attributes, start, end);
    });
}

void InteractiveObject::imeConfirmComposition(const std::u16string& text, bool preserveSelection)
{
    vello::coreplayer::View* view = viewOf(this);
    if (g_confirmingComposition || !view || !view->imeClient())
        return;
    ImeClient ime(this, view->imeClient());
    if (ime.hasMethod("confirmComposition")) {
        String* string = stringOf(core(), text);
        runSwallowingErrors(core(), [&] {
            ime.call("confirmComposition", "Sb", string, int(preserveSelection));
            const FlagScope confirming(g_confirmingComposition);
            dispatchTextEvent(playerCore()->playerString(kTextInputString), true, true, string, nullptr);
        });
    }
    view->setImeClient(nullptr);
}

bool InteractiveObject::imeGetTextBounds(int32_t start, int32_t end, render::SRECT* out)
{
    vello::coreplayer::View* view = viewOf(this);
    if (!view || !view->imeClient())
        return false;
    ImeClient ime(this, view->imeClient());
    if (!ime.hasMethod("getTextBounds"))
        return false;
    Atom answer = nullObjectAtom;
    if (!runSwallowingErrors(core(), [&] { answer = ime.call("getTextBounds", "ii", start, end); }))
        return false;
    if (!ime.toplevel()->isRectangle(answer))
        return false;
    rectFromRectangleObject(*out, atomPtr<RectangleObject>(answer));
    return true;
}

bool InteractiveObject::imeGetCompositionRange(int32_t* start, int32_t* end)
{
    vello::coreplayer::View* view = viewOf(this);
    if (!view || !view->imeClient())
        return false;
    ImeClient ime(this, view->imeClient());
    if (!ime.hasGetter("compositionStartIndex") || !ime.hasGetter("compositionEndIndex"))
        return false;
    Atom first = undefinedAtom;
    Atom last = undefinedAtom;
    if (!runSwallowingErrors(core(), [&] {
            first = ime.get("compositionStartIndex");
            last = ime.get("compositionEndIndex");
        })) {
        *start = -1;
        *end = -1;
        return false;
    }
    if (!isInteger(first) || !isInteger(last))
        return false;
    *start = atomGetInt(first);
    *end = atomGetInt(last);
    return *start >= 0 && *end > *start;
}

bool InteractiveObject::imeIsVerticalLayout()
{
    vello::coreplayer::View* view = viewOf(this);
    if (!view || !view->imeClient())
        return false;
    ImeClient ime(this, view->imeClient());
    if (!ime.hasGetter("verticalTextLayout"))
        return false;
    Atom answer = falseAtom;
    return runSwallowingErrors(core(), [&] { answer = ime.get("verticalTextLayout"); }) && answer == trueAtom;
}

bool InteractiveObject::imeGetSelection(int32_t* start, int32_t* end, bool* hasClient)
{
    *start = -1;
    *end = -1;
    *hasClient = false;
    vello::coreplayer::View* view = viewOf(this);
    if (!view || view->isTextInputBusy())
        return false;
    if (!view->imeClient())
        requestIMEClient();
    if (!view->imeClient())
        return false;
    *hasClient = true;
    ImeClient ime(this, view->imeClient());
    if (!ime.hasGetter("selectionAnchorIndex") || !ime.hasGetter("selectionActiveIndex"))
        return false;
    Atom anchor = undefinedAtom;
    Atom active = undefinedAtom;
    if (!runSwallowingErrors(core(), [&] {
            anchor = ime.get("selectionAnchorIndex");
            active = ime.get("selectionActiveIndex");
        }))
        return false;
    if (!isInteger(anchor) || !isInteger(active))
        return false;
    *start = std::min(atomGetInt(anchor), atomGetInt(active));
    *end = std::max(atomGetInt(anchor), atomGetInt(active));
    return *start >= 0;
}

void InteractiveObject::imeSelectRange(int32_t anchor, int32_t active)
{
    vello::coreplayer::View* view = viewOf(this);
    if (!view || !view->imeClient())
        return;
    ImeClient ime(this, view->imeClient());
    if (ime.hasMethod("selectRange"))
        runSwallowingErrors(core(), [&] { ime.call("selectRange", "ii", anchor, active); });
}

bool InteractiveObject::imeGetTextInRange(int32_t start, int32_t end, std::u16string* out)
{
    vello::coreplayer::View* view = viewOf(this);
    if (!view || !view->imeClient())
        return false;
    ImeClient ime(this, view->imeClient());
    Atom answer = nullObjectAtom;
    if (!ime.hasMethod("getTextInRange") ||
        !runSwallowingErrors(core(), [&] { answer = ime.call("getTextInRange", "ii", start, end); }) || !isString(answer)) {
        view->setImeClient(nullptr);
        return false;
    }
    const Utf16StringHolder units(atomPtr<String>(answer));
    if (units.units())
        out->assign(units.units(), size_t(units.length()));
    else
        out->clear();
    if (out->empty()) {
        view->setImeClient(nullptr);
        return false;
    }
    return true;
}

bool InteractiveObject::imeRequestClient()
{
    PropagationPath path(gc());
    return willTriggerAlongPath(playerCore()->playerString(kImeStartCompositionString), false, &path);
}

} // namespace ovrik

namespace vello {

void confirmCompositionOf(ovrik::ScriptObject* target, const std::u16string& text, bool preserveSelection)
{
    if (auto* const object = dynamic_cast<ovrik::InteractiveObject*>(target))
        object->imeConfirmComposition(text, preserveSelection);
}

} // namespace vello
