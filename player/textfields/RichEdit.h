// The engine of a classic text field. One belongs to each edit-text display node, made
// when the display list places a DefineEditText character; a node-less one made with a
// format serves measuring. It holds the field's formats (two tables of interned
// formats every character points into), its drawing device, its selection, scroll and
// auto-size state, and its binding to an ActionScript 2 variable: a field whose script
// target's timeline is an ActionScript 2 movie's registers under the variable's full
// path in the player's edit-text table, where several fields may share a path.
#pragma once

#include "player/core/VelloString.h"
#include "player/display/EditTextEngine.h"
#include "player/objects/ScriptAtom.h"
#include "player/textfields/EDevice.h"
#include "player/textfields/TextFormats.h"
#include "player/textfields/TextStorage.h"

#include "render/software/Geometry.h"

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace render {
class Canvas;
class RColor;
struct RRaster;
struct ColorTransform;
struct GroupStack;
struct REdge;
} // namespace render

namespace vello {

class BitmapCacheItem;
class DisplayMovie;
class SBitmapCore;
class ScriptObject;
class ScriptPlayer;
class SObject;
class SParser;
class StyleSheetImpl;
class TextFieldHost;
class TextInputObject;
class VarHashTable;
struct SCharacter;
struct VelloKey;

// The state of the link under the pointer.
struct AnchorStyleInfo {
    AnchorStyleInfo() = default;
    // The three numbers; the saved characters stay the original's.
    AnchorStyleInfo(const AnchorStyleInfo& other)
        : state(other.state)
        , linkStart(other.linkStart)
        , linkEnd(other.linkEnd)
    {
    }
    AnchorStyleInfo& operator=(const AnchorStyleInfo& other);
    ~AnchorStyleInfo() { clear(); }
    // Frees the saved characters and returns to the constructed state.
    void clear();

    int32_t state = 0;
    int32_t linkStart = -1;
    int32_t linkEnd = -1;
    // The link's characters as they were before its style was applied, ended by a zero
    // record.
    std::unique_ptr<EChar[]> savedChars;
};

// A tag open while HTML text is read: the formats in force before it, restored when it
// closes.
struct FormatStackEntry {
    // How the style of the tag lays its content out.
    enum Display : int32_t { kBlock = 0, kInline = 1, kNone = 2, kUnstyled = 3 };

    std::string tagName;
    // Tags have names; the root and the entries pushed around a paragraph's end do not.
    bool named = false;
    CTECharFormat charFormat;
    EParaFormat paraFormat;
    int32_t display = kBlock;
};
// The innermost open tag is the last.
using FormatStack = std::vector<FormatStackEntry>;

// One inline image of a field's HTML text.
class ImageTag : public Gelmo::GCFinalizedObject {
public:
    ~ImageTag() override = default;

    // Index of the placeholder space that stands for the image.
    int32_t position = 0;
    std::unique_ptr<VelloString> src;
    // The source names a file rather than a library symbol.
    bool isFile = false;
    bool attached = false;
    // Pixels; 0 when not given.
    int32_t width = 0;
    int32_t height = 0;
    std::unique_ptr<VelloString> alt;
    std::unique_ptr<VelloString> url;
    std::unique_ptr<VelloString> target;
    int32_t alignRight = 0;
    int32_t hspace = 8;
    int32_t vspace = 8;
    bool checkPolicyFile = false;
    int32_t top = 0;
    // 0 not flowing, 1 waiting, 2 flowing.
    int32_t placed = 0;
    int32_t leftExtra = 0;
    int32_t rightExtra = 0;
    Gelmo::WriteBarrier<SObject> loader;
    Gelmo::WriteBarrier<SObject> content;
    bool atStart = false;
    Gelmo::WriteBarrier<ImageTag> next;
    ScriptAtom id;
};

class RichEdit : public EditTextEngine {
public:
    // ---- The flag word: the DefineEditText flags as the record stores them (first flag
    // byte in the low byte), then the run-time bits.
    static constexpr uint32_t kHasFont = 0x1;
    static constexpr uint32_t kHasMaxLength = 0x2;
    static constexpr uint32_t kHasTextColor = 0x4;
    static constexpr uint32_t kReadOnly = 0x8;
    static constexpr uint32_t kPassword = 0x10;
    static constexpr uint32_t kMultiline = 0x20;
    static constexpr uint32_t kWordWrap = 0x40;
    static constexpr uint32_t kHasText = 0x80;
    static constexpr uint32_t kHtml = 0x200;
    static constexpr uint32_t kBorder = 0x800;
    static constexpr uint32_t kHasLayout = 0x2000;
    static constexpr uint32_t kAutoSize = 0x4000;
    static constexpr uint32_t kHasFontClass = 0x8000;
    // The native text editor shows the field; its text is not drawn.
    static constexpr uint32_t kNativeEditing = 0x20000;
    static constexpr uint32_t kScriptScrollH = 0x80000;
    static constexpr uint32_t kRichTextClipboard = 0x100000;
    static constexpr uint32_t kBackground = 0x200000;
    // Border and background are drawn when any of these is set.
    static constexpr uint32_t kBorderOrBackground = kBorder | kBackground;

    // "None" for the native editor's rectangle.
    static constexpr int32_t kNoEditorRect = 0x7FFFFFF;

    // The engine of an edit-text node: reads the node's DefineEditText record.
    explicit RichEdit(SObject* node);
    // A node-less field of `movie` for measuring with `format`.
    RichEdit(ScriptPlayer* movie, const ECharFormat* format);
    ~RichEdit() override;

    // ---- What the display list asks.
    // Reads the bound variable (or the initial text) again (TextSetting.cpp).
    void applyStyleSheet() override { updateFromVariable(); }
    // The layout and the drawing start again after a style change.
    void refresh() override;
    // The device matrix from the node's placement up its parents and the stage; a change
    // of scale drops the layout, and the text rectangle follows (TextRect.cpp).
    void updateDeviceMatrix() override;
    // The bounds after the auto-size rule: the left edge, the centre or the right edge
    // kept, sized to the text plus the gutter (TextSetting.cpp).
    render::SRECT applyAutoSize() override;
    void boundsChanged() override {}
    // The field through its device (FieldDrawing.cpp).
    void draw(const TextDrawPass* target, const uint8_t* mode, const render::SRECT* clip,
              const render::SRECT* backgroundRect) override;
    void releaseCachedSurfaces() override;
    void nodeModified(uint32_t bits, uint8_t* changed) override;
    // A device-font field that must be masked, faded or blended (TempBitmapDrawing.cpp):
    // drawn into the field's temporary canvas, which then goes to `raster` (the node's)
    // as a bitmap fill through `colorTransform`, inside `clipPath` (null: none) and
    // `groups` (may be null). Nothing is drawn for a turned field or one outside the
    // raster's clip.
    void drawThroughTempBitmap(const render::ColorTransform& colorTransform, render::GroupStack* groups,
                               SObject* node, render::RRaster* raster, render::RColor* clipPath);
    // Unlocks and deletes the temporary canvas; the cached bitmap lets go of its pixels.
    void releaseTempCanvas();

    // ---- The variable binding.
    // Drops a registered path, then registers the field under the full path of its
    // variable when its script target's timeline is an ActionScript 2 movie's (else the
    // path is empty); a field registered before reads its variable again.
    void bindVariable();
    void rebindVariable() { bindVariable(); }
    void setVariableName(const char* name);
    // The field's text from its bound variable on the first read, else its initial
    // text; a field without a path drops its initial text once set (TextSetting.cpp).
    void updateFromVariable();
    const char* variablePath() const { return m_variablePath.get(); }
    const char* variableName() const { return m_variableName.get(); }
    const char* initialText() const { return m_initialText.get(); }
    // The next field bound to the same path, or null.
    RichEdit* nextBound() const { return reinterpret_cast<RichEdit*>(~m_nextBoundBits); }

    // ---- Predicates and small operations.
    bool isSelectable() const { return !(m_editFlags & kNotSelectable); }
    bool hasSelection() const { return m_selectionStart != m_selectionEnd; }
    bool isNotPassword() const { return !(m_editFlags & kPassword); }
    bool canCopy() const { return isNotPassword() && hasSelection(); }
    bool hasStyleSheet() const { return m_styleSheet != nullptr; }
    // Read-only, or styled by a style sheet.
    bool isLockedForEdit() const override { return (m_editFlags & kReadOnly) || hasStyleSheet(); }
    bool isEditable() const { return !isLockedForEdit(); }
    bool canClear() const { return hasSelection() && isEditable(); }
    bool canCut() const { return isNotPassword() && hasSelection() && isEditable(); }
    // Editable, and the player's clipboard has text (EditCommands.cpp).
    bool canPaste() const;
    void saveSelection()
    {
        m_savedSelectionStart = m_selectionStart;
        m_savedSelectionEnd = m_selectionEnd;
    }
    // The display node's script object; null without a node.
    ScriptObject* getScriptObject() const;
    // The movie the field belongs to: its character's, else its node's timeline's; null
    // without either.
    DisplayMovie* fieldMovie() const;
    // The timeline whose clip the field's variable path starts from, when its movie is
    // an ActionScript 2 movie; null otherwise.
    SObject* variableClip() const;
    // The field's node has an object of either script engine.
    bool hasActionScriptObject() const;
    // The native text input of the node's display list; null without one.
    TextInputObject* getNodeInputObject() const;
    CTECharFormat* getCharFormatAt(int32_t index) const { return m_charFormats.at(index); }
    EParaFormat* getParaFormatAt(int32_t index) const { return m_paraFormats.at(index); }
    // The colour of the default format and of every interned character format.
    void setTextColor(render::SRGB color);
    void setAutoSizeMode(int32_t mode);
    // Every format's metrics become unknown, and the measure caches stale.
    void invalidateMetrics();
    // Flips the player-wide insert/overtype state of text insertion.
    void toggleInsertMode();
    // A clicked link: an "event:" URL (the prefix in any case) sends the field's script-3
    // object its link event with the rest as the text; any other URL becomes a request
    // of the player to open it in `target` ("_self" when none).
    void activateLink(const char* url, const char* target);
    // Twips as device units: unchanged with outline fonts, else through the device
    // matrix's horizontal or vertical scale.
    int32_t toDevice(int32_t twips, bool vertical);
    // A tab stop (in pixels, as formats hold them) in horizontal device units; a stop
    // beyond the twips range saturates.
    int32_t tabStopToDevice(int32_t stop);
    // The SWF version every version test of the field asks: the version of the node's
    // movie, else of its timeline's movie, else the player's current one; cached.
    int32_t getSwfVersion();

    // The indexes of the interned formats equal to the given ones; -1 when a table
    // cannot grow.
    int32_t internCharFormat(const ECharFormat& format) { return m_charFormats.intern(CTECharFormat(format)); }
    int32_t internParaFormat(const EParaFormat& format) { return m_paraFormats.intern(format); }
    const FormatTable<CTECharFormat>& charFormats() const { return m_charFormats; }
    const FormatTable<EParaFormat>& paraFormats() const { return m_paraFormats; }

    TextFieldHost* player() const { return m_player; }
    CTEDevice& device() { return m_device; }

    // ---- The text as lines (TextStorage.cpp).
    // A new empty line at `index` (clamped to the lines); false when it cannot be made.
    bool insertLine(int32_t index);
    int32_t lineCount() const { return m_lineCount; }
    int32_t lineCapacity() const { return m_lineCapacity; }
    ELine* line(int32_t index) const { return index >= 0 && index < m_lineCount ? m_lines[index].get() : nullptr; }
    // The line and offset of the character at `index`. At or past the end: the end of
    // the last line, or the empty line after it when the text ends a paragraph.
    void findLine(int32_t index, int32_t* line, int32_t* offset) const;
    // The characters before `line`; -1 outside the lines.
    int32_t charsBeforeLine(int32_t line) const;
    // The index of `offset` in `line`, the offset kept before the line's end.
    int32_t lineOffsetToIndex(int32_t line, int32_t offset) const;
    int32_t getLineLength(int32_t line) const;
    // The line of the character at `index`; -1 outside the text.
    int32_t getLineIndexOfChar(int32_t index) const;
    // The paragraph around `index`: its first index, the index of its end (its final
    // line end, or the text's end) and its length; -1 outside the text.
    int32_t getParagraphStart(int32_t index) const;
    int32_t getParagraphEnd(int32_t index) const;
    int32_t getParagraphLength(int32_t index) const;
    bool getCharRecord(int32_t index, EChar* out) const;
    // 0 outside the text.
    uint16_t getCharCode(int32_t index) const;
    // Writes the zero-terminated `records` over the characters from `index`, across
    // lines, up to the terminator or the text's end.
    void overwriteRecords(int32_t index, const EChar* records);
    // The records of [start, end) and a terminator; null for an empty range.
    std::unique_ptr<EChar[]> extractRecords(int32_t start, int32_t end) const;
    // The code units of [start, end), NUL-terminated: CRs dropped, each LF replaced by
    // `lfReplacement`'s first unit when given.
    std::unique_ptr<uint16_t[]> getText(int32_t start, int32_t end, const uint16_t* lfReplacement) const;
    // A line's code units; a run of line ends after its first character becomes one CR.
    // Null for a missing line.
    std::unique_ptr<uint16_t[]> getLineText(int32_t line) const;
    // The runs of [start, end) whose two format indexes agree, as {begin, end} pairs.
    std::vector<std::pair<int32_t, int32_t>> getFormatRuns(int32_t start, int32_t end) const;

    // ---- Line metrics and vertical scrolling (LineMetrics.cpp).
    // The paragraph format of a line: its first character's, else the default one.
    const EParaFormat& paraFormatOfLine(int32_t line) const;
    // Computes the line's ascent, descent, leading and height (device units) unless they
    // are valid.
    void measureLine(int32_t line);
    // The largest top line that still fills the text rectangle.
    int32_t calcMaxScrollV();
    // 0 stays 0; anything else is kept inside [0, calcMaxScrollV].
    void setScrollV(int32_t line);
    void scrollVBy(int32_t delta) { setScrollV(m_scrollV + delta); }

    // ---- Horizontal layout (HorizontalLayout.cpp). Device units throughout.
    struct LineGeometry {
        const EParaFormat* paraFormat = nullptr;
        // First-line indent, block indent and the bullet's room.
        int32_t indentSum = 0;
        int32_t leftMargin = 0;
        int32_t rightMargin = 0;
    };
    // The line's start offsets, and its segments unless they are cached.
    void layoutLineSegments(int32_t line, LineGeometry* geometry);
    // The x of the left edge of character `charInLine`, aligned unless `raw`; `lineRight`
    // receives the right end of the whole line after alignment.
    double getCharX(int32_t line, int32_t charInLine, int32_t* lineRight, bool raw);
    // The character boundary at or after `x`; 0 for a missing line.
    int32_t findCharAtX(int32_t line, int32_t x, bool raw);
    // The height of line 0 when the text has one character and one paragraph format.
    int32_t uniformLineHeight();
    // The lines above the vertical scroll position, measured.
    int32_t heightAboveScroll();
    // `m_charsBefore` and `m_heightBefore` of the lines before `first`.
    void sumLinesBefore(int32_t first);

    // ---- The text rectangle and the horizontal scroll (TextRect.cpp).
    // How far the widest line reaches past the rectangle (with typing room when
    // editable); 0 when the field wraps words.
    int32_t calcMaxScrollH();
    // 0 stays 0, as does any value when the field wraps words or is not selectable
    // (unless a script scrolls it); else kept inside [0, calcMaxScrollH].
    void setScrollH(int32_t h);
    // Stores the rectangle (device units) and the wrap state, relaying out when the size
    // or the wrap changed, or below SWF 8 when it only moved; the scroll positions are
    // clamped again. Whether it relaid out.
    bool setTextRect(const render::SRECT& rect);
    // Whether the glyph renderer draws the field's embedded glyphs (advanced
    // anti-aliasing): outline fonts of a SWF 8 or later movie whose node asks for it, and
    // no line from the first shown one down so tall on the grid that its glyphs would
    // pass the renderer's limit of 5,120.
    void updateAdvancedRenderer();
    // Above the compatibility level 667, keeps the native text editor's frame on the
    // field while it is the focused, editable field (the display list calls it when the
    // node redraws); without an editor, or for another focus, the frame is none.
    void updateNativeEditorRect() override;

    // ---- Line breaking (LineBreaking.cpp).
    // The x after the first `to` characters of the line, unaligned; from the line's start
    // with `relative`.
    double measureRange(int32_t line, int32_t to, bool relative);
    // Breaks lines again from `first` while the index is at most the line count less
    // `keepFromEnd` (0: to the end).
    void relayoutFrom(int32_t first, int32_t keepFromEnd);
    // Breaks lines again after an edit of lines up to `lastEdited` (its index before this
    // call) from `first` on, and stops at the first paragraph end past the edited lines:
    // the paragraphs after it keep their lines, as none of theirs changed. With inline
    // images, which flow by line position, the rest of the text.
    void relayoutEdited(int32_t first, int32_t lastEdited);
    // The width a character is guessed at when line `first` starts a relayout (0: none).
    int32_t wrapHint(int32_t first);
    // One paragraph wrapped again from line `first`; the paragraph's last line.
    int32_t wrapParagraph(int32_t first, int32_t hint);
    // One pass from `line`: merges soft lines, breaks where the text no longer fits and
    // ends at a paragraph end; the last line it touched.
    int32_t wrapLinesSwf8(int32_t line, int32_t hint);
    int32_t wrapLinesLegacy(int32_t line, int32_t hint);
    // Releases lines [first, last]; a field keeps the lines after them.
    void deleteLines(int32_t first, int32_t last);
    // Removes the characters [from, to) and relays the lines from the one before.
    void deleteText(int32_t from, int32_t to);
    // The language code of the record's font (1 when none is found); 0 leaves breaks
    // to the double-byte code page's rules, anything else to the Unicode rules
    // (RecordFormat.cpp).
    int32_t unicodeBreaking();

    // ---- The record's default format and word boundaries (RecordFormat.cpp,
    // WordBoundaries.cpp).
    // `format` (and from SWF 8 `paraFormat`, when given) from the DefineEditText record:
    // its font by id or by class, height, colour and layout.
    void readRecordFormat(ECharFormat& format, EParaFormat* paraFormat);
    // A line may break between characters `i` and `i` + 1 of the text.
    bool isBreakAfter(int32_t i);
    bool isWordSeparator(int32_t i);
    int32_t previousWordStart(int32_t i);
    int32_t nextWordEnd(int32_t i);
    int32_t wordStartAt(int32_t i);
    int32_t wordEndAt(int32_t i);
    // Breaks the lines from `line` again, one paragraph: the reflow of edits below SWF 7.
    void reflowFromLine(int32_t line);

    // ---- Scrolling and position queries (TextQueries.cpp). Device units unless said.
    // The lines that fit from the top line; at least 1.
    int32_t bottomScrollCount();
    // The step of horizontal scrolling: a quarter of the text rectangle's width, at
    // least 16 device units.
    int32_t hScrollStep() const;
    int32_t getTextWidth();
    int32_t getTextHeight();
    // The line and column under a device point; (-1, -1) with `clamp` outside the line.
    void findLineAndChar(int32_t x, int32_t y, int32_t* lineOut, int32_t* columnOut, bool nearest, bool clamp);
    int32_t charIndexNearestPoint(int32_t x, int32_t y);
    // Scripts' queries, points in pixels of the field's space; -1 when none.
    int32_t getLineIndexAtPoint(double x, double y);
    int32_t getCharIndexAtPoint(double x, double y);
    int32_t getCharIndexNearestPoint(double x, double y);
    // The character's rectangle in the field's twips; false when it is not shown.
    bool getCharBoundaries(int32_t index, render::SRECT* out, bool allowEnd);
    // The caret's rectangle (no wider than a line) or the selection's (from its first
    // character's box to its last one's), in the field's twips; false when the caret or
    // the selection's ends are scrolled out of view.
    bool caretRect(render::SRECT* out);
    // Pixels; nothing written for a missing line.
    void getLineMetrics(int32_t line, double* x, double* width, double* ascent, double* descent, double* height,
                        double* leading);
    // The link URL under a point (device units, or stage twips with `stageSpace`), null
    // when none; `target` receives its target or null. Both stay the field's.
    const char* getLinkAtPoint(int32_t x, int32_t y, const char** target, bool stageSpace);
    bool isLinkAtPoint(int32_t x, int32_t y) override { return getLinkAtPoint(x, y, nullptr, true) != nullptr; }
    // A stage point as the field's device units: an outline field's through its device
    // matrix (after the raster's scale), a device-font field's as it is. False when the
    // matrix cannot be inverted.
    bool stageToDevice(render::SPOINT* point);
    // The characters of [from, to) as 8-bit text (code page below SWF 6, else UTF-8):
    // LF becomes `separator` ("\r" when null) and CR is dropped. Freed with
    // `freeCString`.
    char* getPlainText(int32_t from, int32_t to, const char* separator);
    char* plainText(const char* separator) override { return getPlainText(0, m_textLength, separator); }
    void scrollToCaret();
    // The same at most every kCaretCheckIntervalMs: the frame advance asks it of the
    // host's field each frame (TextQueries.cpp).
    static constexpr uint32_t kCaretCheckIntervalMs = 100;
    void ensureCaretVisible();
    // Reports a changed scroll state to scripts: a script-3 field's TextField gets its
    // scroll event, an ActionScript 2 field queues its parent's scroll notice once.
    void onScrollChanged(int32_t reason, bool* sent);
    double deviceToPixels(int32_t v);

    // ---- Insertion and setting the text (TextInsertion.cpp, TextSetting.cpp).
    // The one way text enters the field: replaces the selection with `units` in the
    // typing formats at the caret; `userInput` applies restrict, maxChars, overwrite and
    // the font's glyphs.
    void insertUnits(const uint16_t* units, int32_t count, bool userInput, bool noScroll);
    // 8-bit text: the code page below SWF 6, else UTF-8.
    void insertText(const char* text, int32_t length, bool userInput);
    void replaceAllText(const char* text);
    void insertString(const std::u16string& text, bool userInput);
    void insertBuffer(const uint16_t* units, int32_t count, bool userInput, bool noScroll);
    // The restrict text, 8-bit (UTF-8 from SWF 6); an empty one from SWF 9 refuses all.
    void setRestrict(const char* text);
    const char* getRestrict() const { return m_restrict.c_str(); }
    // Deletes a non-empty selection and puts the caret where it began.
    void deleteSelection(bool takeFormat);
    // ---- HTML text (HtmlInput.cpp, HtmlOutput.cpp).
    // Replaces the whole text: plain when `html` is false or the field is not an HTML
    // one (unless it has a style sheet), else read as HTML. Setting the text it already
    // has changes nothing but the link of the typing format.
    void setHtmlText(const char* text, bool html);
    // The top of `stack` becomes a copy of the formats under `tagName` (null: nameless).
    void pushFormat(FormatStack& stack, const char* tagName, const CTECharFormat& charFormat,
                    const EParaFormat& paraFormat);
    // The text as 8-bit: the kept source with a style sheet; for an HTML field its HTML;
    // else its plain text with CR line ends. Freed with `freeCString`.
    char* getHtmlText();
    // The characters of [start, end) as HTML. Freed with `freeCString`.
    char* writeHtml(int32_t start, int32_t end);
    // The text read back into the bound variable, as the field's movie writes it.
    void pushTextToVariable();
    // The record's formats reset the typing formats unless the character has no record.
    bool lacksRecordData() const;

    // ---- Style sheets and link styles (StyleSheets.cpp).
    // Stores the sheet (null: none), then reads the text again with it.
    void setStyleSheet(StyleSheetImpl* sheet);
    // With a sheet, reads the kept source again (else the text written as HTML).
    void reapplyStyleSheet();
    // The style of a tag name, or of a class name ("." before it), lower-cased, merged
    // into the typing formats; `entry` takes its display. Whether the style exists.
    bool applyStyleSelector(const char* name, bool isTag, FormatStackEntry* entry);
    // Each frame with the pointer's stage point: the link under it takes the sheet's
    // "A:hover" (or with the button down "A:active") style, and the link the pointer
    // left gets its characters back.
    void updateLinkHover(render::SPOINT point, bool buttonDown);
    // The pointer left the field: a styled link gets its characters back.
    void leaveLinkHover();

    // ---- Inline images (InlineImages.cpp).
    void appendImageTag(ImageTag* image);
    // Makes the image's display node beside the field: a library symbol, else a file
    // loaded into it.
    void loadImage(ImageTag* image, const EChar* anchorChar);
    // The image's node sized to the tag (or the tag to the node), placed and masked.
    void fitLoadedImage(ImageTag* image, SObject* placed);
    // The mask that cuts the image at the field's bounds; an old one goes first.
    SObject* createImageMask(ImageTag* image, SObject* imageNode);
    // Called by the line breakers for each line: images anchored in the line start
    // flowing and push the next lines aside through their per-line margins.
    void flowImagesAtLine(int32_t lineIndex, bool atTop);
    // Images anchored past the laid-out text stand below its last line.
    void placeTrailingImages();
    // The image's node moved to its place in the field's parent, in pixels.
    void positionImageX(ImageTag* image);
    void positionImageY(ImageTag* image, int32_t heightAbove);
    // The image whose box holds the point (device units, or stage twips with
    // `stageSpace`), or null.
    ImageTag* getImageAtPoint(render::SPOINT point, bool stageSpace);
    // Every image stops flowing: layout starts their flow again.
    void clearImagePlacements();
    // The same, with the per-line margins the images set taken off every paragraph.
    void resetImageFlow();
    // Every image's node moved to its place for the current scroll position.
    void repositionImages();
    // After a relayout: the trailing images placed, every image moved to its place and,
    // with `remask`, each sized image with a node given its mask again.
    void placeImagesAgain(bool remask);
    // Takes the image's mask off its node and out of the display list.
    void removeImageMask(ImageTag* image);
    // The image's node and its mask leave the display list.
    void removeImageNodes(ImageTag* image);
    // The content of an image's node arrived with its natural size in pixels: the image
    // takes it (unless sized), its mask is made again, and the text flows again.
    void onImageLoaded(SObject* loadedNode, int32_t naturalWidth, int32_t naturalHeight);
    void notifyImageChange();

    // ---- The selection, the focus and the pointer (Selection.cpp).
    // A pointer event as the field's mouse entry takes it: a point in device units.
    struct MouseEvent {
        // kPointOnly updates the stored point and runs nothing.
        enum Kind : int32_t { kPress, kDrag, kRelease, kPointOnly };
        Kind kind = kPress;
        int32_t x = 0;
        int32_t y = 0;
        // 1 a click, 2 a double click, 3 or more a triple click.
        int32_t clickCount = 1;
    };
    // The one writer of the selection: both ends clamped to the text; the same pair again
    // does nothing unless forced (and a forced repeat takes no format). Any pair but (0, 0)
    // (or any with `keepSaved`) is also the saved pair; `takeFormat` gives the typing
    // formats the character at the caret's; unless `noScroll`, the caret is scrolled
    // into view.
    void setSelection(int32_t start, int32_t end, bool noScroll, bool keepSaved, bool takeFormat, bool force);
    // Selects the saved pair; both ends negative select the whole text.
    void restoreSavedSelection() override;
    // Selects the whole text, scrolled back to its left edge.
    void selectAll() override;
    // Gaining sets the display list's focused-text flag; losing saves the selection of a
    // field with a script object and collapses it to (0, 0) unless alwaysShowSelection.
    // Either ends the pointer's interaction mode and tells the native text input.
    void setFocus(bool focused) override;
    // The pointer's interaction mode (1 selects): a field with a script object takes a
    // new mode and tells its object; any mode but 1 ends a mouse selection.
    void setInteractionMode(int32_t mode);
    // The field's mouse entry: keeps the point of every event and the button state, then
    // runs the press, drag or release.
    void handleMouseEvent(const MouseEvent& event);
    // By click count: a caret (or a link's press), a word, a paragraph.
    void onMouseDown(const MouseEvent& event);
    // A selection drag extends the selection by the press's granularity; any other drag
    // of a pressed field scrolls it with the pointer.
    void onMouseDrag(const MouseEvent& event);
    // A release near the press over a link activates it; a tap still pending places the
    // caret.
    void onMouseUp(const MouseEvent& event);
    // The text follows the pointer a line (or 16 units across) at a time.
    void autoScrollDrag(const MouseEvent& event);
    // Once per frame for the focused field: a drag selection held outside the text
    // rectangle scrolls toward the pointer, a step at most every 100 ms.
    void autoScrollSelection();
    // While the native text editor edits this focused field: the caret's character box
    // less the scroll, inside the text area, on the stage (with the stage's transform
    // when `stageSpace`), handed to the editor.
    void reportCaretRect(bool stageSpace);

    // ---- Editing commands (EditCommands.cpp).
    // The focused field's key: a special key runs the command its binding names, any
    // other key types its character. The command's result, the insertion's, or 0.
    int32_t handleKey(const VelloKey& key);
    // The named command when its predicate allows it now; 0 otherwise.
    int32_t executeCommand(const char* name);
    // One typed character in place of the selection, after its "textInput" event; 0 when
    // a listener cancelled it, else 1.
    int32_t insertChar(uint16_t code);
    // The caret by one character (or to the next word's start), extending the selection
    // with `extend` or in interaction mode 1.
    void moveHorizontal(bool right, bool byWord, bool extend);
    // The caret to the same offset of the line above or below.
    void moveVertical(bool down, bool extend);
    // The caret and the scroll by the lines that fit.
    void movePage(bool down, bool extend);
    // From the selection start to the end of the word at the caret.
    void deleteWordForward();
    // The selection's text onto the clipboard; nothing for an empty selection.
    void copySelection();
    // The clipboard's text in place of the selection, after its "textInput" event; 0
    // when a listener cancelled it, else 1.
    int32_t paste();

    // ---- State (the names the rest of the engine uses).
    int32_t m_compositionStart = 0;
    int32_t m_compositionEnd = 0;
    bool m_composing = false;
    int32_t m_selectionStart = 0;
    int32_t m_selectionEnd = 0;
    // The mouse anchor and position: the text indexes of the press and of the latest drag.
    int32_t m_dragAnchor = 0;
    int32_t m_dragCurrent = 0;
    // 1: the pointer selects (moves extend the selection, drags select).
    int32_t m_interactionMode = 0;
    // The last selection that was not (0, 0), restored when the focus returns.
    int32_t m_savedSelectionStart = 0;
    int32_t m_savedSelectionEnd = 0;
    // The granularity of a mouse selection: 0 characters, 1 words, 2 paragraphs.
    int32_t m_selectMode = 0;
    // The mouse made the selection in the gesture under way.
    bool m_dragging = false;
    bool m_condenseWhite = false;
    // The press's millisecond time and point (device units).
    int32_t m_mouseDownTime = 0;
    int32_t m_pressX = 0;
    int32_t m_pressY = 0;
    // A press that may still be a tap: its release places the caret. Drag scrolling
    // clears it.
    bool m_tapPending = false;
    // The point drag scrolling measures from: the press, then on each axis the pointer
    // where a step was taken.
    int32_t m_dragScrollY = 0;
    int32_t m_dragScrollX = 0;
    // 0: not known yet.
    int32_t m_swfVersion = 0;
    int32_t m_recordOffset = 0;
    StyleSheetImpl* m_styleSheet = nullptr;
    // A sheet the field made for itself (an older-engine script's), deleted with it.
    std::unique_ptr<StyleSheetImpl> m_ownedStyleSheet;
    AnchorStyleInfo m_anchorStyle;
    // 0: no limit.
    int32_t m_maxChars = 0;
    CTECharFormat m_defaultFormat;
    CTECharFormat m_savedDefaultFormat;
    bool m_inUpdateFromVariable = false;
    render::SRGB m_borderColor{0xFF000000};
    render::SRGB m_backgroundColor{0xFFFFFFFF};
    bool m_scrollEventPending = false;
    bool m_alwaysShowSelection = false;
    // Twips to device units, and back.
    render::MATRIX m_toPixels;
    render::MATRIX m_toTwips;
    // Device units.
    render::SRECT m_textRect{};
    bool m_boundsChanged = false;
    render::SRECT m_nativeEditorRect{kNoEditorRect, kNoEditorRect, kNoEditorRect, kNoEditorRect};
    int32_t m_scrollV = 0;
    int32_t m_scrollH = 0;
    bool m_wordWrapApplied = false;
    bool m_autoSizeDone = false;
    bool m_deviceScaled = true;
    int32_t m_textWidthCache = -1;
    int32_t m_maxLineHeightCache = -1;
    int32_t m_lastAutoScrollTime = 0;
    uint32_t m_lastCaretCheckTime = 0;
    EParaFormat m_defaultParaFormat;
    EParaFormat m_savedDefaultParaFormat;
    VelloString m_restrict;
    bool m_restrictActive = false;
    bool m_defaultFormatFromCaret = false;
    // The latest pointer point (device units), kept by the mouse entry.
    int32_t m_pointerX = 0;
    int32_t m_pointerY = 0;
    // Set by the press and cleared by the release.
    bool m_pressed = false;
    bool m_nativeEditing = false;
    // The glyph renderer draws the embedded glyphs of the next passes.
    bool m_saffronActive = false;
    // Set by the mouse entry for a press, cleared for a release.
    bool m_pointerDownFlag = false;
    int32_t m_textLength = 0;
    int32_t m_lastScrollV = 0;
    int32_t m_lastMaxScrollV = 0;
    int32_t m_lastScrollH = 0;
    int32_t m_lastMaxScrollH = 0;
    // 0 none, 1 left, 2 center, 3 right.
    static constexpr int32_t kAutoSizeCenter = 2;
    static constexpr int32_t kAutoSizeRight = 3;
    int32_t m_autoSize = 0;
    Gelmo::WriteBarrier<ImageTag> m_imageTags;
    int32_t m_charsBefore = 0;
    int32_t m_heightBefore = 0;
    bool m_tempCanvasLocked = false;
    render::Canvas* m_tempCanvas = nullptr;
    SBitmapCore* m_cachedBitmap = nullptr;
    render::RColor* m_cachedColor = nullptr;
    render::REdge* m_cachedEdge = nullptr;
    // The temporary canvas's item in the player's bitmap cache (the canvas owns it).
    BitmapCacheItem* m_tempCanvasItem = nullptr;
    bool m_suppressLayout = false;
    // The last line the image flow took in; -1 before the first.
    int32_t m_flowLine = -1;
    bool m_settingText = false;
    bool m_variableUnread = true;

private:
    struct CStringFree {
        void operator()(char* text) const;
    };
    using OwnedCString = std::unique_ptr<char, CStringFree>;

    // Construction after the two constructors' own steps.
    void init(SObject* node, ScriptPlayer* movie, const ECharFormat* format);
    void takeEmbeddedFontOfFormat(ScriptPlayer* movie, const ECharFormat& format);
    void setInitialMatrices(bool nodeLess);
    void readRecord(SParser& reader, const SCharacter& character);
    bool registerPath(VarHashTable& table, const char* path);
    void unregisterPath(VarHashTable& table, const char* path);
    int32_t wrapLines(int32_t line, int32_t hint, bool legacy);
    // The lines that show from the top line, painted where they meet the band from
    // `bandTop` to `bandBottom` (device units), and one line's runs at its baseline
    // (FieldDrawing.cpp).
    void drawVisibleLines(int64_t bandTop, int64_t bandBottom);
    // The player's native editor shows this field now: the field holds the focus, is
    // selectable, and the editor edits and is shown (FieldDrawing.cpp).
    bool nativeEditorShowsField();
    void drawTextLine(int32_t line, int32_t baseline);
    void setNextBound(RichEdit* next) { m_nextBoundBits = ~reinterpret_cast<uintptr_t>(next); }
    AnchorStyleInfo linkRangeAt(render::SPOINT point, bool buttonDown);
    void setLinkHover(const AnchorStyleInfo& next);
    // The image flow through `lineIndex`: the next line's step, else again from line 0.
    void flowImagesThrough(int32_t lineIndex);

    TextFieldHost* m_player = nullptr;
    OwnedCString m_variablePath;
    OwnedCString m_variableName;
    OwnedCString m_initialText;
    OwnedCString m_htmlSource;
    // The table holds the first field of a path; each field names the next. The link is
    // the table's, not a reference that keeps the next field: it is kept complemented so
    // the collector's conservative scan never takes it for one.
    uintptr_t m_nextBoundBits = ~uintptr_t(0);
    FormatTable<CTECharFormat> m_charFormats;
    FormatTable<EParaFormat> m_paraFormats;
    CTEDevice m_device;
    std::unique_ptr<std::unique_ptr<ELine>[]> m_lines;
    int32_t m_lineCount = 0;
    int32_t m_lineCapacity = 0;
};

} // namespace vello
