#include "api/text/StyleSheetObject.h"

#include "api/text/CssScanner.h"
#include "api/text/TextFieldObject.h"
#include "api/text/TextFormatObject.h"

#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/textfields/RichEdit.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace ovrik {

namespace {

std::string_view utf8View(const Utf8StringHolder& text)
{
    return {text.c_str(), size_t(text.length())};
}

[[noreturn]] void throwWrongType(Toplevel* toplevel, const char* type)
{
    AvmCore* const core = toplevel->core();
    ErrorClass::throwError(toplevel->argumentErrorClass(), errors::kParameterWrongType, core->newStringLatin1("0"),
                           core->newStringLatin1(type));
}

// Every field below `root` whose engine uses `sheet` formats its HTML again, children
// before their parent.
void refreshTree(vello::SObject* root, const StyleSheetObject* sheet)
{
    struct Step {
        vello::SObject* node;
        bool childrenDone;
    };
    std::vector<Step> stack{{root, false}};
    while (!stack.empty()) {
        Step& top = stack.back();
        vello::SObject* const node = top.node;
        if (!top.childrenDone) {
            top.childrenDone = true;
            std::vector<vello::SObject*> children;
            for (vello::SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
                children.push_back(child);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, false});
            continue;
        }
        stack.pop_back();
        if (node == root)
            continue;
        auto* const field = static_cast<vello::RichEdit*>(node->attr().textEditor.value());
        if (field && textFieldStyleSheet(*field) == sheet) {
            field->reapplyStyleSheet();
            node->setModified(vello::kNodeChanged);
        }
    }
}

} // namespace

ScriptObject* StyleSheetClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StyleSheetObject(ivtable, prototype);
}

StyleSheetObject::~StyleSheetObject()
{
    m_styles.clear();
    // Straight through the field: a store by slot number may build the class's binding
    // tables, which allocates, and a destructor can run while the collector is torn down.
    releaseAtomField(&m_slots._css);
}

Atom StyleSheetObject::get__styles()
{
    ScriptObject* const styles = m_styles.value();
    return styles ? styles->atom() : nullObjectAtom;
}

void StyleSheetObject::set__styles(Atom styles)
{
    if (!isObject(styles))
        throwWrongType(toplevel(), "Object");
    m_styles.set(gc(), this, atomPtr<ScriptObject>(styles));
}

void StyleSheetObject::_update()
{
    auto* const player = static_cast<vello::CorePlayer*>(playerCore() ? playerCore()->player() : nullptr);
    if (!player)
        return;
    std::vector<vello::DisplayList*> lists;
    if (vello::DisplayListManager* manager = player->displayLists()) {
        vello::DisplayListManager::Cursor cursor(*manager);
        while (vello::DisplayList* list = cursor.next())
            lists.push_back(list);
    }
    if (lists.empty()) {
        if (vello::DisplayList* list = player->mainDisplayList())
            lists.push_back(list);
        if (player->m_rootMovie && player->m_rootMovie->display
            && std::find(lists.begin(), lists.end(), player->m_rootMovie->display) == lists.end())
            lists.push_back(player->m_rootMovie->display);
    }
    for (vello::DisplayList* list : lists) {
        if (vello::SObject* root = list->root.value())
            refreshTree(root, this);
    }
}

Atom StyleSheetObject::_parseCSSInternal(String* css)
{
    if (!css)
        return nullObjectAtom;
    const Utf8StringHolder text(css);
    const auto rules = scanCss(utf8View(text));
    if (!rules)
        return nullObjectAtom;
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    AvmCore* const core = this->core();
    ScriptObject* const result = toplevel->constructObject(toplevel->objectClass(), "");
    for (const CssRule& rule : *rules) {
        ScriptObject* const style = toplevel->constructObject(toplevel->objectClass(), "");
        for (const std::string& selector : rule.selectors)
            toplevel->setPublicProperty(result, core->newStringUTF8(selector.data(), int32_t(selector.size())),
                                        style->atom());
        for (const CssDeclaration& d : rule.declarations)
            toplevel->setPublicProperty(style, core->newStringUTF8(d.name.data(), int32_t(d.name.size())),
                                        stringAtom(core->newStringUTF8(d.value.data(), int32_t(d.value.size()))));
    }
    return result->atom();
}

String* StyleSheetObject::_parseCSSFontFamily(String* family)
{
    if (!family)
        return nullptr;
    const Utf8StringHolder text(family);
    if (!text.c_str())
        return nullptr;
    const auto names = parseCssFontFamily(utf8View(text));
    return names ? core()->newStringUTF8(names->data(), int32_t(names->size())) : nullptr;
}

uint32_t StyleSheetObject::_parseColor(String* color)
{
    if (!color)
        return 0;
    const Utf8StringHolder text(color);
    return text.c_str() ? parseCssColor(utf8View(text)) : 0;
}

const vello::TextFormatRecord* StyleSheetObject::styleFor(const char* name)
{
    if (!m_styles.value() || !name)
        return nullptr;
    PlayerAvmCore* const core = playerCore();
    TryFrame frame(core);
    frame.setCatchKind(CatchKind::ReportsUncaught);
    try {
        const vello::TextFormatRecord* const style = lookUpStyle(name);
        frame.leave();
        return style;
    } catch (const ScriptException&) {
        core->handleUncaughtExceptionFromDispatcher(frame.restoreForCatch(), this);
        return nullptr;
    }
}

const vello::TextFormatRecord* StyleSheetObject::lookUpStyle(const char* name)
{
    std::string folded(name);
    for (char& c : folded)
        c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    auto* const toplevel = static_cast<PlayerToplevel*>(this->toplevel());
    String* const key = core()->internString(core()->newStringUTF8(folded.data(), int32_t(folded.size())));
    const Atom value = toplevel->getPublicProperty(m_styles.value()->atom(), key);
    if (isNullOrUndefined(value))
        return nullptr;
    if (!AvmCore::istype(value, toplevel->getPlayerClassTraits(playerglobal::cid::TextFormat)))
        throwWrongType(toplevel, "TextFormat");
    return &atomPtr<TextFormatObject>(value)->record();
}

StyleSheetObjectImpl::StyleSheetObjectImpl(Gelmo::GC* gc)
    : m_root(gc, &m_sheet, sizeof m_sheet)
{
}

StyleSheetObjectImpl::~StyleSheetObjectImpl()
{
    setSheet(nullptr);
}

void StyleSheetObjectImpl::setSheet(StyleSheetObject* sheet)
{
    if (sheet == m_sheet)
        return;
    Gelmo::RCObject::incrementRefOf(sheet);
    Gelmo::RCObject::decrementRefOf(m_sheet);
    m_sheet = sheet;
}

const vello::TextFormatRecord* StyleSheetObjectImpl::getStyle(const char* selector)
{
    return m_sheet ? m_sheet->styleFor(selector) : nullptr;
}

StyleSheetObject* textFieldStyleSheet(vello::RichEdit& field)
{
    auto* const impl = dynamic_cast<StyleSheetObjectImpl*>(field.m_styleSheet);
    return impl ? impl->sheet() : nullptr;
}

void setTextFieldStyleSheet(vello::RichEdit& field, StyleSheetObject* sheet)
{
    if (!sheet) {
        field.setStyleSheet(nullptr);
        field.m_ownedStyleSheet.reset();
        return;
    }
    auto* impl = dynamic_cast<StyleSheetObjectImpl*>(field.m_ownedStyleSheet.get());
    if (!impl) {
        field.m_ownedStyleSheet = std::make_unique<StyleSheetObjectImpl>(sheet->gc());
        impl = static_cast<StyleSheetObjectImpl*>(field.m_ownedStyleSheet.get());
    }
    impl->setSheet(sheet);
    field.setStyleSheet(impl);
}

StyleSheetObject* TextFieldObject::get_styleSheet()
{
    vello::RichEdit* const field = engine();
    return field ? textFieldStyleSheet(*field) : nullptr;
}

void TextFieldObject::set_styleSheet(StyleSheetObject* value)
{
    if (vello::RichEdit* const field = engine())
        setTextFieldStyleSheet(*field, value);
}

} // namespace ovrik
