// Shape and morph characters read by the shape reader and turned into edges and colours
// by the drawers: edge kinds and colour places, strokes, masks, scale-9 fills, morph
// interpolation and damaged morphs, and every shape of the game's layout.
#include "player/core/SCharacter.h"
#include "testsupport/AppUrlStream.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ShapeParser.h"
#include "render/software/EdgeBuilder.h"
#include "render/software/RRaster.h"
#include "render/software/ShapeDrawer.h"

#include "testsupport/ProcessHeapTest.h"
#include "tools/swfgen/Movie.h"
#include "tools/swfgen/Records.h"
#include "tools/swfgen/Tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vello {
namespace {

using render::EdgePool;
using render::RColor;
using render::REdge;

swfgen::FillStyle solid(uint8_t r, uint8_t g, uint8_t b)
{
    return swfgen::SolidFill{{r, g, b, 255}};
}

swfgen::StyleChange move(int32_t x, int32_t y)
{
    swfgen::StyleChange change;
    change.moveTo = std::make_pair(x, y);
    return change;
}

swfgen::StyleChange styles(std::optional<uint32_t> fill0, std::optional<uint32_t> fill1, std::optional<uint32_t> line,
                           std::optional<std::pair<int32_t, int32_t>> to = std::make_pair(0, 0))
{
    swfgen::StyleChange change;
    change.moveTo = to;
    change.fill0 = fill0;
    change.fill1 = fill1;
    change.line = line;
    return change;
}

// A 1000 x 1000 twip square from (0, 0), drawn clockwise.
std::vector<swfgen::ShapeRecord> square(swfgen::StyleChange first)
{
    return {first, swfgen::StraightEdge{1000, 0}, swfgen::StraightEdge{0, 1000}, swfgen::StraightEdge{-1000, 0},
            swfgen::StraightEdge{0, -1000}};
}

// One drawing of a character: its edges in list order and the colours it made.
struct Drawing {
    EdgePool pool;
    render::EdgeTargetSettings settings;
    REdge* edges = nullptr;
    RColor* colours = nullptr;
    bool failed = false;

    Drawing() { settings.sampleFactor = 4; }
    ~Drawing()
    {
        while (colours) {
            RColor* next = colours->m_link;
            delete colours;
            colours = next;
        }
    }
    std::vector<REdge> list() const
    {
        std::vector<REdge> out;
        for (const REdge* e = edges; e; e = e->next)
            out.push_back(*e);
        return out;
    }
    std::set<const RColor*> coloursOfEdges() const
    {
        std::set<const RColor*> out;
        for (const REdge* e = edges; e; e = e->next) {
            out.insert(e->colour0);
            if (e->colour1)
                out.insert(e->colour1);
        }
        return out;
    }
    int32_t colourCount() const
    {
        int32_t n = 0;
        for (const RColor* c = colours; c; c = c->m_link)
            ++n;
        return n;
    }
};

// A shape parser that counts the bad-data marks it would give the player.
class CountingParser : public ShapeParser {
public:
    using ShapeParser::ShapeParser;
    void markBadData() override { ++marks; }
    int32_t marks = 0;
};

struct DrawOptions {
    int32_t ratio = 0;
    bool clipLayer = false;
    bool skipStrokes = false;
    const Scale9Map* scale9 = nullptr;
    render::RRaster* raster = nullptr;
    // Replaces the character's bytes (a damaged copy).
    const std::vector<uint8_t>* bytes = nullptr;
    int32_t* badDataMarks = nullptr;
};

class ShapeDrawerTest : public test::ProcessHeapTest {
protected:
    ScriptPlayer& load(const swfgen::Movie& movie)
    {
        IntakeHost& host = m_hosts.emplace_back();
        ScriptPlayer& loaded = m_movies.emplace_back();
        loaded.host = &host;
        AppUrlStream(movie.build()).deliver(loaded, 1 << 20);
        while (loaded.doTag() == 0) {
        }
        return loaded;
    }

    ScriptPlayer& loadShape(const swfgen::Shape& shape, swfgen::ShapeVersion version, uint8_t version4Flags = 0,
                            uint8_t swfVersion = 10)
    {
        swfgen::Movie movie;
        movie.version = swfVersion;
        movie.timeline.add(swfgen::tags::defineShape(1, shape, version, std::nullopt, version4Flags));
        movie.timeline.showFrame();
        return load(movie);
    }

    void draw(ScriptPlayer& movie, uint16_t id, Drawing* out, const DrawOptions& options = {})
    {
        SCharacter* character = movie.findCharacter(id);
        ASSERT_NE(character, nullptr);
        const uint8_t* data = options.bytes ? options.bytes->data() : character->data;
        const int32_t length = options.bytes ? int32_t(options.bytes->size()) : character->length;
        MATRIX identity;
        render::matrixIdentity(&identity, render::MatrixForm::kFixed);
        CountingParser parser(&movie, &m_target, data, 0, length, size_t(length), identity);
        parser.setTagCode(character->tagCode);
        parser.colourAnchor = &out->colours;
        parser.scale9 = options.scale9;
        parser.raster = options.raster;
        parser.morphRatio = options.ratio;
        const bool morph = character->type == CharacterType::MorphShape;
        parser.windingFill = !morph && character->tagCode == 83 && (character->area.shape.flags & 4) != 0
            && movie.swfVersion >= 10;
        render::ShapeDrawTarget target;
        target.swfVersion = movie.swfVersion;
        target.allocator = &out->pool;
        target.settings = &out->settings;
        target.edgeList = &out->edges;
        target.clipLayer = options.clipLayer;
        if (morph)
            render::buildMorphShapeEdges(&parser, target);
        else
            render::buildShapeEdges(&parser, target, true, options.skipStrokes);
        out->failed = parser.failed();
        if (options.badDataMarks)
            *options.badDataMarks = parser.marks;
    }

    std::deque<IntakeHost> m_hosts;
    std::deque<ScriptPlayer> m_movies;
    ShapeTarget m_target;
};

TEST_F(ShapeDrawerTest, FillStylesGiveTheEdgeKindAndColourPlaces)
{
    struct Case {
        const char* name;
        swfgen::ShapeVersion version;
        uint8_t flags;
        uint8_t swfVersion;
        std::optional<uint32_t> fill0;
        std::optional<uint32_t> fill1;
        uint8_t kind;
        bool twoColours;
    };
    const Case cases[] = {
        {"fill style 1 alone", swfgen::ShapeVersion::Shape3, 0, 10, 0, 1, 1, false},
        {"fill style 0 alone", swfgen::ShapeVersion::Shape3, 0, 10, 1, 0, 1, false},
        {"DefineShape4 winding, SWF 10", swfgen::ShapeVersion::Shape4, 4, 10, 0, 1, 2, false},
        {"DefineShape4 winding, SWF 9", swfgen::ShapeVersion::Shape4, 4, 9, 0, 1, 1, false},
        {"both fills", swfgen::ShapeVersion::Shape3, 0, 10, 1, 2, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swfgen::Shape shape;
        shape.fills = {solid(255, 0, 0), solid(0, 0, 255)};
        shape.records = square(styles(c.fill0, c.fill1, std::nullopt));
        ScriptPlayer& movie = loadShape(shape, c.version, c.flags, c.swfVersion);
        Drawing drawing;
        draw(movie, 1, &drawing);
        EXPECT_FALSE(drawing.failed);
        const std::vector<REdge> edges = drawing.list();
        ASSERT_EQ(edges.size(), 2u) << "the two upright sides";
        for (const REdge& e : edges) {
            EXPECT_NE(e.colour0, nullptr);
            EXPECT_EQ(e.colour1 != nullptr, c.twoColours);
            EXPECT_EQ(e.kind, c.kind);
        }
        EXPECT_EQ(drawing.colourCount(), 2);
    }
}

TEST_F(ShapeDrawerTest, LinesStrokeAsBandsAndAMoveOpensANewPath)
{
    swfgen::LineStyle hairline;
    hairline.width = 0;
    hairline.color = {0, 0, 0, 255};
    swfgen::LineStyle flat = hairline;
    flat.width = 40;
    flat.startCap = flat.endCap = swfgen::CapStyle::None;
    struct Case {
        const char* name;
        swfgen::LineStyle line;
        std::vector<swfgen::ShapeRecord> records;
        size_t edges;
        int32_t bandWidth;
        bool joined;
    };
    const Case cases[] = {
        // An upright line: its band's two sides, one pixel (four grid units) apart.
        {"a zero width is a hairline", hairline, {styles(std::nullopt, std::nullopt, 1), swfgen::StraightEdge{0, 400}}, 2,
         4, false},
        // Two slanted segments, each its own band with two flat ends; joined, the two
        // bands meet in a round join (its level inner side adds no edge).
        {"a move ends the path",
         flat,
         {styles(std::nullopt, std::nullopt, 1), swfgen::StraightEdge{400, 400}, move(1000, 0),
          swfgen::StraightEdge{400, 400}},
         8, 0, false},
        {"without it the join links them",
         flat,
         {styles(std::nullopt, std::nullopt, 1), swfgen::StraightEdge{400, 400}, swfgen::StraightEdge{400, -400}}, 8,
         0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swfgen::Shape shape;
        shape.lines = {c.line};
        shape.records = c.records;
        ScriptPlayer& movie = loadShape(shape, swfgen::ShapeVersion::Shape4);
        Drawing drawing;
        draw(movie, 1, &drawing);
        EXPECT_FALSE(drawing.failed);
        const std::vector<REdge> edges = drawing.list();
        const auto curves = std::count_if(edges.begin(), edges.end(), [](const REdge& e) { return !e.isLine; });
        EXPECT_EQ(curves > 0, c.joined);
        if (c.bandWidth) {
            ASSERT_EQ(edges.size(), 2u);
            EXPECT_EQ(std::abs(edges[0].x0 - edges[1].x0), c.bandWidth);
        } else {
            EXPECT_EQ(edges.size(), c.edges);
        }
        // Every band is closed: on each row the crossings cancel.
        for (int32_t y = -50; y < 450; ++y) {
            int32_t sum = 0;
            for (const REdge& e : edges)
                if (e.y0 <= y && y < e.y2)
                    sum += e.direction;
            ASSERT_EQ(sum, 0) << "row " << y;
        }
        // Skipped strokes draw nothing.
        Drawing skipped;
        DrawOptions options;
        options.skipStrokes = true;
        draw(movie, 1, &skipped, options);
        EXPECT_EQ(skipped.edges, nullptr);
    }
}

TEST_F(ShapeDrawerTest, AMaskFillsInOneClipColourAndDrawsNoLines)
{
    swfgen::LineStyle line;
    line.width = 40;
    swfgen::Shape shape;
    shape.fills = {solid(255, 0, 0), solid(0, 255, 0)};
    shape.lines = {line};
    shape.records = square(styles(1, std::nullopt, 1));
    // A second square in the other fill, and new style arrays with a fill and a line.
    shape.records.push_back(styles(2, std::nullopt, std::nullopt, std::make_pair(2000, 0)));
    shape.records.push_back(swfgen::StraightEdge{0, 1000});
    shape.records.push_back(swfgen::StraightEdge{500, 0});
    shape.records.push_back(swfgen::StraightEdge{0, -1000});
    swfgen::StyleChange fresh = styles(1, std::nullopt, 1, std::make_pair(4000, 0));
    fresh.newStyles = std::make_pair(std::vector<swfgen::FillStyle>{solid(0, 0, 255)}, std::vector<swfgen::LineStyle>{line});
    shape.records.push_back(fresh);
    shape.records.push_back(swfgen::StraightEdge{0, 1000});
    shape.records.push_back(swfgen::StraightEdge{500, 0});
    ScriptPlayer& movie = loadShape(shape, swfgen::ShapeVersion::Shape3);
    Drawing drawing;
    DrawOptions options;
    options.clipLayer = true;
    draw(movie, 1, &drawing, options);
    EXPECT_FALSE(drawing.failed);
    const std::set<const RColor*> used = drawing.coloursOfEdges();
    ASSERT_EQ(used.size(), 1u);
    EXPECT_EQ((*used.begin())->m_kind, RColor::kClip);
    EXPECT_EQ(drawing.list().size(), 5u) << "the upright sides of the three outlines, no bands";
}

TEST_F(ShapeDrawerTest, UnderAScaleNineGridAGradientFollowsItsMappedBounds)
{
    swfgen::GradientFill ramp;
    // The gradient square (-16384..16384) onto the shape's 0..1000 across.
    ramp.matrix.scaleX = ramp.matrix.scaleY = 1000 * 65536 / 32768;
    ramp.matrix.translateX = ramp.matrix.translateY = 500;
    ramp.stops = {{0, {0, 0, 0, 255}}, {255, {255, 255, 255, 255}}};
    swfgen::Shape shape;
    shape.fills = {ramp};
    shape.records = square(styles(1, std::nullopt, std::nullopt));
    ScriptPlayer& movie = loadShape(shape, swfgen::ShapeVersion::Shape3);

    // Every zone stretches twice across: the square becomes 2000 wide.
    Scale9Map map;
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    map.init(nullptr, identity);
    map.grid = {250, 750, 250, 750};
    for (MATRIX& zone : map.zoneMatrix)
        render::matrixSetScaleFixed(0x20000, 0x10000, &zone);

    render::RRaster raster;
    raster.m_antiAlias = 1;
    // The gradient position (16.16 of the painters' matrix) at device x, mid-height.
    const auto across = [](const RColor* colour, int32_t x) {
        const MATRIX& m = colour->gradientRecord()->matrix;
        return (double(m._fixed.a) * x * 256 + double(m._fixed.c) * 500 * 256) / 65536.0 + m.tx;
    };
    Drawing plain;
    DrawOptions plainOptions;
    plainOptions.raster = &raster;
    draw(movie, 1, &plain, plainOptions);
    Drawing mapped;
    DrawOptions mappedOptions = plainOptions;
    mappedOptions.scale9 = &map;
    draw(movie, 1, &mapped, mappedOptions);
    EXPECT_FALSE(mapped.failed);
    ASSERT_EQ(mapped.colours->m_kind, RColor::kGradient);
    const RColor* gradient = mapped.colours;
    EXPECT_EQ(gradient->m_bounds[RColor::kFillBounds].xmax, 1000);
    EXPECT_EQ(gradient->m_bounds[RColor::kSecondBounds].xmax, 2000);
    // The mapped square's sides meet the ramp where the plain square's do.
    for (const auto& [plainX, mappedX] : {std::pair{0, 0}, std::pair{1000, 2000}, std::pair{500, 1000}})
        EXPECT_NEAR(across(gradient, mappedX), across(plain.colours, plainX), 256) << plainX;
    // The edges are the mapped ones.
    for (const REdge& e : mapped.list())
        EXPECT_TRUE(e.x0 == 0 || e.x0 == 2000) << e.x0;
}

// A morph from `start` to `end` edges with one fill on the right.
swfgen::Movie morphMovie(const std::vector<swfgen::ShapeRecord>& start, const std::vector<swfgen::ShapeRecord>& end,
                         std::vector<swfgen::tags::MorphLine> lines = {})
{
    swfgen::tags::MorphShape morph;
    morph.fills = {{solid(255, 0, 0), solid(0, 255, 0)}};
    morph.lines = std::move(lines);
    morph.startEdges = start;
    morph.endEdges = end;
    swfgen::Movie movie;
    movie.timeline.add(swfgen::tags::defineMorphShape(1, morph, false));
    movie.timeline.add(swfgen::tags::defineMorphShape(2, morph, false));
    movie.timeline.showFrame();
    return movie;
}

TEST_F(ShapeDrawerTest, MorphsInterpolateEveryCoordinateWithHalvesUp)
{
    // An upright edge at x = 1000 in the start shape and at `endX` in the end shape.
    struct Case {
        const char* name;
        int32_t endX;
        int32_t ratio;
        int32_t x;
    };
    const Case cases[] = {
        {"ratio 0 is the start shape", 31000, 0, 1000},
        {"65535 is the end shape", 31000, 65535, 31000},
        {"65535 falls short for a far end", 41000, 65535, 40999},
        {"halfway to a - 1 stays a", 999, 32768, 1000},
        {"halfway to a + 1 is a + 1", 1001, 32768, 1001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPlayer& movie = load(morphMovie({styles(std::nullopt, 1, std::nullopt, std::make_pair(1000, 0)),
                                               swfgen::StraightEdge{0, 1000}},
                                              {move(c.endX, 0), swfgen::StraightEdge{0, 1000}}));
        Drawing drawing;
        DrawOptions options;
        options.ratio = c.ratio;
        draw(movie, 1, &drawing, options);
        EXPECT_FALSE(drawing.failed);
        const std::vector<REdge> edges = drawing.list();
        ASSERT_FALSE(edges.empty());
        // The edge builder may halve a long edge: every piece stands at the same x.
        for (const REdge& e : edges) {
            if (c.x <= 32639) {
                EXPECT_EQ(e.x0, c.x);
                EXPECT_EQ(e.x2, c.x);
            }
            // A lone right-hand fill is carried in place 0.
            EXPECT_NE(e.colour0, nullptr);
            EXPECT_EQ(e.colour1, nullptr);
        }
    }
}

TEST_F(ShapeDrawerTest, MorphCurvesLinesAndWidths)
{
    swfgen::LineStyle none;
    none.width = 0;
    swfgen::LineStyle wide = none;
    wide.width = 80;
    {
        SCOPED_TRACE("a curve paired with a line stays a curve");
        ScriptPlayer& movie = load(morphMovie({styles(std::nullopt, 1, std::nullopt), swfgen::CurvedEdge{400, 100, -400, 100}},
                                              {move(0, 0), swfgen::StraightEdge{0, 200}}));
        Drawing drawing;
        DrawOptions options;
        options.ratio = 16384;
        draw(movie, 1, &drawing, options);
        const std::vector<REdge> edges = drawing.list();
        ASSERT_FALSE(edges.empty());
        EXPECT_EQ(edges[0].isLine, 0);
    }
    struct Case {
        const char* name;
        swfgen::LineStyle start;
        swfgen::LineStyle end;
        int32_t ratio;
        bool stroked;
    };
    const Case cases[] = {
        {"a width of 0 throughout draws no line", none, none, 32768, false},
        {"at ratio 0 of 0 to 80 no line", none, wide, 0, false},
        {"halfway a line", none, wide, 32768, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPlayer& movie = load(morphMovie({styles(std::nullopt, std::nullopt, 1), swfgen::StraightEdge{400, 400}},
                                              {move(0, 0), swfgen::StraightEdge{400, 400}}, {{c.start, c.end}}));
        Drawing drawing;
        DrawOptions options;
        options.ratio = c.ratio;
        draw(movie, 1, &drawing, options);
        EXPECT_FALSE(drawing.failed);
        EXPECT_EQ(drawing.edges != nullptr, c.stroked);
    }
}

TEST_F(ShapeDrawerTest, AMorphWithABadEndOffsetDrawsNothingAndOthersStillDraw)
{
    ScriptPlayer& movie = load(morphMovie({styles(1, 1, std::nullopt), swfgen::StraightEdge{0, 1000}},
                                          {move(0, 0), swfgen::StraightEdge{0, 1000}}));
    SCharacter* character = movie.findCharacter(1);
    ASSERT_NE(character, nullptr);
    struct Case {
        const char* name;
        uint32_t offset;
    };
    const Case cases[] = {{"past the data", 0x10000}, {"top bit set", 0x80000004u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> damaged(character->data, character->data + character->length);
        for (int i = 0; i < 4; ++i)
            damaged[size_t(i)] = uint8_t(c.offset >> (8 * i));
        Drawing broken;
        DrawOptions options;
        options.bytes = &damaged;
        int32_t marks = 0;
        options.badDataMarks = &marks;
        draw(movie, 1, &broken, options);
        EXPECT_EQ(broken.edges, nullptr);
        EXPECT_EQ(marks, 1);
        Drawing other;
        options = {};
        options.badDataMarks = &marks;
        draw(movie, 2, &other, options);
        EXPECT_NE(other.edges, nullptr);
        EXPECT_EQ(marks, 0);
        // Fill 0 and fill 1 naming the same style give one colour.
        for (const REdge& e : other.list())
            EXPECT_EQ(e.colour1, nullptr);
    }
}

TEST_F(ShapeDrawerTest, AGlyphOutlineStartsWithItsIndexWidthsAndFillsInTheGivenColour)
{
    swfgen::BitWriter out;
    swfgen::writeGlyphShape(out, square(styles(std::nullopt, 1, std::nullopt)));
    const std::vector<uint8_t> bytes = out.take();
    MATRIX identity;
    render::matrixIdentity(&identity, render::MatrixForm::kFixed);
    ScriptPlayer movie;
    IntakeHost host;
    movie.host = &host;
    ShapeParser parser(&movie, &m_target, bytes.data(), 0, int32_t(bytes.size()), bytes.size(), identity);
    // The text's colour stands in fill style 1.
    RColor text(nullptr, true);
    parser.fills[1].color = &text;
    parser.fillCount = 1;
    Drawing drawing;
    render::ShapeDrawTarget target;
    target.swfVersion = 10;
    target.allocator = &drawing.pool;
    target.edgeList = &drawing.edges;
    render::buildShapeEdges(&parser, target, false, true);
    EXPECT_FALSE(parser.failed());
    const std::vector<REdge> edges = drawing.list();
    ASSERT_EQ(edges.size(), 2u);
    for (const REdge& e : edges) {
        EXPECT_EQ(e.colour0, &text);
        EXPECT_EQ(e.kind, 1);
    }
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ShapeDrawerTest, EveryShapeOfTheGameLayoutBuildsCleanly)
{
    const std::vector<uint8_t> bytes = readFile(TARMO_GAME_LAYOUT_MOVIE);
    ASSERT_FALSE(bytes.empty());
    IntakeHost host;
    ScriptPlayer movie;
    movie.host = &host;
    movie.rootMovie = true;
    AppUrlStream(bytes).deliver(movie, 1 << 20);
    while (movie.doTag() == 0) {
    }
    int32_t shapes = 0;
    for (const SCharacter* head : movie.characters) {
        for (const SCharacter* c = head; c; c = c->next) {
            if (c->type != CharacterType::Shape && c->type != CharacterType::MorphShape)
                continue;
            for (int32_t ratio : {0, 30000, 65535}) {
                SCOPED_TRACE(testing::Message() << "character " << c->id << " ratio " << ratio);
                Drawing drawing;
                DrawOptions options;
                options.ratio = ratio;
                draw(movie, c->id, &drawing, options);
                EXPECT_FALSE(drawing.failed);
                for (const REdge* e = drawing.edges; e; e = e->next)
                    ASSERT_NE(e->colour0, nullptr);
                if (c->type == CharacterType::Shape)
                    break;
            }
            ++shapes;
        }
    }
    EXPECT_GT(shapes, 0);
}

} // namespace
} // namespace vello
