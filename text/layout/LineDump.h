// The textual dump of a created line: an XML-like text built by walking the line's glyph
// program twice, once for its elements (glyphs, graphics, embedded runs written
// recursively as nested lines) and once for its clusters. Positions print as fixed-point
// values with exactly eleven fraction digits. What only the player knows (an embedded
// font's name and style, a graphic's child index) the caller answers through the host.
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/LineProgram.h"

#include <cstdint>

namespace cts {

struct DeviceFontCache;
struct Font;

struct LineDumpHost {
    void* context = nullptr;
    // Where device fonts are named; may be null.
    const DeviceFontCache* deviceFonts = nullptr;
    // True for an embedded font, with its name (null for a font without one) and style.
    bool (*embeddedFont)(void* context, const Font* font, const char** name, bool* bold, bool* italic) = nullptr;
    // The index among the owner's children of the display object holding the graphic,
    // -1 when there is none or the query fails.
    int32_t (*graphicChildIndex)(void* context, const void* owner, int64_t graphic) = nullptr;
};

struct LineDumpWriter {
    Allocator* allocator = nullptr;
    LineDumpHost host;
    const void* owner = nullptr;
    int32_t indent = 0;
    uint32_t rotation = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    // The writer's own byte text; `failed` when it could not grow (the text stops there).
    char* text = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;
    bool failed = false;

    static void init(LineDumpWriter* writer, Allocator* allocator, const LineDumpHost& host, int32_t indent);
    static void writeLine(LineDumpWriter* writer, const void* owner, const LineProgram* program, uint32_t rotation);
    // Frees the text.
    static void release(LineDumpWriter* writer);
};

// Writes " name='<integer>.<11 digits>'" of a value with 11 fraction bits.
void appendFixed(LineDumpWriter* writer, const char* name, int64_t value);

} // namespace cts
