// SWF tags: the header encoding and a builder for every tag of the tag table.
#pragma once

#include "tools/swfgen/Records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace swfgen {

enum class TagCode : uint16_t {
    End = 0,
    ShowFrame = 1,
    DefineShape = 2,
    FreeCharacter = 3,
    PlaceObject = 4,
    RemoveObject = 5,
    DefineBits = 6,
    DefineButton = 7,
    JPEGTables = 8,
    SetBackgroundColor = 9,
    DefineFont = 10,
    DefineText = 11,
    DoAction = 12,
    DefineFontInfo = 13,
    DefineSound = 14,
    StartSound = 15,
    DefineButtonSound = 17,
    SoundStreamHead = 18,
    SoundStreamBlock = 19,
    DefineBitsLossless = 20,
    DefineBitsJPEG2 = 21,
    DefineShape2 = 22,
    DefineButtonCxform = 23,
    PlaceObject2 = 26,
    RemoveObject2 = 28,
    DefineShape3 = 32,
    DefineText2 = 33,
    DefineButton2 = 34,
    DefineBitsJPEG3 = 35,
    DefineBitsLossless2 = 36,
    DefineEditText = 37,
    DefineSprite = 39,
    FrameLabel = 43,
    SoundStreamHead2 = 45,
    DefineMorphShape = 46,
    DefineFont2 = 48,
    ExportAssets = 56,
    ImportAssets = 57,
    DoInitAction = 59,
    DefineVideoStream = 60,
    VideoFrame = 61,
    DefineFontInfo2 = 62,
    DebugID = 63,
    EnableDebugger2 = 64,
    ScriptLimits = 65,
    SetTabIndex = 66,
    FileAttributes = 69,
    PlaceObject3 = 70,
    ImportAssets2 = 71,
    DoABCPlain = 72,
    Metadata = 77,
    DefineFontAlignZones = 73,
    CSMTextSettings = 74,
    DefineFont3 = 75,
    SymbolClass = 76,
    DefineScalingGrid = 78,
    DoABC = 82,
    DefineShape4 = 83,
    DefineMorphShape2 = 84,
    PlaceBitmap = 85,
    DefineSceneAndFrameLabelData = 86,
    DefineBinaryData = 87,
    StartSound2 = 89,
    DefineBitsJPEG4 = 90,
    DefineFont4 = 91,
};

struct Tag {
    uint16_t code = 0;
    std::vector<uint8_t> body;
    bool longHeader = false; // the 6-byte header even for a short body
    // Malformed movies: the header claims this body length instead of the real one.
    std::optional<uint32_t> declaredLength;
};

// Short header for bodies below 63 bytes unless the long form is asked for.
void writeTag(BitWriter& out, const Tag& tag);
std::vector<uint8_t> encodeTags(const std::vector<Tag>& tags);

Tag rawTag(uint16_t code, std::vector<uint8_t> body, bool longHeader = false);

namespace tags {

// ---- Control ----
Tag end();
Tag showFrame();
Tag setBackgroundColor(const Rgba& color);
Tag frameLabel(const std::string& name, bool namedAnchor = false);
Tag fileAttributes(uint32_t flags);
Tag scriptLimits(uint16_t maxRecursionDepth, uint16_t timeoutSeconds);
Tag setTabIndex(uint16_t depth, uint16_t tabIndex);
Tag debugID(const std::vector<uint8_t>& uuid);
Tag enableDebugger2(const std::string& passwordDigest);

enum FileAttributeFlags : uint32_t {
    kUseNetwork = 0x01,
    kActionScript3 = 0x08,
    kHasMetadata = 0x10,
    kUseGPU = 0x20,
    kUseDirectBlit = 0x40,
};

// ---- Placement ----
Tag placeObject(uint16_t characterId, uint16_t depth, const Matrix& matrix,
                const std::optional<ColorTransform>& cxform = std::nullopt);

struct Placement {
    uint16_t depth = 1;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> cxform; // with alpha
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
    std::optional<std::vector<uint8_t>> clipActions; // raw CLIPACTIONS bytes
    // PlaceObject3 only:
    std::optional<std::string> className;
    bool hasImage = false;
    std::optional<std::vector<uint8_t>> filterList; // raw FILTERLIST bytes
    std::optional<uint8_t> blendMode;
    std::optional<uint8_t> bitmapCache;
    std::optional<uint8_t> visible;
    std::optional<Rgba> opaqueBackground;
};
Tag placeObject2(const Placement& placement);
Tag placeObject3(const Placement& placement);
Tag removeObject(uint16_t characterId, uint16_t depth);
Tag removeObject2(uint16_t depth);
Tag placeBitmap(uint16_t bitmapId, uint16_t depth, const Rect& bounds);
Tag freeCharacter(uint16_t characterId);

// ---- Scripts and symbols ----
Tag doAction(const std::vector<uint8_t>& actions);
Tag doInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions);
Tag doABC(uint32_t flags, const std::string& name, const std::vector<uint8_t>& abc);
Tag doABCPlain(const std::vector<uint8_t>& abc);
Tag symbolClass(const std::vector<std::pair<uint16_t, std::string>>& symbols);
Tag exportAssets(const std::vector<std::pair<uint16_t, std::string>>& exports);
Tag importAssets(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& imports);
// `reserved` is the first reserved byte: 1 in every movie the authoring tools write; a 0
// asks the player not to load the exporter.
Tag importAssets2(const std::string& url, const std::vector<std::pair<uint16_t, std::string>>& imports,
                  uint8_t reserved = 1);

struct Scene {
    uint32_t offset = 0;
    std::string name;
};
struct FrameLabelEntry {
    uint32_t frame = 0;
    std::string label;
};
Tag defineSceneAndFrameLabelData(const std::vector<Scene>& scenes, const std::vector<FrameLabelEntry>& labels);
Tag defineBinaryData(uint16_t id, const std::vector<uint8_t>& data);

enum DoABCFlags : uint32_t { kDoABCLazyInitialize = 0x01 };

// ---- Shapes ----
// DefineShape..DefineShape4 by version; bounds default to the shape's own.
Tag defineShape(uint16_t id, const Shape& shape, ShapeVersion version, std::optional<Rect> bounds = std::nullopt,
                uint8_t shape4Flags = 0);

struct MorphFill {
    FillStyle start;
    FillStyle end; // same kind as start
};
struct MorphLine {
    LineStyle start; // width and colour; the extended fields come from start
    LineStyle end;   // width and colour (or fill)
};
struct MorphShape {
    std::vector<MorphFill> fills;
    std::vector<MorphLine> lines;
    std::vector<ShapeRecord> startEdges;
    std::vector<ShapeRecord> endEdges;
};
Tag defineMorphShape(uint16_t id, const MorphShape& morph, bool version2, uint8_t morph2Flags = 0);
Tag defineScalingGrid(uint16_t characterId, const Rect& splitter);

// ---- Bitmaps ----
Tag jpegTables(const std::vector<uint8_t>& tables);
Tag defineBits(uint16_t id, const std::vector<uint8_t>& jpegWithoutTables);
Tag defineBitsJPEG2(uint16_t id, const std::vector<uint8_t>& jpeg);
Tag defineBitsJPEG3(uint16_t id, const std::vector<uint8_t>& jpeg, const std::vector<uint8_t>& zlibAlpha);
Tag defineBitsJPEG4(uint16_t id, const std::vector<uint8_t>& jpeg, uint16_t deblocking,
                    const std::vector<uint8_t>& zlibAlpha);
// Lossless: format 3 (8-bit colour-mapped, colourTableSize = entries - 1) or 5 (32-bit);
// zlibData is the compressed colour table and pixel rows.
Tag defineBitsLossless(uint16_t id, uint8_t format, uint16_t width, uint16_t height,
                       std::optional<uint8_t> colorTableSize, const std::vector<uint8_t>& zlibData, bool withAlpha);

// ---- Fonts and text ----
struct Glyph {
    std::vector<ShapeRecord> outline; // in the font's em square (1024 or 20480 units)
    uint16_t code = 0;
    int16_t advance = 0;
    Rect bounds;
};
struct KerningPair {
    uint16_t code1 = 0;
    uint16_t code2 = 0;
    int16_t adjustment = 0;
};
struct Font {
    std::string name;
    bool bold = false;
    bool italic = false;
    bool smallText = false;
    bool ansi = false;
    bool shiftJis = false;
    uint8_t languageCode = 1;
    bool wideCodes = true;
    std::vector<Glyph> glyphs;
    std::optional<int16_t> ascent; // with a layout
    int16_t descent = 0;
    int16_t leading = 0;
    std::vector<KerningPair> kerning;
};
Tag defineFont(uint16_t id, const Font& font);
Tag defineFontInfo(uint16_t id, const Font& font, bool version2);
// DefineFont2 (em 1024) or DefineFont3 (em 20480); the glyph outlines must be in that em.
Tag defineFont2(uint16_t id, const Font& font, bool font3);
Tag defineFont4(uint16_t id, const std::string& name, bool bold, bool italic, const std::vector<uint8_t>& cffData);

struct AlignZone {
    uint16_t coordinate0 = 0; // half-precision floats as stored
    uint16_t range0 = 0;
    uint16_t coordinate1 = 0;
    uint16_t range1 = 0;
    uint8_t mask = 0x03;
};
Tag defineFontAlignZones(uint16_t fontId, uint8_t csmTableHint, const std::vector<AlignZone>& zones);
Tag csmTextSettings(uint16_t textId, uint8_t useFlashType, uint8_t gridFit, float thickness, float sharpness);

Tag defineText(uint16_t id, const Rect& bounds, const Matrix& matrix, const std::vector<TextRecord>& records,
               bool version2);

struct EditText {
    Rect bounds;
    bool wordWrap = false;
    bool multiline = false;
    bool password = false;
    bool readOnly = true;
    bool autoSize = false;
    bool noSelect = true;
    bool border = false;
    bool wasStatic = false;
    bool html = false;
    bool useOutlines = true;
    std::optional<uint16_t> fontId; // with fontHeight
    std::optional<std::string> fontClass;
    uint16_t fontHeight = 240;
    std::optional<Rgba> textColor;
    std::optional<uint16_t> maxLength;
    std::optional<uint8_t> align; // 0 left, 1 right, 2 centre, 3 justify; with the margins below
    uint16_t leftMargin = 0;
    uint16_t rightMargin = 0;
    uint16_t indent = 0;
    int16_t leading = 0;
    std::string variableName;
    std::optional<std::string> initialText;
};
Tag defineEditText(uint16_t id, const EditText& text);

// ---- Buttons ----
struct ButtonCondAction {
    // The 16 condition bits in field order (CondIdleToOverDown is the top bit);
    // 0x0800 is CondOverDownToOverUp, a release over the button.
    uint16_t conditions = 0x0800;
    std::vector<uint8_t> actions; // ending with ActionEndFlag
};
Tag defineButton(uint16_t id, const std::vector<ButtonRecord>& records, const std::vector<uint8_t>& actions);
Tag defineButton2(uint16_t id, bool trackAsMenu, const std::vector<ButtonRecord>& records,
                  const std::vector<ButtonCondAction>& actions);
struct ButtonSound {
    uint16_t soundId = 0; // 0: no sound for this transition
    SoundInfo info;
};
// Sounds for OverUpToIdle, IdleToOverUp, OverUpToOverDown, OverDownToOverUp.
Tag defineButtonSound(uint16_t buttonId, const std::vector<ButtonSound>& sounds);
Tag defineButtonCxform(uint16_t buttonId, const ColorTransform& cxform);

// ---- Sounds and video ----
enum class SoundCompression : uint8_t {
    PcmNative = 0,
    Adpcm = 1,
    Mp3 = 2,
    PcmLittleEndian = 3,
    Nellymoser16k = 4,
    Nellymoser8k = 5,
    Nellymoser = 6,
    Speex = 11,
};
struct SoundFormat {
    SoundCompression compression = SoundCompression::PcmLittleEndian;
    uint8_t rate = 3; // 0 5.5 kHz, 1 11 kHz, 2 22 kHz, 3 44 kHz
    bool sixteenBit = true;
    bool stereo = false;
    uint8_t byte() const;
};
// data: the SoundData (for MP3, the SeekSamples field is written from seekSamples).
Tag defineSound(uint16_t id, const SoundFormat& format, uint32_t sampleCount, const std::vector<uint8_t>& data,
                int16_t seekSamples = 0);
Tag startSound(uint16_t soundId, const SoundInfo& info);
Tag startSound2(const std::string& className, const SoundInfo& info);
Tag soundStreamHead(const SoundFormat& playback, const SoundFormat& stream, uint16_t samplesPerBlock,
                    int16_t latencySeek, bool version2);
Tag soundStreamBlock(const std::vector<uint8_t>& data);

Tag defineVideoStream(uint16_t id, uint16_t numFrames, uint16_t width, uint16_t height, uint8_t flags,
                      uint8_t codec);
Tag videoFrame(uint16_t streamId, uint16_t frameNumber, const std::vector<uint8_t>& data);

// ---- Sprites ----
// The sprite's control tags; an End tag is appended when the list does not end in one.
Tag defineSprite(uint16_t id, uint16_t frameCount, const std::vector<Tag>& controlTags);

} // namespace tags
} // namespace swfgen
