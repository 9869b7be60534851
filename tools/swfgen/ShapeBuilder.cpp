#include "tools/swfgen/ShapeBuilder.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>
#include <sstream>

namespace swfgen {

namespace {

struct PathBuilder {
    std::vector<ShapeRecord> records;
    int32_t x = 0;
    int32_t y = 0;
    std::vector<std::pair<double, double>> anchors; // for the winding of the whole path

    void move(double px, double py)
    {
        StyleChange change;
        x = twips(px);
        y = twips(py);
        change.moveTo = {{x, y}};
        records.push_back(change);
        anchors.emplace_back(px, py);
    }
    void line(double px, double py)
    {
        const int32_t nx = twips(px), ny = twips(py);
        if (nx != x || ny != y)
            records.push_back(StraightEdge{nx - x, ny - y});
        x = nx;
        y = ny;
        anchors.emplace_back(px, py);
    }
    void curve(double cx, double cy, double px, double py)
    {
        const int32_t tx = twips(cx), ty = twips(cy), nx = twips(px), ny = twips(py);
        if ((tx == x && ty == y) || (tx == nx && ty == ny))
            return line(px, py);
        records.push_back(CurvedEdge{tx - x, ty - y, nx - tx, ny - ty});
        x = nx;
        y = ny;
        anchors.emplace_back(px, py);
    }
    // Positive when the path turns clockwise on the screen (y grows downwards).
    double winding() const
    {
        double sum = 0;
        for (size_t i = 0; i < anchors.size(); ++i) {
            const auto& [x0, y0] = anchors[i];
            const auto& [x1, y1] = anchors[(i + 1) % anchors.size()];
            sum += x0 * y1 - x1 * y0;
        }
        return sum;
    }
};

} // namespace

class ShapeBuilder::Impl {
public:
    explicit Impl(CharacterLookup characterId)
        : m_characterId(std::move(characterId))
    {
    }

    void add(const Statement& s)
    {
        if (s.keyword == "fill")
            addFill(s);
        else if (s.keyword == "line")
            addLine(s);
        else if (s.keyword == "rect")
            addRect(s);
        else if (s.keyword == "ellipse")
            addEllipse(s);
        else if (s.keyword == "poly")
            addPoly(s);
        else if (s.keyword == "path")
            addPath(s);
        else
            s.fail("is not a shape statement");
    }

    const Shape& shape() const { return m_shape; }

private:
    void addFill(const Statement& s)
    {
        const std::string& kind = s.arg(0, "a fill kind");
        if (kind == "solid") {
            m_shape.fills.push_back(SolidFill{parseColor(s, s.arg(1, "a colour"))});
        } else if (kind == "linear" || kind == "radial" || kind == "focal") {
            GradientFill g;
            g.kind = kind == "linear" ? GradientKind::Linear : kind == "radial" ? GradientKind::Radial : GradientKind::FocalRadial;
            const size_t stops = s.args.size() - 1;
            if (stops < 1 || stops > 15)
                s.fail("a gradient has 1 to 15 colours");
            for (size_t i = 0; i < stops; ++i)
                g.stops.push_back({static_cast<uint8_t>(stops == 1 ? 0 : std::lround(255.0 * i / (stops - 1))),
                                   parseColor(s, s.args[i + 1])});
            const std::string spread = s.text("spread", "pad");
            g.spreadMode = spread == "pad" ? 0 : spread == "reflect" ? 1 : spread == "repeat" ? 2 : 3;
            if (g.spreadMode == 3)
                s.fail("spread is pad, reflect or repeat");
            g.interpolationMode = s.flag("linearrgb") ? 1 : 0;
            g.focalPoint = static_cast<int16_t>(std::lround(s.number("focus", 0.0) * 256));
            // The gradient square spans -16384..16384 twips; map it onto the box.
            const double bx = s.number("bx", 0), by = s.number("by", 0);
            const double bw = s.number("bw", 100), bh = s.number("bh", 100);
            const double angle = s.number("angle", 0) * std::numbers::pi / 180.0;
            const double sx = bw * 20 / 32768.0, sy = bh * 20 / 32768.0;
            g.matrix.scaleX = fixed16(sx * std::cos(angle));
            g.matrix.scaleY = fixed16(sy * std::cos(angle));
            g.matrix.rotateSkew0 = fixed16(sx * std::sin(angle));
            g.matrix.rotateSkew1 = fixed16(-sy * std::sin(angle));
            g.matrix.translateX = twips(bx + bw / 2);
            g.matrix.translateY = twips(by + bh / 2);
            m_shape.fills.push_back(g);
        } else if (kind == "bitmap") {
            BitmapFill b;
            b.bitmapId = m_characterId(s, s.arg(1, "a bitmap"));
            const bool repeat = s.flag("repeat");
            const bool smooth = s.flag("smooth");
            b.kind = repeat ? (smooth ? BitmapFillKind::RepeatingSmoothed : BitmapFillKind::Repeating)
                            : (smooth ? BitmapFillKind::ClippedSmoothed : BitmapFillKind::Clipped);
            const double scale = s.number("scale", 1.0);
            b.matrix.scaleX = fixed16(20.0 * scale);
            b.matrix.scaleY = fixed16(20.0 * scale);
            b.matrix.translateX = twips(s.number("x", 0));
            b.matrix.translateY = twips(s.number("y", 0));
            m_shape.fills.push_back(b);
        } else {
            s.fail("fills are solid, linear, radial, focal or bitmap");
        }
    }

    void addLine(const Statement& s)
    {
        LineStyle line;
        line.width = static_cast<uint16_t>(std::clamp<long>(std::lround(s.number("width", 1.0) * 20), 0, 0xFFFF));
        line.color = colorOption(s, "color", "#000000");
        const std::string join = s.text("join", "round");
        line.join = join == "miter" ? JoinStyle::Miter : join == "bevel" ? JoinStyle::Bevel : JoinStyle::Round;
        const std::string cap = s.text("cap", "round");
        line.startCap = line.endCap = cap == "none" ? CapStyle::None : cap == "square" ? CapStyle::Square : CapStyle::Round;
        line.miterLimit = static_cast<uint16_t>(std::lround(s.number("miter", 3.0) * 256));
        m_shape.lines.push_back(line);
    }

    // Every primitive names its styles afresh, so one primitive's styles never leak into
    // the next. The fill goes on the side that is inside for the path's winding.
    void append(const Statement& s, PathBuilder& path)
    {
        if (path.records.empty())
            return;
        const long fill = s.integer("fill", m_shape.fills.empty() ? 0 : 1, 0, static_cast<long>(m_shape.fills.size()));
        const long line = s.integer("line", m_shape.lines.empty() ? 0 : 1, 0, static_cast<long>(m_shape.lines.size()));
        auto& first = std::get<StyleChange>(path.records.front());
        const bool clockwise = path.winding() >= 0;
        if (!m_shape.fills.empty()) {
            first.fill0 = clockwise ? 0 : static_cast<uint32_t>(fill);
            first.fill1 = clockwise ? static_cast<uint32_t>(fill) : 0;
        }
        if (!m_shape.lines.empty())
            first.line = static_cast<uint32_t>(line);
        m_shape.records.insert(m_shape.records.end(), path.records.begin(), path.records.end());
    }

    void addRect(const Statement& s)
    {
        const double x = s.toNumber(s.arg(0, "x")), y = s.toNumber(s.arg(1, "y"));
        const double w = s.toNumber(s.arg(2, "a width")), h = s.toNumber(s.arg(3, "a height"));
        PathBuilder path;
        path.move(x, y);
        path.line(x + w, y);
        path.line(x + w, y + h);
        path.line(x, y + h);
        path.line(x, y);
        append(s, path);
    }

    void addEllipse(const Statement& s)
    {
        const double cx = s.toNumber(s.arg(0, "a centre x")), cy = s.toNumber(s.arg(1, "a centre y"));
        const double rx = s.toNumber(s.arg(2, "a radius")), ry = s.args.size() > 3 ? s.toNumber(s.args[3]) : rx;
        // Eight quadratic arcs; each control point lies on the bisecting ray, far enough
        // out that the arc touches the ellipse at its middle.
        constexpr int kArcs = 8;
        const double step = 2 * std::numbers::pi / kArcs;
        const double reach = 1.0 / std::cos(step / 2);
        PathBuilder path;
        path.move(cx + rx, cy);
        for (int i = 1; i <= kArcs; ++i) {
            const double mid = (i - 0.5) * step, end = i * step;
            path.curve(cx + rx * reach * std::cos(mid), cy + ry * reach * std::sin(mid), cx + rx * std::cos(end),
                       cy + ry * std::sin(end));
        }
        append(s, path);
    }

    void addPoly(const Statement& s)
    {
        if (s.args.size() < 6 || s.args.size() % 2 != 0)
            s.fail("a polygon has at least three x y pairs");
        PathBuilder path;
        path.move(s.toNumber(s.args[0]), s.toNumber(s.args[1]));
        for (size_t i = 2; i < s.args.size(); i += 2)
            path.line(s.toNumber(s.args[i]), s.toNumber(s.args[i + 1]));
        path.line(s.toNumber(s.args[0]), s.toNumber(s.args[1]));
        append(s, path);
    }

    // M x y, L x y, Q cx cy x y, Z: absolute pixel coordinates.
    void addPath(const Statement& s)
    {
        std::istringstream in(s.arg(0, "a path"));
        std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
        PathBuilder path;
        double startX = 0, startY = 0;
        auto number = [&](size_t& i) {
            if (i >= words.size())
                s.fail("the path ends early");
            return s.toNumber(words[i++]);
        };
        for (size_t i = 0; i < words.size();) {
            const std::string op = words[i++];
            if (op == "M") {
                startX = number(i);
                startY = number(i);
                path.move(startX, startY);
            } else if (op == "L") {
                const double x = number(i), y = number(i);
                path.line(x, y);
            } else if (op == "Q") {
                const double cx = number(i), cy = number(i), x = number(i), y = number(i);
                path.curve(cx, cy, x, y);
            } else if (op == "Z") {
                path.line(startX, startY);
            } else {
                s.fail("path commands are M, L, Q and Z");
            }
            if (path.records.empty())
                s.fail("a path starts with M");
        }
        append(s, path);
    }

    CharacterLookup m_characterId;
    Shape m_shape;
};

ShapeBuilder::ShapeBuilder(CharacterLookup characterId) : m_impl(std::make_unique<Impl>(std::move(characterId))) {}

ShapeBuilder::~ShapeBuilder() = default;

void ShapeBuilder::add(const Statement& statement)
{
    m_impl->add(statement);
}

const Shape& ShapeBuilder::shape() const
{
    return m_impl->shape();
}

} // namespace swfgen
