// vello.text.engine.TextLine's native half: one line a text block made, a container of
// its graphic holders whose display node draws the line's glyph program (the engine's
// record of its runs). It keeps the line's metrics, its place in the block's chain and
// its validity, and a one-atom cache for the atom queries. Only the block's factory
// constructs lines (`TextLineClass::make`); `new TextLine()` from a script is refused.
//
// TextLineMirrorRegion's native half is here too: one stretch of a line whose mouse
// events go to an element's event mirror.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/display/ContainerObject.h"

#include "player/textfields/TextLineNode.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include "text/layout/Allocator.h"
#include "text/layout/LineCreation.h"
#include "text/layout/LineFitting.h"
#include "text/layout/LineProgram.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ovrik {

class ContentElementObject;
class EventDispatcherObject;
class EventObject;
class MouseEventObject;
class PropagationPath;
class GraphicElementObject;
class Paragraph;
class TextBlockObject;
class TextLineObject;

// One mirror region's rectangle while a line builds its regions, in pixels.
struct MirrorBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
// Extends `current` by `next` when they touch on a side (their facing edges within 0.1
// pixel), the sides tried left, right, top, bottom; false leaves `current` as it was.
bool extendMirrorBox(MirrorBox& current, const MirrorBox& next);

class TextLineClass : public DisplayObjectClassBase {
public:
    using DisplayObjectClassBase::DisplayObjectClassBase;
    // ArgumentError CantInstantiate naming the class unless the block's factory asks.
    Atom construct(int32_t argc, Atom* argv) override;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // A new line through the compiled constructor.
    TextLineObject* make();

    playerglobal::slots::TextLine_class m_slots;

private:
    bool m_factoryConstructing = false;
};

// What a block hands a line it has made (or reuses).
struct TextLineLayout {
    TextBlockObject* block = nullptr;
    TextLineObject* previous = nullptr;
    TextLineObject* next = nullptr;
    double width = 0;
    int32_t paragraphStart = 0;
    int32_t beginIndex = 0;
    int32_t visibleEndIndex = 0;
    int32_t endIndex = 0;
    Paragraph* paragraph = nullptr;
    cts::LineBaselines baselines;
    uint32_t lineRotation = 0;
    cts::LineFitResult fit;
    bool fitSomething = false;
    bool reused = false;
    bool compatibilityFlag = false;
    uint32_t bidiLevel = 0;
};

class TextLineObject : public ContainerObject {
public:
    enum Validity : int32_t { kValid = 0, kPossiblyInvalid = 1, kInvalid = 2, kStatic = 3 };

    TextLineObject(VTable* vtable, ScriptObject* delegate);
    ~TextLineObject() override;
    // The display object with its node's drawing data and the line's glyph program.
    uint64_t bytesUsed() const override;

    // --- The natives

    double get_ascent() const { return m_ascent / 2048.0; }
    double get_descent() const { return -m_descent / 2048.0; }
    double get_textHeight() const { return get_ascent() + get_descent(); }
    double get_textWidth() const { return m_textWidth; }
    double get_specifiedWidth() const { return m_specifiedWidth; }
    double get_unjustifiedTextWidth() const { return m_unjustifiedTextWidth; }
    double get_totalAscent() const;
    double get_totalDescent() const;
    double get_totalHeight() const { return get_totalAscent() + get_totalDescent(); }
    int32_t get_textBlockBeginIndex() const { return m_textBlockBeginIndex; }
    int32_t get_rawTextLength() const { return m_rawTextLength; }
    int32_t get_atomCount() const { return m_atomCount; }
    bool get_hasTabs() const { return m_hasTabs; }
    bool get_hasGraphicElement() const { return !m_graphics.empty(); }
    TextBlockObject* get_textBlock() const { return m_textBlock.value(); }
    TextLineObject* get_nextLine() const { return m_nextLine.value(); }
    TextLineObject* get_previousLine() const { return m_previousLine.value(); }
    String* get_validity();
    // See the rules in the source: "valid" only from "valid"; "static" cuts the line
    // loose from its block.
    void set_validity(String* value);
    ScriptObject* get_mirrorRegions() const { return m_mirrorRegions.value(); }
    ScriptObject* getAtomBounds(int32_t atomIndex);
    double getAtomCenter(int32_t atomIndex);
    int32_t getAtomTextBlockBeginIndex(int32_t atomIndex);
    int32_t getAtomTextBlockEndIndex(int32_t atomIndex);
    int32_t getAtomBidiLevel(int32_t atomIndex);
    String* getAtomTextRotation(int32_t atomIndex);
    bool getAtomWordBoundaryOnLeft(int32_t atomIndex);
    DisplayObject* getAtomGraphic(int32_t atomIndex);
    int32_t getAtomIndexAtCharIndex(int32_t charIndex);
    int32_t getAtomIndexAtPoint(double stageX, double stageY);
    // TypeError NullArgument, ArgumentError InvalidEnumValue naming "baseline".
    double getBaselinePosition(String* baseline);
    // Null unless the line is "valid".
    String* dump();

    // --- Mirrors: a line with regions listens for what its mirrors listen for (and for
    // the pointer's moves and roll-outs), and forwards the mouse events it is the target
    // of to the mirrors of the regions under the point.

    bool hasListenerFor(String* type, bool securityCheck) override;
    void propagateEvent(EventObject* event, PropagationPath* path) override;

    // --- For the block

    // Fills the line from a layout result (the reused line's display state reset first).
    void initialise(const TextLineLayout& layout);
    // A line of `block` with no text and no neighbours.
    void initialiseEmpty(TextBlockObject* block);
    Validity validity() const { return m_validity; }
    // The internal form: with `markBlock` the block's first-invalid-line cache is dirtied.
    void setValidity(Validity value, bool markBlock);
    void setTextBlock(TextBlockObject* block);
    void setNextLine(TextLineObject* line);
    void setPreviousLine(TextLineObject* line);
    int32_t paragraphStart() const { return m_paragraphStart; }
    int32_t paragraphEnd() const { return m_paragraphEnd; }
    bool paragraphChanged() const { return m_paragraphChanged; }
    bool fitSomething() const { return m_fitSomething; }
    void setRawTextLength(int32_t value) { m_rawTextLength = value; }
    void setParagraphRange(int32_t start, int32_t end)
    {
        m_paragraphStart = start;
        m_paragraphEnd = end;
    }
    const cts::LineProgram* lineRecord() const { return m_lineRecord; }
    // The line's dump text as the block writes it, `indent` levels in.
    void writeDump(std::string& out, int32_t indent);

private:
    struct Atom2 {
        int32_t left = 0, bottom = 0, right = 0, top = 0, center = 0;
        int32_t begin = 0, end = 0;
        int32_t rotation = 0;
        int32_t bidiLevel = 0;
        bool wordBoundaryOnLeft = false;
        DisplayObject* graphic = nullptr;
    };
    // The node's reads of the line: runs gathered from the glyph program.
    class Runs : public vello::TextLine {
    public:
        explicit Runs(TextLineObject* owner)
            : m_owner(owner)
        {
        }
        bool runAt(int32_t index, vello::TextLineRun* out, int32_t* error) const override;
        void rebuild(const cts::LineProgram* program, cts::Allocator* allocator);

        struct Run {
            vello::TextLineFont font;
            int32_t size = 0;
            uint32_t argb = 0;
            int32_t antiAliasing = 256;
            int32_t rotation = 0;
            std::vector<vello::DeviceGlyph> glyphs;
        };
        std::vector<std::unique_ptr<Run>> runs;

    private:
        TextLineObject* m_owner;
    };

    void selectAtom(int32_t index);
    // The index of the first atom `accept` takes, -1 for none; the cache filled.
    template <typename Accept>
    int32_t findAtom(Accept accept);
    void checkAtomIndex(int32_t index);
    void releaseLineRecord();
    void scan();
    void placeGraphics(Paragraph* paragraph);
    // The regions of the elements with event mirrors over [begin, visibleEnd).
    void buildMirrorRegions(int32_t begin, int32_t visibleEnd);
    void forwardToMirrors(MouseEventObject* event);
    std::vector<Atom2> allAtoms();
    void resetDisplayState();
    void bindTextNode();
    cts::Allocator* engineAllocator() { return &m_allocator; }

    Gelmo::WriteBarrierRC<TextBlockObject> m_textBlock;
    Gelmo::WriteBarrierRC<TextLineObject> m_nextLine;
    Gelmo::WriteBarrierRC<TextLineObject> m_previousLine;
    Validity m_validity = kValid;
    int32_t m_paragraphStart = 0;
    int32_t m_contentEnd = 0;
    Gelmo::WriteBarrierRC<ScriptObject> m_mirrorRegions;
    bool m_paragraphChanged = false;
    bool m_fitSomething = false;
    int32_t m_rawTextLength = 0;
    double m_specifiedWidth = 0;
    double m_unjustifiedTextWidth = 0;
    int32_t m_textBlockBeginIndex = 0;
    double m_textWidth = 0;
    int32_t m_paragraphEnd = 0;
    bool m_hasTabs = false;
    render::SRECT m_frame{};
    int32_t m_deviceGlyphCount = 0;
    int32_t m_embeddedGlyphCount = 0;
    int32_t m_atomCount = 0;
    bool m_compatibilityFlag = false;
    std::vector<DisplayObject*> m_graphics;
    int32_t m_cachedAtom = -1;
    Atom2 m_atom;
    // The line's own copy of the engine's (stateless) allocator: lines may be collected
    // after the player's engine record is gone.
    cts::Allocator m_allocator = cts::sizeClassAllocator();
    cts::LineProgram* m_lineRecord = nullptr;
    int32_t m_baselines[6] = {};
    int32_t m_ascent = 0;
    int32_t m_descent = 0;
    int32_t m_lineRotation = 0;
    int32_t m_graphicsTop = 0;
    int32_t m_graphicsBottom = 0;
    size_t m_memorySize = 0;
    Runs m_runs{this};

public:
    playerglobal::slots::TextLine_instance m_slots;
};

class TextLineMirrorRegionClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    // ArgumentError CantInstantiate naming the class: only lines make regions.
    Atom construct(int32_t argc, Atom* argv) override;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

private:
    friend class TextLineMirrorRegionObject;
    bool m_factoryConstructing = false;
};

class TextLineMirrorRegionObject : public ScriptObject {
public:
    TextLineMirrorRegionObject(VTable* vtable, ScriptObject* delegate);

    // A new region of `line` (the lines' own construction; scripts are refused).
    static TextLineMirrorRegionObject* make(TextLineObject* line, EventDispatcherObject* mirror,
                                            ContentElementObject* element, ScriptObject* bounds,
                                            const MirrorBox& box);
    void setNextRegion(TextLineMirrorRegionObject* region);
    void setPreviousRegion(TextLineMirrorRegionObject* region);
    ContentElementObject* element() const { return m_element.value(); }
    // Left and top inclusive, right and bottom exclusive.
    bool contains(double x, double y) const
    {
        return x >= m_box.left && x < m_box.right && y >= m_box.top && y < m_box.bottom;
    }
    // The pointer was inside at the last mouse event.
    bool m_hover = false;

    TextLineObject* get_textLine() const { return m_textLine.value(); }
    TextLineMirrorRegionObject* get_nextRegion() const { return m_nextRegion.value(); }
    TextLineMirrorRegionObject* get_previousRegion() const { return m_previousRegion.value(); }
    EventDispatcherObject* get_mirror() const { return m_mirror.value(); }
    // IllegalOperationError InvalidTextLine unless the region's line is "valid".
    ContentElementObject* get_element();
    ScriptObject* get_bounds() const { return m_bounds.value(); }

private:
    Gelmo::WriteBarrierRC<TextLineObject> m_textLine;
    Gelmo::WriteBarrierRC<TextLineMirrorRegionObject> m_nextRegion;
    Gelmo::WriteBarrierRC<TextLineMirrorRegionObject> m_previousRegion;
    Gelmo::WriteBarrierRC<EventDispatcherObject> m_mirror;
    Gelmo::WriteBarrierRC<ContentElementObject> m_element;
    Gelmo::WriteBarrierRC<ScriptObject> m_bounds;
    MirrorBox m_box;
};

} // namespace ovrik
