#include "player/display/DisplayTreeDump.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/SObject.h"

#include <cstdio>

namespace vello {

namespace {

void appendf(std::string& out, const char* format, auto... values)
{
    char line[256];
    std::snprintf(line, sizeof line, format, values...);
    out += line;
}

void dumpNode(const SObject& node, int level, std::string& out, const std::function<unsigned(const SObject*)>& number)
{
    out.append(size_t(level) * 2, ' ');
    if (number)
        appendf(out, "#%u ", number(&node));
    appendf(out, "depth %d", node.depth);
    if (node.character)
        appendf(out, " id %u type %d", unsigned(node.character->id), node.characterType);
    else
        appendf(out, " id - type %d", node.characterType);
    if (node.name.isUndefined() || node.name.word() == 0) {
        out += " name -";
    } else {
        char* text = node.name.toCString();
        appendf(out, " name \"%s\"", text ? text : "");
        freeCString(text);
    }
    const MATRIX& m = node.matrix;
    if (render::matrixIsFloat(m))
        appendf(out, " matrix [%g %g %g %g %d %d]", double(m._fp.a), double(m._fp.b), double(m._fp.c), double(m._fp.d), m.tx, m.ty);
    else
        appendf(out, " matrix [%d %d %d %d %d %d]", m._fixed.a, m._fixed.b, m._fixed.c, m._fixed.d, m.tx, m.ty);
    const SObjectAttributes& attr = node.attr();
    const ColorTransform& cx = attr.colorTransform;
    appendf(out, " cxform [%u %d %d %d %d %d %d %d %d]", unsigned(cx.flags), cx.alphaMultiplier, cx.alphaOffset,
            cx.redMultiplier, cx.redOffset, cx.greenMultiplier, cx.greenOffset, cx.blueMultiplier, cx.blueOffset);
    appendf(out, " ratio %u clip %u visible %d\n", unsigned(attr.ratio), unsigned(attr.clipDepth),
            (node.flags & kNodeVisible) ? 1 : 0);
    for (const SObject* child = node.firstChild.value(); child; child = child->nextSibling.value())
        dumpNode(*child, level + 1, out, number);
}

} // namespace

std::string dumpDisplayTree(const SObject* root, const std::function<unsigned(const SObject*)>& number)
{
    std::string out;
    if (root)
        dumpNode(*root, 0, out, number);
    return out;
}

} // namespace vello
