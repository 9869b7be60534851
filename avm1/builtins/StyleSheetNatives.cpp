// The StyleSheet natives (id 113) of the native table.
#include "avm1/builtins/StyleSheetNatives.h"

#include "player/core/CString.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/ThreadLists.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/textfields/RichEdit.h"
#include "player/textfields/StyleSheets.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vello {

namespace {

constexpr uint32_t kStyleSheetFamily = 113;

enum StyleSheetIndex : uint32_t {
    kConstructor = 0,
    kRefresh = 100,
    kParse = 101,
    kFontFamilies = 102,
    kColour = 103,
};

bool isLineBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equalsIgnoringAsciiCase(const std::string& a, const char* b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return i == a.size() && !b[i];
}

// "font-family" as "fontFamily": a "-" before a character goes and raises it.
std::string camelCased(const char* text, int32_t length)
{
    std::string out;
    for (int32_t i = 0; i < length; ++i) {
        if (text[i] == '-' && i + 1 < length) {
            const char next = text[++i];
            out += next >= 'a' && next <= 'z' ? char(next - 'a' + 'A') : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The CSS reader over one text, every read bounded by its end.
class CssReader {
public:
    CssReader(const char* text, int32_t length, int swfVersion)
        : m_text(text)
        , m_end(length)
        , m_swfVersion(swfVersion)
    {
    }

    std::optional<std::vector<CssRule>> rules()
    {
        std::vector<CssRule> out;
        for (;;) {
            m_at = skipCssBlanks(m_text, m_at, m_end);
            if (m_at >= m_end)
                return out;
            CssRule rule;
            if (!selectors(rule) || !declarations(rule))
                return std::nullopt;
            out.push_back(std::move(rule));
        }
    }

private:
    bool selectors(CssRule& rule)
    {
        for (;;) {
            m_at = skipCssBlanks(m_text, m_at, m_end);
            const int32_t start = m_at;
            while (m_at < m_end && !isLineBlank(m_text[m_at]) && m_text[m_at] != '{' && m_text[m_at] != ',')
                ++m_at;
            if (m_at >= m_end)
                return false;
            if (int32_t(rule.selectors.size()) == kMaxCssSelectors)
                return false;
            rule.selectors.emplace_back(m_text + start, size_t(m_at - start));
            m_at = skipCssBlanks(m_text, m_at, m_end);
            if (m_at >= m_end)
                return false;
            const char c = m_text[m_at++];
            if (c == '{')
                return true;
            if (c != ',')
                return false;
        }
    }

    // Before SWF 8 only spaces, tabs and line ends come between declarations.
    bool skipBetweenDeclarations()
    {
        if (m_swfVersion >= 8) {
            m_at = skipCssBlanks(m_text, m_at, m_end);
        } else {
            while (m_at < m_end && isLineBlank(m_text[m_at]))
                ++m_at;
        }
        return m_at < m_end;
    }

    bool declarations(CssRule& rule)
    {
        for (;;) {
            if (!skipBetweenDeclarations())
                return false;
            if (m_text[m_at] == '}') {
                ++m_at;
                return true;
            }
            const int32_t nameStart = m_at;
            while (m_at < m_end && !isLineBlank(m_text[m_at]) && m_text[m_at] != ':')
                ++m_at;
            m_at = skipCssBlanks(m_text, m_at, m_end);
            if (m_at >= m_end || m_text[m_at] != ':')
                return false;
            std::string name = camelCased(m_text + nameStart, m_at - nameStart);
            m_at = skipCssBlanks(m_text, m_at + 1, m_end);
            const int32_t valueStart = m_at;
            while (m_at < m_end && m_text[m_at] != ';' && m_text[m_at] != '}' && m_text[m_at] != '\r'
                   && m_text[m_at] != '\n')
                ++m_at;
            if (m_at >= m_end)
                return false;
            rule.declarations.emplace_back(std::move(name), std::string(m_text + valueStart, size_t(m_at - valueStart)));
            if (m_text[m_at] == ';')
                ++m_at;
        }
    }

    const char* m_text;
    int32_t m_at = 0;
    int32_t m_end;
    int m_swfVersion;
};

ScriptAtom objectWord(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

void parse(NativeCallInfo* call, CorePlayer& player)
{
    call->m_result.setNull();
    if (call->m_argc < 1)
        return;
    char* const text = player.scriptConversions().toString(call->m_argv[0]);
    if (!text) {
        call->m_result.setUndefined();
        return;
    }
    const int version = player.version().currentSwfVersion();
    const auto rules = parseCssRules(text, int32_t(std::strlen(text)), version);
    freeCString(text);
    if (!rules)
        return;
    ScriptObject* const result = player.newScriptObject();
    if (!result)
        return;
    for (const CssRule& rule : *rules) {
        std::vector<ScriptObject*> styles;
        for (const std::string& selector : rule.selectors) {
            ScriptObject* const style = player.newScriptObject();
            if (!style)
                return;
            result->setMemberByName(selector.c_str(), objectWord(style), 0);
            styles.push_back(style);
        }
        for (const auto& [name, value] : rule.declarations) {
            ScriptAtom string;
            string.setCString(player, value.c_str(), std::max(version, 6));
            for (ScriptObject* style : styles)
                style->setMemberByName(name.c_str(), string, 0);
            string.release();
        }
    }
    call->m_result.assignObject(result);
}

void fontFamilies(NativeCallInfo* call, CorePlayer& player)
{
    call->m_result.setNull();
    if (call->m_argc < 1)
        return;
    char* const text = player.scriptConversions().toString(call->m_argv[0]);
    if (!text)
        return;
    const std::string names = mapCssFontFamilies(text, int32_t(std::strlen(text)));
    freeCString(text);
    call->m_result.setCString(player, names.c_str(), std::max(player.version().currentSwfVersion(), 6));
}

void colour(NativeCallInfo* call, CorePlayer& player)
{
    call->m_result.setNull();
    if (call->m_argc < 1)
        return;
    char* const text = player.scriptConversions().toString(call->m_argv[0]);
    if (!text)
        return;
    if (const auto value = readCssColour(text, int32_t(std::strlen(text))))
        call->m_result.setNumber(player, double(*value));
    freeCString(text);
}

// Every field of the tree under `root` that uses `sheet` reads its text again, children
// before their parent.
void refreshTree(SObject* root, const ScriptObject* sheet)
{
    struct Step {
        SObject* node;
        bool childrenDone;
    };
    std::vector<Step> stack{{root, false}};
    while (!stack.empty()) {
        Step& top = stack.back();
        SObject* const node = top.node;
        if (!top.childrenDone) {
            top.childrenDone = true;
            std::vector<SObject*> children;
            for (SObject* child = node->firstChild.value(); child; child = child->nextSibling.value())
                children.push_back(child);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, false});
            continue;
        }
        stack.pop_back();
        auto* const field = static_cast<RichEdit*>(node->attr().textEditor.value());
        auto* const used = field ? dynamic_cast<ClassicStyleSheetImpl*>(field->m_styleSheet) : nullptr;
        if (used && used->scriptObject() == sheet) {
            field->reapplyStyleSheet();
            node->setModified(kNodeChanged);
        }
    }
}

void refresh(CorePlayer& player, const ScriptObject* sheet)
{
    std::vector<DisplayList*> lists;
    if (DisplayListManager* manager = player.displayLists()) {
        DisplayListManager::Cursor cursor(*manager);
        while (DisplayList* list = cursor.next())
            lists.push_back(list);
    }
    if (lists.empty()) {
        if (DisplayList* list = player.mainDisplayList())
            lists.push_back(list);
        if (player.m_rootMovie && player.m_rootMovie->display
            && std::find(lists.begin(), lists.end(), player.m_rootMovie->display) == lists.end())
            lists.push_back(player.m_rootMovie->display);
    }
    for (DisplayList* list : lists) {
        if (SObject* root = list->root.value())
            refreshTree(root, sheet);
    }
}

} // namespace

std::optional<std::vector<CssRule>> parseCssRules(const char* text, int32_t length, int swfVersion)
{
    return CssReader(text, length, swfVersion).rules();
}

std::string mapCssFontFamilies(const char* text, int32_t length)
{
    std::vector<std::string> names;
    int32_t at = 0;
    const auto skipBlanks = [&] {
        while (at < length && isLineBlank(text[at]))
            ++at;
    };
    for (;;) {
        skipBlanks();
        if (at >= length)
            break;
        std::string name;
        if (text[at] == '"') {
            const int32_t start = ++at;
            while (at < length && text[at] != '"')
                ++at;
            name.assign(text + start, size_t(at - start));
            if (at < length)
                ++at;
            skipBlanks();
            if (at < length && text[at] != ',')
                break;
        } else {
            const int32_t start = at;
            while (at < length && text[at] != ',')
                ++at;
            name.assign(text + start, size_t(at - start));
        }
        if (at < length)
            ++at;
        if (name.empty())
            continue;
        if (equalsIgnoringAsciiCase(name, "sans-serif"))
            name = "_sans";
        else if (equalsIgnoringAsciiCase(name, "serif"))
            name = "_serif";
        else if (equalsIgnoringAsciiCase(name, "mono"))
            name = "_typewriter";
        names.push_back(std::move(name));
    }
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty())
            joined += ',';
        joined += name;
    }
    return joined;
}

std::optional<uint32_t> readCssColour(const char* text, int32_t length)
{
    if (length != 7 || text[0] != '#')
        return std::nullopt;
    uint32_t value = 0;
    for (int32_t i = 1; i < 7; ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = uint32_t(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

void styleSheetNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    ScriptObject* const self = player.scriptConversions().toObject(call->m_this.unboxed());
    if (!self)
        return;
    switch (call->m_index) {
    case kConstructor:
        if (call->m_construct)
            self->setType(ScriptObject::kTypeStyleSheet);
        break;
    case kRefresh:
        refresh(player, self);
        break;
    case kParse:
        parse(call, player);
        break;
    case kFontFamilies:
        fontFamilies(call, player);
        break;
    case kColour:
        colour(call, player);
        break;
    default:
        break;
    }
}

void installStyleSheetNatives()
{
    NativeDispatchTable::install(kStyleSheetFamily, &styleSheetNatives);
}

} // namespace vello
