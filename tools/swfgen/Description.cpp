#include "tools/swfgen/Description.h"

#include "tools/swfgen/Audio.h"
#include "tools/swfgen/Error.h"
#include "tools/swfgen/GifEncoder.h"
#include "tools/swfgen/GlyphSource.h"
#include "tools/swfgen/Image.h"
#include "tools/swfgen/JpegEncoder.h"
#include "tools/swfgen/LosslessEncoder.h"
#include "tools/swfgen/OpenTypeWriter.h"
#include "tools/swfgen/PngEncoder.h"
#include "tools/swfgen/ShapeBuilder.h"
#include "tools/swfgen/Statement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <sstream>

namespace swfgen {

namespace {

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw Error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string resolvePath(const std::string& base, const std::string& path)
{
    if (path.empty() || path[0] == '/' || base.empty())
        return path;
    return base + "/" + path;
}

// Matrix from x, y (pixels), scale / sx / sy and rotate (degrees).
Matrix placementMatrix(const Statement& s)
{
    const double scale = s.number("scale", 1.0);
    const double sx = s.number("sx", scale);
    const double sy = s.number("sy", scale);
    const double angle = s.number("rotate", 0.0) * std::numbers::pi / 180.0;
    Matrix m;
    m.scaleX = fixed16(sx * std::cos(angle));
    m.scaleY = fixed16(sy * std::cos(angle));
    m.rotateSkew0 = fixed16(sx * std::sin(angle));
    m.rotateSkew1 = fixed16(-sy * std::sin(angle));
    m.translateX = twips(s.number("x", 0.0));
    m.translateY = twips(s.number("y", 0.0));
    return m;
}

bool hasPlacementMatrix(const Statement& s)
{
    for (const char* key : {"x", "y", "scale", "sx", "sy", "rotate"})
        if (s.has(key))
            return true;
    return false;
}

struct TimelineContext {
    Timeline timeline;
    std::deque<std::vector<uint8_t>> streamBlocks; // one per coming frame
    std::string name;
    uint16_t id = 0;
};

struct FontInfo {
    tags::Font font;
    int emSquare = 1024;
};

class DescriptionBuilder {
public:
    explicit DescriptionBuilder(const DescriptionContext& context) : m_context(context) {}

    Movie build(const std::vector<Statement>& statements)
    {
        m_stack.push_back(std::make_unique<TimelineContext>());
        // Explicit ids are kept free of automatic numbering from the start, so a later
        // `id=` never meets an id handed out earlier.
        for (const auto& s : statements)
            if (s.has("id") && !s.args.empty())
                m_ids.reserve(static_cast<uint16_t>(s.integer("id", 0, 1, 0xFFFE)));
        for (size_t i = 0; i < statements.size(); ++i)
            i = run(statements, i);
        if (m_stack.size() != 1)
            throw Error("the sprite '" + m_stack.back()->name + "' has no end");
        m_movie.timeline = std::move(m_stack.front()->timeline);
        return std::move(m_movie);
    }

    std::vector<std::string> inputs(const std::vector<Statement>& statements) const
    {
        std::vector<std::string> files;
        for (const auto& s : statements) {
            if (s.has("face"))
                files.push_back(fontPath(s));
            if (s.has("file"))
                files.push_back(resolvePath(m_context.baseDirectory, s.text("file")));
        }
        return files;
    }

private:
    TimelineContext& current() { return *m_stack.back(); }
    bool atRoot() const { return m_stack.size() == 1; }

    void emit(Tag tag)
    {
        if (tag.code == static_cast<uint16_t>(TagCode::ShowFrame) && !current().streamBlocks.empty()) {
            current().timeline.add(tags::soundStreamBlock(current().streamBlocks.front()));
            current().streamBlocks.pop_front();
        }
        current().timeline.add(std::move(tag));
    }

    // A tag built from a block's records; what the records refuse is reported at the
    // statement that opened the block.
    template<typename Build>
    static Tag written(const Statement& s, Build build)
    {
        try {
            return build();
        } catch (const Error& e) {
            s.fail(e.what());
        }
    }

    void emitDefinition(const Statement& s, Tag tag)
    {
        if (!atRoot())
            s.fail("definitions belong to the main timeline, not inside a sprite");
        emit(std::move(tag));
    }

    uint16_t define(const Statement& s)
    {
        const std::string& name = s.arg(0, "a name");
        std::optional<uint16_t> id;
        if (s.has("id"))
            id = static_cast<uint16_t>(s.integer("id", 0, 1, 0xFFFE));
        try {
            return m_ids.define(name, id);
        } catch (const Error& e) {
            s.fail(e.what());
        }
    }

    // A character by name, or a number given as it is ("root" is 0, the main timeline).
    uint16_t characterId(const Statement& s, const std::string& reference) const
    {
        if (reference == "root")
            return 0;
        if (!reference.empty() && std::all_of(reference.begin(), reference.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            return static_cast<uint16_t>(s.toInteger(reference, 0, 0xFFFF));
        try {
            return m_ids.lookup(reference);
        } catch (const Error& e) {
            s.fail(e.what());
        }
    }

    std::string fontPath(const Statement& s) const
    {
        const std::string face = s.text("face");
        if (face.find('/') != std::string::npos)
            return resolvePath(m_context.baseDirectory, face);
        return resolvePath(m_context.fontDirectory, face);
    }

    // Collects a block's statements up to its `end`.
    size_t block(const std::vector<Statement>& statements, size_t start, std::vector<const Statement*>& body)
    {
        for (size_t i = start + 1; i < statements.size(); ++i) {
            if (statements[i].keyword == "end")
                return i;
            body.push_back(&statements[i]);
        }
        statements[start].fail("has no end");
    }

    size_t run(const std::vector<Statement>& statements, size_t i)
    {
        const Statement& s = statements[i];
        const std::string& k = s.keyword;
        if (k == "shape") {
            std::vector<const Statement*> body;
            const size_t end = block(statements, i, body);
            defineShape(s, body);
            return end;
        }
        if (k == "button") {
            std::vector<const Statement*> body;
            const size_t end = block(statements, i, body);
            defineButton(s, body);
            return end;
        }
        if ((k == "place" || k == "move") && s.flag("clipactions")) {
            std::vector<const Statement*> body;
            const size_t end = block(statements, i, body);
            place(s, &body);
            return end;
        }
        if (k == "sprite") {
            if (!atRoot())
                s.fail("sprites do not nest");
            auto context = std::make_unique<TimelineContext>();
            context->name = s.arg(0, "a name");
            context->id = define(s);
            m_stack.push_back(std::move(context));
            m_spriteHeaders.push_back(&s);
            return i;
        }
        if (k == "end") {
            if (atRoot())
                s.fail("closes nothing");
            endSprite(s);
            return i;
        }
        runStatement(s);
        return i;
    }

    void runStatement(const Statement& s)
    {
        const std::string& k = s.keyword;
        if (k == "movie") return header(s);
        if (k == "malform") return malform(s);
        if (k == "attributes") return attributes(s);
        if (k == "background") return emit(tags::setBackgroundColor(parseColor(s, s.arg(0, "a colour"))));
        if (k == "scriptlimits")
            return emit(tags::scriptLimits(static_cast<uint16_t>(s.integer("recursion", 256, 0, 0xFFFF)),
                                           static_cast<uint16_t>(s.integer("timeout", 15, 0, 0xFFFF))));
        if (k == "jpeg") return defineJpeg(s);
        if (k == "bitmap") return defineBitmap(s);
        if (k == "png") return definePng(s);
        if (k == "gif") return defineGif(s);
        if (k == "font") return defineFont(s);
        if (k == "font4") return defineFont4(s);
        if (k == "devicefont") return defineDeviceFont(s);
        if (k == "text") return defineText(s);
        if (k == "edittext") return defineEditText(s);
        if (k == "sound") return defineSound(s);
        if (k == "binary") return defineBinary(s);
        if (k == "video") return defineVideo(s);
        if (k == "place") return place(s);
        if (k == "move") return place(s);
        if (k == "remove") return remove(s);
        if (k == "label") return emit(tags::frameLabel(s.arg(0, "a label"), s.flag("anchor")));
        if (k == "frame") return frames(s);
        if (k == "doabc") return doAbc(s);
        if (k == "symbols") return symbols(s);
        if (k == "export") return exportNames(s);
        if (k == "startsound") return startSound(s);
        if (k == "soundstream") return soundStream(s);
        if (k == "doaction") return emit(tags::doAction(parseHex(s, s.required("hex"))));
        if (k == "initaction")
            return emit(tags::doInitAction(characterId(s, s.arg(0, "a sprite")), parseHex(s, s.required("hex"))));
        if (k == "tabindex")
            return emit(tags::setTabIndex(static_cast<uint16_t>(s.integer("depth", 1, 0, 0xFFFF)),
                                          static_cast<uint16_t>(s.integer("index", 0, 0, 0xFFFF))));
        if (k == "free") return emit(tags::freeCharacter(characterId(s, s.arg(0, "a character"))));
        if (k == "raw") return rawTag(s);
        if (k == "tween") return tween(s);
        if (k == "morph") return defineMorph(s);
        if (k == "scalinggrid")
            return emitDefinition(s, tags::defineScalingGrid(characterId(s, s.arg(0, "a character")), pixelRect(s, 1)));
        if (k == "import")
            return emit(tags::importAssets(s.required("url"), importEntries(s)));
        if (k == "import2")
            return emit(tags::importAssets2(s.required("url"), importEntries(s),
                                            static_cast<uint8_t>(s.integer("reserved", 1, 0, 255))));
        if (k == "scenes") return scenes(s);
        if (k == "csmtext")
            return emitDefinition(s, tags::csmTextSettings(characterId(s, s.arg(0, "a text")),
                                                           static_cast<uint8_t>(s.integer("renderer", 1, 0, 3)),
                                                           static_cast<uint8_t>(s.integer("gridfit", 1, 0, 7)),
                                                           static_cast<float>(s.number("thickness", 0)),
                                                           static_cast<float>(s.number("sharpness", 0))));
        if (k == "alignzones") return alignZones(s);
        if (k == "placebitmap")
            return emit(tags::placeBitmap(characterId(s, s.arg(0, "a bitmap")),
                                          static_cast<uint16_t>(s.integer("depth", 1, 0, 0xFFFF)), pixelRect(s, 1)));
        if (k == "debugid") return emit(tags::debugID(parseHex(s, s.required("hex"))));
        if (k == "debugger") return emit(tags::enableDebugger2(s.text("password")));
        if (k == "videoframe")
            return emit(tags::videoFrame(characterId(s, s.arg(0, "a video")),
                                         static_cast<uint16_t>(s.integer("frame", 0, 0, 0xFFFF)),
                                         parseHex(s, s.text("hex"))));
        if (k == "metadata") return emit(rawTagWithText(TagCode::Metadata, s.arg(0, "the metadata text")));
        if (k == "lasttag") return lastTag(s);
        s.fail("unknown statement");
    }

    // ---- movie-wide

    void header(const Statement& s)
    {
        m_movie.version = static_cast<uint8_t>(s.integer("version", 11, 1, 255));
        m_movie.frameSize = {0, twips(s.number("width", 550)), 0, twips(s.number("height", 400))};
        m_movie.frameRate = static_cast<uint16_t>(std::lround(s.number("rate", 24) * 256));
        const std::string compress = s.text("compress", "none");
        if (compress != "none" && compress != "zlib")
            s.fail("compress is none or zlib");
        m_movie.compression = compress == "zlib" ? Compression::Zlib : Compression::None;
        if (s.has("frames"))
            m_movie.frameCountOverride = static_cast<uint16_t>(s.integer("frames", 0, 0, 0xFFFF));
    }

    void malform(const Statement& s)
    {
        Malformation& m = m_movie.malformation;
        if (s.has("signature"))
            m.signature = s.text("signature");
        if (s.has("version"))
            m.version = static_cast<uint8_t>(s.integer("version", 0, 0, 255));
        if (s.has("length"))
            m.declaredLength = static_cast<uint32_t>(s.integer("length", 0, 0, 0xFFFFFFFFL));
        if (s.has("truncate"))
            m.truncateTo = static_cast<size_t>(s.integer("truncate", 0, 0, 0x7FFFFFFFL));
        if (s.has("corrupt-zlib"))
            m.corruptZlibAt = static_cast<size_t>(s.integer("corrupt-zlib", 0, 0, 0x7FFFFFFFL));
        if (s.has("trailing"))
            m.trailingBytes = parseHex(s, s.text("trailing"));
    }

    void attributes(const Statement& s)
    {
        uint32_t flags = 0;
        for (const auto& word : s.args) {
            if (word == "as3") flags |= tags::kActionScript3;
            else if (word == "metadata") flags |= tags::kHasMetadata;
            else if (word == "network") flags |= tags::kUseNetwork;
            else if (word == "gpu") flags |= tags::kUseGPU;
            else if (word == "directblit") flags |= tags::kUseDirectBlit;
            else s.fail("attributes are as3, metadata, network, gpu and directblit");
        }
        emit(tags::fileAttributes(flags));
    }

    // ---- definitions

    void defineShape(const Statement& s, const std::vector<const Statement*>& body)
    {
        const uint16_t id = define(s);
        ShapeBuilder builder([this](const Statement& st, const std::string& ref) { return characterId(st, ref); });
        for (const auto* statement : body)
            builder.add(*statement);
        const long version = s.integer("version", 3, 1, 4);
        const auto shapeVersion = static_cast<ShapeVersion>(version);
        emitDefinition(s, written(s, [&] { return tags::defineShape(id, builder.shape(), shapeVersion); }));
        m_shapes[id] = builder.shape();
    }

    const Shape& shapeFor(const Statement& s, const std::string& reference) const
    {
        auto found = m_shapes.find(characterId(s, reference));
        if (found == m_shapes.end())
            s.fail("'" + reference + "' is not a shape defined in this description");
        return found->second;
    }

    // A morph between two shapes drawn alike: their styles pair up one to one, and the
    // end shape's records keep only their moves, as the end edges of a morph do.
    void defineMorph(const Statement& s)
    {
        const uint16_t id = define(s);
        const Shape& from = shapeFor(s, s.required("from"));
        const Shape& to = shapeFor(s, s.required("to"));
        if (from.fills.size() != to.fills.size() || from.lines.size() != to.lines.size()
            || from.records.size() != to.records.size())
            s.fail("the two shapes need the same styles and records");
        tags::MorphShape morph;
        for (size_t i = 0; i < from.fills.size(); ++i)
            morph.fills.push_back({from.fills[i], to.fills[i]});
        for (size_t i = 0; i < from.lines.size(); ++i)
            morph.lines.push_back({from.lines[i], to.lines[i]});
        morph.startEdges = from.records;
        for (const auto& record : to.records) {
            if (const auto* change = std::get_if<StyleChange>(&record)) {
                StyleChange moveOnly;
                moveOnly.moveTo = change->moveTo;
                if (moveOnly.moveTo)
                    morph.endEdges.push_back(moveOnly);
            } else {
                morph.endEdges.push_back(record);
            }
        }
        const bool morph2 = s.integer("version", 1, 1, 2) == 2;
        emitDefinition(s, written(s, [&] { return tags::defineMorphShape(id, morph, morph2); }));
    }

    Rect pixelRect(const Statement& s, size_t first)
    {
        const double x = s.toNumber(s.arg(first, "x")), y = s.toNumber(s.arg(first + 1, "y"));
        const double w = s.toNumber(s.arg(first + 2, "a width")), h = s.toNumber(s.arg(first + 3, "a height"));
        return {twips(x), twips(x + w), twips(y), twips(y + h)};
    }

    std::vector<std::pair<uint16_t, std::string>> importEntries(const Statement& s)
    {
        std::vector<std::pair<uint16_t, std::string>> entries;
        for (const auto& [key, value] : s.options)
            if (key != "url" && key != "reserved")
                entries.emplace_back(define(Statement{s.line, s.keyword, {key}, {}}), value);
        return entries;
    }

    Image imageFrom(const Statement& s, const std::string& patternKey = "pattern")
    {
        return makePattern(s.text(patternKey, "hgradient"), static_cast<int>(s.integer("width", 32, 1, 8192)),
                           static_cast<int>(s.integer("height", 32, 1, 8192)), colorOption(s, "color", "#ff8800"),
                           colorOption(s, "color2", "#0044ff"));
    }

    // The image of a statement, its alpha channel from the pattern named by alpha=.
    Image imageWithAlpha(const Statement& s)
    {
        Image image = imageFrom(s);
        if (s.has("alpha")) {
            const Image alpha = makePattern(s.text("alpha"), image.width, image.height, {0, 0, 0, 255}, {0, 0, 0, 0});
            for (size_t p = 0; p < image.pixels.size(); ++p)
                image.pixels[p].alpha = alpha.pixels[p].alpha;
        }
        return image;
    }

    void defineJpeg(const Statement& s)
    {
        const uint16_t id = define(s);
        const Image image = imageWithAlpha(s);
        JpegOptions options;
        options.quality = static_cast<int>(s.integer("quality", 85, 1, 100));
        options.progressive = s.flag("progressive");
        const std::vector<uint8_t> jpeg = encodeJpeg(image, options);
        const std::string tables = s.text("tables", "inline");
        if (tables == "shared") {
            if (s.has("alpha"))
                s.fail("images with alpha carry their own tables");
            SplitJpeg split = splitJpegTables(jpeg);
            if (!m_jpegTables) {
                m_jpegTables = split.tables;
                emitDefinition(s, tags::jpegTables(split.tables));
            } else if (*m_jpegTables != split.tables) {
                s.fail("a movie has one set of shared JPEG tables; use the same quality for every shared image");
            }
            emitDefinition(s, tags::defineBits(id, split.image));
        } else if (tables != "inline") {
            s.fail("tables is shared or inline");
        } else if (s.has("deblock")) {
            const auto deblock = static_cast<uint16_t>(std::lround(s.number("deblock", 0) * 256));
            emitDefinition(s, tags::defineBitsJPEG4(id, jpeg, deblock, compressedAlpha(image)));
        } else if (s.has("alpha")) {
            emitDefinition(s, tags::defineBitsJPEG3(id, jpeg, compressedAlpha(image)));
        } else {
            emitDefinition(s, tags::defineBitsJPEG2(id, jpeg));
        }
    }

    void defineBitmap(const Statement& s)
    {
        const uint16_t id = define(s);
        const Image image = imageFrom(s);
        const long bits = s.integer("format", 32, 8, 32);
        const LosslessFormat format = bits == 8 ? LosslessFormat::ColorMapped8
            : bits == 15                        ? LosslessFormat::Rgb15
            : bits == 32                        ? LosslessFormat::Argb32
                                                : (s.fail("format is 8, 15 or 32"), LosslessFormat::Argb32);
        const bool alpha = s.flag("alpha");
        const LosslessBitmap bitmap = encodeLossless(image, format, alpha);
        emitDefinition(s, tags::defineBitsLossless(id, bitmap.format, bitmap.width, bitmap.height,
                                                   bitmap.colorTableSize, bitmap.zlibData, alpha));
    }

    // A PNG or GIF file inside a DefineBitsJPEG2 tag.
    void definePng(const Statement& s)
    {
        const uint16_t id = define(s);
        PngOptions options;
        const std::string color = s.text("color-type", "rgba");
        options.color = color == "gray"    ? PngColor::Gray
            : color == "rgb"               ? PngColor::Rgb
            : color == "palette"           ? PngColor::Palette
            : color == "gray-alpha"        ? PngColor::GrayAlpha
            : color == "rgba"              ? PngColor::Rgba
                                           : (s.fail("color-type is gray, rgb, palette, gray-alpha or rgba"),
                                              PngColor::Rgba);
        options.filter = static_cast<int>(s.integer("filter", -1, -1, 4));
        options.interlace = s.flag("interlace");
        emitDefinition(s, tags::defineBitsJPEG2(id, encodePng(imageWithAlpha(s), options)));
    }

    void defineGif(const Statement& s)
    {
        const uint16_t id = define(s);
        GifOptions options;
        options.transparency = s.has("alpha");
        options.interlace = s.flag("interlace");
        emitDefinition(s, tags::defineBitsJPEG2(id, encodeGif(imageWithAlpha(s), options)));
    }

    void defineFont(const Statement& s)
    {
        const uint16_t id = define(s);
        const std::string kind = s.text("kind", "font3");
        const int em = kind == "font3" ? 20480 : 1024;
        GlyphSource source(fontPath(s));
        const std::string name = s.text("fontname", s.arg(0, "a name"));
        FontInfo info{source.font(name, s.required("chars"), em, s.flag("layout") || kind != "font"), em};
        info.font.bold = s.flag("bold");
        info.font.italic = s.flag("italic");
        if (kind == "font") {
            emitDefinition(s, tags::defineFont(id, info.font));
            emitDefinition(s, tags::defineFontInfo(id, info.font, true));
        } else if (kind == "font2" || kind == "font3") {
            emitDefinition(s, tags::defineFont2(id, info.font, kind == "font3"));
        } else {
            s.fail("kind is font, font2 or font3");
        }
        m_fonts[id] = std::move(info);
    }

    // A DefineFont4: a CFF OpenType font written from the face's outlines of the
    // characters, or the bytes of a given file.
    void defineFont4(const Statement& s)
    {
        const uint16_t id = define(s);
        const std::string name = s.text("fontname", s.arg(0, "a name"));
        const bool bold = s.flag("bold"), italic = s.flag("italic");
        std::vector<uint8_t> data;
        if (s.has("file")) {
            data = readFile(resolvePath(m_context.baseDirectory, s.text("file")));
        } else {
            std::string postScriptName;
            for (char c : name)
                if (c > ' ' && c < 127)
                    postScriptName += c;
            data = cffOpenTypeFont(fontPath(s), s.required("chars"), postScriptName.empty() ? "Font" : postScriptName,
                                   bold, italic);
        }
        emitDefinition(s, tags::defineFont4(id, name, bold, italic, data));
        m_fonts[id] = FontInfo{};
    }

    // A DefineFont2 of a name and style without glyphs: fields using it draw in the
    // system's font of that name.
    void defineDeviceFont(const Statement& s)
    {
        const uint16_t id = define(s);
        FontInfo info;
        info.font.name = s.text("fontname", s.arg(0, "a name"));
        info.font.bold = s.flag("bold");
        info.font.italic = s.flag("italic");
        emitDefinition(s, tags::defineFont2(id, info.font, false));
        m_fonts[id] = std::move(info);
    }

    const FontInfo& fontFor(const Statement& s, uint16_t id) const
    {
        auto found = m_fonts.find(id);
        if (found == m_fonts.end())
            s.fail("is not a font defined in this description");
        return found->second;
    }

    void defineText(const Statement& s)
    {
        const uint16_t id = define(s);
        const uint16_t fontId = characterId(s, s.required("font"));
        const FontInfo& font = fontFor(s, fontId);
        Rect bounds;
        const auto height = static_cast<uint16_t>(std::clamp<long>(twips(s.number("size", 12)), 1, 0xFFFF));
        TextRecord record = layoutText(font.font, fontId, font.emSquare, s.arg(1, "the text"), height,
                                       colorOption(s, "color", "#000000"), &bounds);
        const bool version2 = s.integer("version", 2, 1, 2) == 2;
        emitDefinition(s, tags::defineText(id, bounds, Matrix{}, {record}, version2));
    }

    void defineEditText(const Statement& s)
    {
        const uint16_t id = define(s);
        tags::EditText t;
        t.bounds = {0, twips(s.number("width", 100)), 0, twips(s.number("height", 20))};
        if (s.has("font")) {
            t.fontId = characterId(s, s.text("font"));
            t.fontHeight = static_cast<uint16_t>(std::clamp<long>(twips(s.number("size", 12)), 1, 0xFFFF));
        }
        t.textColor = colorOption(s, "color", "#000000");
        if (s.has("text"))
            t.initialText = s.text("text");
        t.variableName = s.text("var");
        t.multiline = s.flag("multiline");
        t.wordWrap = s.flag("wordwrap");
        t.html = s.flag("html");
        t.border = s.flag("border");
        t.password = s.flag("password");
        t.readOnly = !s.flag("editable");
        t.noSelect = !s.flag("selectable");
        t.autoSize = s.flag("autosize");
        t.useOutlines = s.text("outlines", t.fontId ? "yes" : "no") == "yes";
        if (s.has("maxlength"))
            t.maxLength = static_cast<uint16_t>(s.integer("maxlength", 0, 0, 0xFFFF));
        if (s.has("align")) {
            const std::string align = s.text("align");
            t.align = align == "left" ? 0 : align == "right" ? 1 : align == "center" ? 2 : align == "justify" ? 3 : 4;
            if (*t.align == 4)
                s.fail("align is left, right, center or justify");
        }
        emitDefinition(s, tags::defineEditText(id, t));
    }

    Samples samplesFrom(const Statement& s, double seconds)
    {
        Tone tone;
        tone.wave = s.text("wave", "sine");
        tone.frequency = s.number("freq", 440);
        tone.seconds = seconds;
        tone.volume = s.number("volume", 0.5);
        tone.rate = static_cast<int>(s.integer("rate", 22050, 5512, 44100));
        tone.stereo = s.flag("stereo");
        return synthesize(tone);
    }

    struct Coded {
        tags::SoundFormat format;
        std::vector<uint8_t> data;
        uint32_t sampleCount = 0;
        int16_t seekSamples = 0;
    };

    Coded encodeSound(const Statement& s, const Samples& samples)
    {
        Coded coded;
        coded.format.rate = rateCode(samples.rate);
        coded.format.stereo = samples.channels == 2;
        coded.sampleCount = static_cast<uint32_t>(samples.frames());
        const std::string format = s.text("format", "pcm16");
        if (format == "pcm16") {
            coded.format.compression = tags::SoundCompression::PcmLittleEndian;
            coded.data = encodePcm16(samples);
        } else if (format == "pcm8") {
            coded.format.compression = tags::SoundCompression::PcmLittleEndian;
            coded.format.sixteenBit = false;
            coded.data = encodePcm8(samples);
        } else if (format.rfind("adpcm", 0) == 0 && format.size() == 6) {
            coded.format.compression = tags::SoundCompression::Adpcm;
            coded.data = encodeAdpcm(samples, format[5] - '0');
        } else if (format == "mp3") {
            coded.format.compression = tags::SoundCompression::Mp3;
            const Mp3 mp3 = encodeMp3(samples, static_cast<int>(s.integer("kbps", 32, 8, 320)));
            coded.data = mp3.frames;
            coded.seekSamples = static_cast<int16_t>(std::min<uint16_t>(mp3.encoderDelay, 0x7FFF));
        } else {
            s.fail("format is pcm8, pcm16, adpcm2 to adpcm5 or mp3");
        }
        return coded;
    }

    void defineSound(const Statement& s)
    {
        const uint16_t id = define(s);
        const Coded coded = encodeSound(s, samplesFrom(s, s.number("seconds", 0.5)));
        emitDefinition(s, tags::defineSound(id, coded.format, coded.sampleCount, coded.data, coded.seekSamples));
    }

    void defineBinary(const Statement& s)
    {
        const uint16_t id = define(s);
        std::vector<uint8_t> data;
        if (s.has("hex"))
            data = parseHex(s, s.text("hex"));
        else if (s.has("text"))
            data.assign(s.text("text").begin(), s.text("text").end());
        else if (s.has("file"))
            data = readFile(resolvePath(m_context.baseDirectory, s.text("file")));
        emitDefinition(s, tags::defineBinaryData(id, data));
    }

    void defineVideo(const Statement& s)
    {
        const uint16_t id = define(s);
        emitDefinition(s, tags::defineVideoStream(id, static_cast<uint16_t>(s.integer("frames", 1, 0, 0xFFFF)),
                                                  static_cast<uint16_t>(s.integer("width", 160, 0, 0xFFFF)),
                                                  static_cast<uint16_t>(s.integer("height", 120, 0, 0xFFFF)),
                                                  static_cast<uint8_t>(s.integer("flags", 0, 0, 255)),
                                                  static_cast<uint8_t>(s.integer("codec", 2, 0, 255))));
    }

    // `actions CONDITION... [key=N] hex=BYTES`: the transitions (over, out, press, release,
    // dragout, dragover, releaseoutside, menuover, menuout) that run the action bytes; an
    // end action is added when the bytes lack one. DefineButton runs its one on release.
    static tags::ButtonCondAction conditionAction(const Statement& b, bool version2)
    {
        // The condition bits in field order: CondIdleToOverDown is the top bit.
        static const std::pair<const char*, uint16_t> kConditions[] = {
            {"menuover", 0x8000}, {"releaseoutside", 0x4000}, {"dragover", 0x2000}, {"dragout", 0x1000},
            {"release", 0x0800}, {"press", 0x0400}, {"out", 0x0200}, {"over", 0x0100}, {"menuout", 0x0001}};
        tags::ButtonCondAction action;
        action.conditions = 0;
        for (const auto& [name, bit] : kConditions) {
            if (b.flag(name))
                action.conditions |= bit;
        }
        action.conditions |= static_cast<uint16_t>(b.integer("key", 0, 0, 127) << 1);
        if (version2 && action.conditions == 0)
            b.fail("names the transitions that run the actions");
        action.actions = parseHex(b, b.required("hex"));
        if (action.actions.empty() || action.actions.back() != 0)
            action.actions.push_back(0);
        return action;
    }

    void defineButton(const Statement& s, const std::vector<const Statement*>& body)
    {
        const uint16_t id = define(s);
        const bool version2 = s.integer("version", 2, 1, 2) == 2;
        std::vector<ButtonRecord> records;
        std::optional<std::vector<tags::ButtonSound>> sounds;
        std::vector<tags::ButtonCondAction> actions;
        std::optional<ColorTransform> cxform;
        for (const auto* statement : body) {
            const Statement& b = *statement;
            if (b.keyword == "state") {
                ButtonRecord record;
                record.states = 0;
                for (const char* state : {"up", "over", "down", "hit"}) {
                    if (b.flag(state) || b.flag("all"))
                        record.states |= static_cast<uint8_t>(
                            std::string(state) == "up" ? kButtonUp : std::string(state) == "over" ? kButtonOver
                            : std::string(state) == "down" ? kButtonDown : kButtonHitTest);
                }
                if (record.states == 0)
                    b.fail("names up, over, down, hit or all");
                record.characterId = characterId(b, b.required("char"));
                record.depth = static_cast<uint16_t>(b.integer("depth", 1, 0, 0xFFFF));
                record.matrix = placementMatrix(b);
                if (b.has("alpha"))
                    record.cxform.alphaMult = static_cast<int16_t>(std::lround(b.number("alpha", 1) * 256));
                records.push_back(record);
            } else if (b.keyword == "sounds") {
                sounds = std::vector<tags::ButtonSound>(4);
                const char* transitions[] = {"leave", "enter", "press", "release"};
                for (int t = 0; t < 4; ++t)
                    if (b.has(transitions[t]))
                        (*sounds)[static_cast<size_t>(t)].soundId = characterId(b, b.text(transitions[t]));
            } else if (b.keyword == "actions") {
                actions.push_back(conditionAction(b, version2));
            } else if (b.keyword == "cxform") {
                cxform = ColorTransform{};
                cxform->redMult = static_cast<int16_t>(std::lround(b.number("red", 1) * 256));
                cxform->greenMult = static_cast<int16_t>(std::lround(b.number("green", 1) * 256));
                cxform->blueMult = static_cast<int16_t>(std::lround(b.number("blue", 1) * 256));
                cxform->redAdd = static_cast<int16_t>(b.integer("radd", 0, -255, 255));
                cxform->greenAdd = static_cast<int16_t>(b.integer("gadd", 0, -255, 255));
                cxform->blueAdd = static_cast<int16_t>(b.integer("badd", 0, -255, 255));
            } else {
                b.fail("button blocks hold state, sounds, actions and cxform lines");
            }
        }
        if (version2) {
            emitDefinition(s, tags::defineButton2(id, s.flag("menu"), records, actions));
        } else {
            if (actions.size() > 1)
                s.fail("a DefineButton has one actions line, run on release");
            emitDefinition(s, tags::defineButton(id, records, actions.empty() ? std::vector<uint8_t>{} : actions[0].actions));
        }
        if (sounds)
            emitDefinition(s, tags::defineButtonSound(id, *sounds));
        if (cxform)
            emitDefinition(s, tags::defineButtonCxform(id, *cxform));
    }

    void endSprite(const Statement& s)
    {
        std::unique_ptr<TimelineContext> sprite = std::move(m_stack.back());
        m_stack.pop_back();
        const Statement& header = *m_spriteHeaders.back();
        m_spriteHeaders.pop_back();
        if (!sprite->streamBlocks.empty())
            s.fail("the sprite ends before its sound stream");
        const uint16_t frames = header.has("frames")
            ? static_cast<uint16_t>(header.integer("frames", 0, 0, 0xFFFF))
            : sprite->timeline.frameCount();
        emit(tags::defineSprite(sprite->id, frames, sprite->timeline.tags()));
    }

    // ---- control

    // The filters of a placement, in the order their options are written: blur=N (a blur
    // of N pixels each way), glow=COLOUR (a glow of 6 pixels) and shadow=COLOUR (a drop
    // shadow of 4 pixels, 4 away at 45 degrees), each of one pass.
    static std::vector<FilterRecord> placementFilters(const Statement& s)
    {
        std::vector<FilterRecord> filters;
        for (const auto& [key, value] : s.options) {
            FilterRecord f;
            if (key == "blur") {
                f.id = 1;
                f.blurX = f.blurY = s.toNumber(value);
            } else if (key == "glow") {
                f.id = 2;
                f.color = parseColor(s, value);
                f.blurX = f.blurY = 6;
            } else if (key == "shadow") {
                f.id = 0;
                f.color = parseColor(s, value);
            } else {
                continue;
            }
            filters.push_back(f);
        }
        return filters;
    }

    // The CLIPACTIONS of a placement from `on EVENT... [key=N] [size=N] hex=BYTES` lines,
    // in the event-flag width of the movie's version: an end action is added when the
    // bytes lack one, `key` comes first in a KeyPress record's bytes and `size` is written
    // in place of the true record size.
    std::vector<uint8_t> clipActions(const std::vector<const Statement*>& body) const
    {
        static const char* const kEvents[] = {"load", "enterframe", "unload", "mousemove", "mousedown",
                                              "mouseup", "keydown", "keyup", "data", "initialize", "press",
                                              "release", "releaseoutside", "rollover", "rollout", "dragover",
                                              "dragout", "keypress", "construct"};
        const int width = m_movie.version < 6 ? 2 : 4;
        std::vector<uint8_t> records;
        auto put = [](std::vector<uint8_t>& out, uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.push_back(static_cast<uint8_t>(value >> (8 * i)));
        };
        uint32_t all = 0;
        for (const Statement* statement : body) {
            const Statement& b = *statement;
            if (b.keyword != "on")
                b.fail("is not an on line of clip actions");
            uint32_t events = 0;
            for (size_t bit = 0; bit < std::size(kEvents); ++bit) {
                if (b.flag(kEvents[bit]))
                    events |= 1u << bit;
            }
            if (events == 0)
                b.fail("names no clip event");
            if (width == 2 && events > 0xFFFF)
                b.fail("names an event a SWF 5 movie has no flag for");
            std::vector<uint8_t> actions = parseHex(b, b.required("hex"));
            if (actions.empty() || actions.back() != 0)
                actions.push_back(0);
            if (events & 0x20000)
                actions.insert(actions.begin(), static_cast<uint8_t>(b.integer("key", 0, 0, 255)));
            all |= events;
            put(records, events, width);
            put(records, static_cast<uint32_t>(b.integer("size", long(actions.size()), 0, 0xFFFFFFFFL)), 4);
            records.insert(records.end(), actions.begin(), actions.end());
        }
        std::vector<uint8_t> out{0, 0};
        put(out, all, width);
        out.insert(out.end(), records.begin(), records.end());
        put(out, 0, width);
        return out;
    }

    void place(const Statement& s, const std::vector<const Statement*>* clipActionLines = nullptr)
    {
        const bool moving = s.keyword == "move";
        // Each of these exists only in PlaceObject3, so naming one asks for it.
        const bool third = s.has("class") || s.has("visible") || s.has("blend") || s.flag("cache") || s.flag("image")
                           || !placementFilters(s).empty();
        const long version = s.integer("version", third ? 3 : 2, 1, 3);
        const uint16_t depth = static_cast<uint16_t>(s.integer("depth", 1, 0, 0xFFFF));
        std::optional<ColorTransform> cxform;
        if (s.has("alpha")) {
            cxform = ColorTransform{};
            cxform->alphaMult = static_cast<int16_t>(std::lround(s.number("alpha", 1) * 256));
        }
        if (version == 1) {
            if (moving)
                s.fail("PlaceObject cannot move");
            if (clipActionLines)
                s.fail("PlaceObject has no clip actions");
            emit(tags::placeObject(characterId(s, s.arg(0, "a character")), depth, placementMatrix(s), cxform));
            return;
        }
        tags::Placement p;
        p.depth = depth;
        p.move = moving;
        if (!s.args.empty() && s.args[0] != "clipactions")
            p.characterId = characterId(s, s.args[0]); // on a move: the character replaces the one shown
        if (!moving && !p.characterId && !s.has("class"))
            s.fail("needs a character");
        if (hasPlacementMatrix(s) || !moving)
            p.matrix = placementMatrix(s);
        p.cxform = cxform;
        if (s.has("ratio"))
            p.ratio = static_cast<uint16_t>(s.integer("ratio", 0, 0, 0xFFFF));
        if (s.has("name"))
            p.name = s.text("name");
        if (s.has("clipdepth"))
            p.clipDepth = static_cast<uint16_t>(s.integer("clipdepth", 0, 0, 0xFFFF));
        if (version == 3) {
            if (s.has("class"))
                p.className = s.text("class");
            if (s.has("blend"))
                p.blendMode = static_cast<uint8_t>(s.integer("blend", 1, 0, 255));
            if (s.has("visible"))
                p.visible = static_cast<uint8_t>(s.integer("visible", 1, 0, 255));
            if (s.flag("cache"))
                p.bitmapCache = 1;
            if (std::vector<FilterRecord> filters = placementFilters(s); !filters.empty())
                p.filterList = encodeFilterList(filters);
            p.hasImage = s.flag("image");
            if (clipActionLines)
                p.clipActions = clipActions(*clipActionLines);
            emit(tags::placeObject3(p));
        } else {
            if (clipActionLines)
                p.clipActions = clipActions(*clipActionLines);
            emit(tags::placeObject2(p));
        }
    }

    void remove(const Statement& s)
    {
        const uint16_t depth = static_cast<uint16_t>(s.integer("depth", 1, 0, 0xFFFF));
        if (s.has("char"))
            emit(tags::removeObject(characterId(s, s.text("char")), depth));
        else
            emit(tags::removeObject2(depth));
    }

    void frames(const Statement& s)
    {
        const long count = s.args.empty() ? 1 : s.toInteger(s.args[0], 1, 0xFFFF);
        for (long f = 0; f < count; ++f)
            emit(tags::showFrame());
    }

    void doAbc(const Statement& s)
    {
        const std::vector<uint8_t> abc = readFile(resolvePath(m_context.baseDirectory, s.required("file")));
        if (s.flag("plain"))
            emit(tags::doABCPlain(abc));
        else
            emit(tags::doABC(s.flag("lazy") ? uint32_t{tags::kDoABCLazyInitialize} : 0u, s.text("name"), abc));
    }

    std::vector<std::pair<uint16_t, std::string>> namedIds(const Statement& s)
    {
        std::vector<std::pair<uint16_t, std::string>> entries;
        for (const auto& [key, value] : s.options)
            if (key != "count")
                entries.emplace_back(characterId(s, key), value);
        return entries;
    }

    // A count= that differs from the entries written makes the count run past the tag.
    Tag withCount(const Statement& s, Tag tag)
    {
        if (s.has("count")) {
            const auto count = static_cast<uint16_t>(s.integer("count", 0, 0, 0xFFFF));
            tag.body[0] = static_cast<uint8_t>(count);
            tag.body[1] = static_cast<uint8_t>(count >> 8);
        }
        return tag;
    }

    void symbols(const Statement& s) { emit(withCount(s, tags::symbolClass(namedIds(s)))); }
    void exportNames(const Statement& s) { emit(withCount(s, tags::exportAssets(namedIds(s)))); }

    SoundInfo soundInfo(const Statement& s)
    {
        SoundInfo info;
        info.syncStop = s.flag("stop");
        info.syncNoMultiple = s.flag("nomultiple");
        if (s.has("loops"))
            info.loopCount = static_cast<uint16_t>(s.integer("loops", 1, 0, 0xFFFF));
        if (s.has("in"))
            info.inPoint = static_cast<uint32_t>(s.integer("in", 0, 0, 0xFFFFFFFFL));
        if (s.has("out"))
            info.outPoint = static_cast<uint32_t>(s.integer("out", 0, 0, 0xFFFFFFFFL));
        return info;
    }

    void startSound(const Statement& s)
    {
        if (s.has("class"))
            emit(tags::startSound2(s.text("class"), soundInfo(s)));
        else
            emit(tags::startSound(characterId(s, s.arg(0, "a sound")), soundInfo(s)));
    }

    // A stream sound over the next `frames` frames of this timeline: the head now, one
    // block before each coming ShowFrame.
    void soundStream(const Statement& s)
    {
        if (!current().streamBlocks.empty())
            s.fail("a sound stream is still running on this timeline");
        const long frames = s.integer("frames", 1, 1, 0xFFFF);
        const double fps = m_movie.frameRate / 256.0;
        if (fps <= 0)
            s.fail("needs a movie frame rate");
        const Samples samples = samplesFrom(s, frames / fps);
        const size_t perFrame = static_cast<size_t>(std::lround(samples.rate / fps));
        const std::string format = s.text("format", "adpcm4");
        const size_t channels = static_cast<size_t>(samples.channels);
        tags::SoundFormat streamFormat;
        streamFormat.rate = rateCode(samples.rate);
        streamFormat.stereo = samples.channels == 2;
        int16_t latency = 0;
        std::deque<std::vector<uint8_t>> blocks;
        if (format == "mp3") {
            streamFormat.compression = tags::SoundCompression::Mp3;
            const Mp3 mp3 = encodeMp3(samples, static_cast<int>(s.integer("kbps", 32, 8, 320)));
            latency = static_cast<int16_t>(std::min<uint16_t>(mp3.encoderDelay, 0x7FFF));
            const auto mp3Frames = scanMp3Frames(mp3.frames);
            size_t next = 0;
            uint64_t delivered = 0;
            for (long f = 0; f < frames; ++f) {
                BitWriter block;
                std::vector<uint8_t> data;
                uint32_t count = 0;
                const uint64_t due = static_cast<uint64_t>(f + 1) * perFrame;
                while (next < mp3Frames.size() && (delivered < due || f + 1 == frames)) {
                    const auto& frame = mp3Frames[next++];
                    data.insert(data.end(), mp3.frames.begin() + static_cast<long>(frame.offset),
                                mp3.frames.begin() + static_cast<long>(frame.offset + frame.length));
                    delivered += frame.samples;
                    count += frame.samples;
                }
                block.u16(static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)));
                block.s16(0);
                block.bytes(data);
                blocks.push_back(block.take());
            }
        } else {
            for (long f = 0; f < frames; ++f) {
                const size_t start = std::min(samples.frames(), static_cast<size_t>(f) * perFrame);
                const size_t end = f + 1 == frames ? samples.frames() : std::min(samples.frames(), start + perFrame);
                Samples slice{samples.rate, samples.channels,
                              std::vector<int16_t>(samples.data.begin() + static_cast<long>(start * channels),
                                                   samples.data.begin() + static_cast<long>(end * channels))};
                const Coded coded = encodeSound(s, slice);
                streamFormat.compression = coded.format.compression;
                streamFormat.sixteenBit = coded.format.sixteenBit;
                blocks.push_back(coded.data);
            }
        }
        emit(tags::soundStreamHead(streamFormat, streamFormat, static_cast<uint16_t>(perFrame), latency, true));
        current().streamBlocks = std::move(blocks);
    }

    // `scenes scene="NAME:OFFSET" … label=NAME:FRAME …`: scenes by the offset of their first
    // frame, labels by frame number (the text after the last colon).
    void scenes(const Statement& s)
    {
        std::vector<tags::Scene> sceneList;
        std::vector<tags::FrameLabelEntry> labels;
        for (const auto& [key, value] : s.options) {
            const size_t colon = value.rfind(':');
            if (colon == std::string::npos || (key != "scene" && key != "label"))
                s.fail("takes scene=\"NAME:OFFSET\" and label=NAME:FRAME");
            const auto number = static_cast<uint32_t>(s.toInteger(value.substr(colon + 1), 0, 0xFFFFFFFFL));
            if (key == "scene")
                sceneList.push_back({number, value.substr(0, colon)});
            else
                labels.push_back({number, value.substr(0, colon)});
        }
        emitDefinition(s, tags::defineSceneAndFrameLabelData(sceneList, labels));
    }

    // Alignment zones of every glyph of a font: the glyph's bounds, as half-precision
    // floats in em units, as the zones of both axes.
    void alignZones(const Statement& s)
    {
        const uint16_t fontId = characterId(s, s.arg(0, "a font"));
        const FontInfo& font = fontFor(s, fontId);
        std::vector<tags::AlignZone> zones;
        for (const auto& glyph : font.font.glyphs) {
            tags::AlignZone zone;
            zone.coordinate0 = halfFloat(static_cast<double>(glyph.bounds.xMin) / font.emSquare);
            zone.range0 = halfFloat(static_cast<double>(glyph.bounds.xMax - glyph.bounds.xMin) / font.emSquare);
            zone.coordinate1 = halfFloat(static_cast<double>(glyph.bounds.yMin) / font.emSquare);
            zone.range1 = halfFloat(static_cast<double>(glyph.bounds.yMax - glyph.bounds.yMin) / font.emSquare);
            zones.push_back(zone);
        }
        emitDefinition(s, tags::defineFontAlignZones(fontId, static_cast<uint8_t>(s.integer("hint", 1, 0, 2)), zones));
    }

    // IEEE half precision, rounded towards zero; enough for zone coordinates within an em.
    static uint16_t halfFloat(double value)
    {
        const float f = static_cast<float>(value);
        const uint32_t bits = std::bit_cast<uint32_t>(f);
        const uint32_t sign = (bits >> 16) & 0x8000u;
        const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
        if (exponent <= 0)
            return static_cast<uint16_t>(sign);
        if (exponent >= 31)
            return static_cast<uint16_t>(sign | 0x7C00u);
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | ((bits >> 13) & 0x3FFu));
    }

    static Tag rawTagWithText(TagCode code, const std::string& text)
    {
        BitWriter body;
        body.string(text);
        return swfgen::rawTag(static_cast<uint16_t>(code), body.take());
    }

    // "a:b" runs from a to b over the tween; "a" stays a.
    static std::pair<double, double> range(const Statement& s, const std::string& key, double fallback)
    {
        const std::string* text = s.find(key);
        if (!text)
            return {fallback, fallback};
        const size_t colon = text->find(':');
        if (colon == std::string::npos) {
            const double value = s.toNumber(*text);
            return {value, value};
        }
        return {s.toNumber(text->substr(0, colon)), s.toNumber(text->substr(colon + 1))};
    }

    // Moves the object at a depth over `frames` frames, one ShowFrame each, along straight
    // runs of position, scale, rotation and opacity.
    void tween(const Statement& s)
    {
        const long frames = s.integer("frames", 1, 1, 0xFFFF);
        const auto depth = static_cast<uint16_t>(s.integer("depth", 1, 0, 0xFFFF));
        const auto x = range(s, "x", 0), y = range(s, "y", 0), scale = range(s, "scale", 1);
        const auto rotate = range(s, "rotate", 0), alpha = range(s, "alpha", 1);
        for (long f = 0; f < frames; ++f) {
            const double t = frames == 1 ? 1.0 : static_cast<double>(f) / static_cast<double>(frames - 1);
            auto at = [t](std::pair<double, double> r) { return r.first + (r.second - r.first) * t; };
            const double angle = at(rotate) * std::numbers::pi / 180.0;
            tags::Placement p;
            p.depth = depth;
            p.move = true;
            Matrix m;
            m.scaleX = m.scaleY = fixed16(at(scale) * std::cos(angle));
            m.rotateSkew0 = fixed16(at(scale) * std::sin(angle));
            m.rotateSkew1 = -m.rotateSkew0;
            m.translateX = twips(at(x));
            m.translateY = twips(at(y));
            p.matrix = m;
            if (s.has("alpha")) {
                p.cxform = ColorTransform{};
                p.cxform->alphaMult = static_cast<int16_t>(std::lround(at(alpha) * 256));
            }
            emit(tags::placeObject2(p));
            emit(tags::showFrame());
        }
    }

    void rawTag(const Statement& s)
    {
        Tag tag = swfgen::rawTag(static_cast<uint16_t>(s.integer("code", 0, 0, 0x3FF)),
                                 s.has("hex") ? parseHex(s, s.text("hex")) : std::vector<uint8_t>{}, s.flag("long"));
        if (s.has("length"))
            tag.declaredLength = static_cast<uint32_t>(s.integer("length", 0, 0, 0xFFFFFFFFL));
        emit(std::move(tag));
    }

    // Changes the header of the tag just written: a forced long form or a wrong length.
    void lastTag(const Statement& s)
    {
        Tag* last = current().timeline.lastTag();
        if (!last)
            s.fail("no tag written yet");
        Tag& tag = *last;
        if (s.flag("long"))
            tag.longHeader = true;
        if (s.has("length"))
            tag.declaredLength = static_cast<uint32_t>(s.integer("length", 0, 0, 0xFFFFFFFFL));
        if (s.has("cut")) {
            const auto keep = static_cast<size_t>(s.integer("cut", 0, 0, 0x7FFFFFFFL));
            if (keep < tag.body.size())
                tag.body.resize(keep);
        }
    }

    const DescriptionContext& m_context;
    Movie m_movie;
    CharacterIds m_ids;
    std::vector<std::unique_ptr<TimelineContext>> m_stack;
    std::vector<const Statement*> m_spriteHeaders;
    std::map<uint16_t, FontInfo> m_fonts;
    std::map<uint16_t, Shape> m_shapes;
    std::optional<std::vector<uint8_t>> m_jpegTables;
};

} // namespace

Movie movieFromDescription(const std::string& text, const DescriptionContext& context)
{
    const auto statements = parseStatements(text, context.defines);
    return DescriptionBuilder(context).build(statements);
}

std::vector<std::string> descriptionInputs(const std::string& text, const DescriptionContext& context)
{
    const auto statements = parseStatements(text, context.defines);
    return DescriptionBuilder(context).inputs(statements);
}

} // namespace swfgen
