#include "text/layout/LineDump.h"

#include "text/layout/DeviceFontCache.h"
#include "text/layout/FixedPoint.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace cts {
namespace {

void append(LineDumpWriter* w, const char* s, size_t n)
{
    if (w->failed || n == 0)
        return;
    if (w->length + n + 1 > w->capacity) {
        uint32_t grown = w->capacity < 256 ? 256 : w->capacity;
        while (grown < w->length + n + 1)
            grown *= 2;
        void* block = w->allocator->reallocate(w->allocator, w->text, grown);
        if (!block) {
            w->failed = true;
            return;
        }
        w->text = static_cast<char*>(block);
        w->capacity = grown;
    }
    std::memcpy(w->text + w->length, s, n);
    w->length += uint32_t(n);
    w->text[w->length] = 0;
}

void append(LineDumpWriter* w, const char* s)
{
    append(w, s, std::strlen(s));
}

void appendIndent(LineDumpWriter* w)
{
    for (int32_t k = 0; k < w->indent; ++k)
        append(w, "  ", 2);
}

void appendInt(LineDumpWriter* w, const char* name, int64_t value)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof(buffer), " %s='%" PRId64 "'", name, value);
    append(w, buffer, size_t(n));
}

void appendFlag(LineDumpWriter* w, const char* name, int64_t value)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof(buffer), " %s='%c'", name, value ? 'y' : 'n');
    append(w, buffer, size_t(n));
}

void appendColour(LineDumpWriter* w, const char* name, int64_t value)
{
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof(buffer), " %s='#%08" PRIX32 "'", name, uint32_t(value));
    append(w, buffer, size_t(n));
}

void appendText(LineDumpWriter* w, const char* name, const char* value)
{
    append(w, " ");
    append(w, name);
    append(w, "='");
    append(w, value);
    append(w, "'");
}

int32_t degrees(uint32_t rotation)
{
    switch (rotation) {
    case 1: return 270;
    case 2: return 180;
    case 3: return 90;
    default: return 0;
    }
}

// The UTF-8 form of a UTF-16 name, at most `capacity` - 1 bytes, whole characters only.
void utf8Name(const uint16_t* name, uint32_t length, char* out, size_t capacity)
{
    size_t n = 0;
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t cp = name[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && name[i + 1] >= 0xDC00 && name[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        char bytes[4];
        size_t k = 0;
        if (cp < 0x80) {
            bytes[k++] = char(cp);
        } else if (cp < 0x800) {
            bytes[k++] = char(0xC0 | cp >> 6);
            bytes[k++] = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            bytes[k++] = char(0xE0 | cp >> 12);
            bytes[k++] = char(0x80 | (cp >> 6 & 0x3F));
            bytes[k++] = char(0x80 | (cp & 0x3F));
        } else {
            bytes[k++] = char(0xF0 | cp >> 18);
            bytes[k++] = char(0x80 | (cp >> 12 & 0x3F));
            bytes[k++] = char(0x80 | (cp >> 6 & 0x3F));
            bytes[k++] = char(0x80 | (cp & 0x3F));
        }
        if (n + k + 1 > capacity)
            break;
        std::memcpy(out + n, bytes, k);
        n += k;
    }
    out[n] = 0;
}

void appendPosition(LineDumpWriter* w, int64_t x, int64_t y)
{
    int32_t ox = 0;
    int32_t oy = 0;
    auto clamp = [](int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
    rotateOffset(w->originX, w->originY, w->rotation, clamp(x), clamp(y), &ox, &oy);
    appendFixed(w, "x", ox);
    appendFixed(w, "y", -int64_t(oy));
}

void writeBody(LineDumpWriter* w, const LineProgram* program);

int glyphItem(void* context, const LineItem& item)
{
    auto* w = static_cast<LineDumpWriter*>(context);
    const Font* font = reinterpret_cast<const Font*>(item.values[0]);
    char name[100] = "";
    bool bold = false;
    bool italic = false;
    const char* embeddedName = nullptr;
    bool embedded = false;
    if (w->host.embeddedFont && font && w->host.embeddedFont(w->host.context, font, &embeddedName, &bold, &italic)) {
        embedded = true;
        std::snprintf(name, sizeof(name), "%s", embeddedName ? embeddedName : "Builtin-Notdef");
    } else {
        const uint16_t* deviceName = nullptr;
        uint32_t length = 0;
        if (!w->host.deviceFonts || !font
            || !DeviceFontCache::findByFont(w->host.deviceFonts, font, &deviceName, &length, &bold, &italic)) {
            bold = italic = false;
            length = 0;
        }
        utf8Name(deviceName, deviceName ? length : 0, name, sizeof(name));
    }
    appendIndent(w);
    append(w, "<glyph");
    appendFlag(w, "isEmbedded", embedded);
    appendText(w, "fontName", name);
    appendFlag(w, "isBold", bold);
    appendFlag(w, "isItalic", italic);
    appendInt(w, "gid", item.values[1]);
    appendFixed(w, "pointSize", item.values[2]);
    appendPosition(w, item.values[5], item.values[6]);
    appendInt(w, "rotation", degrees(combineRotation(w->rotation, uint32_t(item.values[7]))));
    appendColour(w, "color", item.values[3]);
    append(w, "/>\n");
    return 0;
}

int graphicItem(void* context, const LineItem& item)
{
    auto* w = static_cast<LineDumpWriter*>(context);
    const int32_t child =
        w->host.graphicChildIndex ? w->host.graphicChildIndex(w->host.context, w->owner, item.values[0]) : -1;
    appendIndent(w);
    append(w, "<graphic");
    appendInt(w, "child", child);
    appendPosition(w, item.values[3], item.values[4]);
    appendInt(w, "rotation", degrees(combineRotation(w->rotation, uint32_t(item.values[5]))));
    append(w, "/>\n");
    return 0;
}

int runItem(void* context, const LineItem& item)
{
    auto* w = static_cast<LineDumpWriter*>(context);
    appendIndent(w);
    append(w, "<embeddedRun");
    appendPosition(w, item.values[1], item.values[2]);
    append(w, ">\n");
    const int32_t savedX = w->originX;
    const int32_t savedY = w->originY;
    const uint32_t savedRotation = w->rotation;
    const int32_t savedIndent = w->indent;
    auto clamp = [](int64_t v) { return int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); };
    int32_t ox = 0;
    int32_t oy = 0;
    rotateOffset(w->originX, w->originY, w->rotation, clamp(item.values[1]), clamp(item.values[2]), &ox, &oy);
    ++w->indent;
    w->originX = ox;
    w->originY = oy;
    w->rotation = combineRotation(w->rotation, uint32_t(item.values[3]));
    writeBody(w, reinterpret_cast<const LineProgram*>(item.values[0]));
    w->originX = savedX;
    w->originY = savedY;
    w->rotation = savedRotation;
    w->indent = savedIndent;
    appendIndent(w);
    append(w, "</embeddedRun>\n");
    return 0;
}

int clusterItem(void* context, const LineItem& item)
{
    auto* w = static_cast<LineDumpWriter*>(context);
    appendIndent(w);
    append(w, "<cluster");
    appendFixed(w, "xLeft", item.values[0]);
    appendFixed(w, "xCenter", item.values[1]);
    appendFixed(w, "xRight", item.values[2]);
    appendFlag(w, "cursorOnLeft", item.values[3]);
    appendFlag(w, "cursorOnRight", item.values[4]);
    appendFlag(w, "wordBoundaryOnLeft", item.values[5]);
    appendFlag(w, "wordBoundaryOnRight", item.values[6]);
    append(w, "/>\n");
    return 0;
}

void writeBody(LineDumpWriter* w, const LineProgram* program)
{
    appendIndent(w);
    append(w, "<line");
    appendFixed(w, "ascent", program ? program->ascent : 0);
    appendFixed(w, "descent", program ? -int64_t(program->descent) : 0);
    appendInt(w, "rotation", degrees(w->rotation));
    append(w, ">\n");
    ++w->indent;
    appendIndent(w);
    append(w, "<elements>\n");
    ++w->indent;
    LineProgramVisitor elements;
    elements.context = w;
    elements.glyph = glyphItem;
    elements.graphic = graphicItem;
    elements.embeddedRun = runItem;
    visitLineProgram(program, elements);
    --w->indent;
    appendIndent(w);
    append(w, "</elements>\n");
    appendIndent(w);
    append(w, "<clusters>\n");
    ++w->indent;
    LineProgramVisitor clusters;
    clusters.context = w;
    clusters.cluster = clusterItem;
    visitLineProgram(program, clusters);
    --w->indent;
    appendIndent(w);
    append(w, "</clusters>\n");
    --w->indent;
    appendIndent(w);
    append(w, "</line>\n");
}

} // namespace

void appendFixed(LineDumpWriter* writer, const char* name, int64_t value)
{
    const bool negative = value < 0;
    const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    // 1/2048 = 0.00048828125: eleven digits hold every fraction exactly.
    const uint64_t fraction = (magnitude & 2047) * 48828125;
    char buffer[96];
    const int n = std::snprintf(buffer, sizeof(buffer), " %s='%s%" PRIu64 ".%011" PRIu64 "'", name,
                                negative ? "-" : "", magnitude >> 11, fraction);
    append(writer, buffer, size_t(n));
}

void LineDumpWriter::init(LineDumpWriter* writer, Allocator* allocator, const LineDumpHost& host, int32_t indent)
{
    release(writer);
    writer->allocator = allocator;
    writer->host = host;
    writer->indent = indent;
    writer->failed = false;
}

void LineDumpWriter::writeLine(LineDumpWriter* writer, const void* owner, const LineProgram* program,
                               uint32_t rotation)
{
    writer->owner = owner;
    writer->originX = 0;
    writer->originY = 0;
    writer->rotation = rotation;
    writeBody(writer, program);
}

void LineDumpWriter::release(LineDumpWriter* writer)
{
    if (writer->text && writer->allocator)
        writer->allocator->release(writer->allocator, writer->text);
    writer->text = nullptr;
    writer->length = writer->capacity = 0;
}

} // namespace cts
