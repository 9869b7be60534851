// The transform and appearance natives of DisplayObject: the transform is a Transform
// over the object, whose copy takes the node's matrix and colour transform; the scroll
// rectangle, opaque background and bitmap caching live in the node's cache surface
// settings, the scale-9 grid, blend mode and mask in its attribute record, the cache
// matrix in its own block. Each change marks the node changed and under script control.
#include "api/display/DisplayObject.h"

#include "api/display/FilterObjects.h"
#include "api/display/GeometryObject.h"
#include "api/display/ShaderDataObject.h"
#include "api/display/ShaderObject.h"
#include "api/display/TransformObject.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/display/Surface.h"
#include "player/display/Viewport3D.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "render/software/Blend.h"
#include "render/software/SSMIR.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"

#include <cmath>
#include <memory>
#include <cstdlib>

namespace ovrik {

namespace {

using vello::coreplayer::Surface;

constexpr int32_t kTwipsPerPixel = 20;
// The edges of the empty grid.
constexpr int32_t kNoGrid = 0x7FFFFFF;

// A pixel value rounded with the current rounding mode (halves to even by default);
// values a 32-bit integer cannot hold become 0.
int32_t roundedPixels(double value)
{
    return std::fabs(value) < 2147483647.0 ? int32_t(std::lrint(value)) : 0;
}

// The mode names by number: the older engine's names of 1 to 15, and "opaque" for 0,
// which scripts may set but never read back.
const char* blendModeNameOf(int32_t mode)
{
    return mode == 0 ? "opaque" : vello::SObject::blendModeName(mode);
}

// Marks the node changed and under script control, and its surface to be drawn again.
void markAppearanceChanged(vello::SObject* node, Surface* surface)
{
    node->setModified(vello::kNodeChanged);
    if (surface)
        surface->invalidateWhole();
    node->flags |= vello::kNodeScriptTransform;
}

} // namespace

Surface* DisplayObject::ensureSurface()
{
    vello::SObject* own = node();
    vello::CorePlayer* player = playerOfNode();
    return own && player ? vello::DisplayList::ensureCacheSurface(player, own) : nullptr;
}

ScriptObject* DisplayObject::get_scrollRect()
{
    vello::SObject* own = node();
    const Surface* surface = own ? own->attr().cacheSurface.get() : nullptr;
    if (!surface || !(surface->settings.flags & Surface::kScrollRect))
        return nullptr;
    const vello::coreplayer::SurfaceSettings& settings = surface->settings;
    return dynamic_cast<PlayerToplevel*>(toplevel())
        ->createRectangle(settings.scrollX / kTwipsPerPixel, settings.scrollY / kTwipsPerPixel,
                          settings.scrollWidth / kTwipsPerPixel, settings.scrollHeight / kTwipsPerPixel);
}

void DisplayObject::set_scrollRect(ScriptObject* rectangle)
{
    vello::SObject* own = node();
    if (!own)
        return;
    Surface* surface = own->attr().cacheSurface.get();
    if (auto* given = dynamic_cast<RectangleObject*>(rectangle)) {
        const playerglobal::slots::Rectangle_instance& r = given->m_slots;
        const int32_t left = roundedPixels(r.x);
        const int32_t top = roundedPixels(r.y);
        const int32_t right = roundedPixels(r.x + r.width);
        const int32_t bottom = roundedPixels(r.y + r.height);
        surface = ensureSurface();
        surface->settings.flags |= Surface::kScrollRect;
        playerOfNode()->render().m_hasCachedSurfaces = true;
        surface->settings.scrollX = left * kTwipsPerPixel;
        surface->settings.scrollY = top * kTwipsPerPixel;
        surface->settings.scrollWidth = (right - left) * kTwipsPerPixel;
        surface->settings.scrollHeight = (bottom - top) * kTwipsPerPixel;
    } else if (surface) {
        surface->settings.flags &= ~Surface::kScrollRect;
    }
    markAppearanceChanged(own, surface);
}

ScriptObject* DisplayObject::get_scale9Grid()
{
    vello::SObject* own = node();
    if (!own)
        return nullptr;
    const render::SRECT& grid = own->attr().scale9Grid;
    if (render::rectIsEmpty(grid) || grid.xmin == kNoGrid)
        return nullptr;
    return dynamic_cast<PlayerToplevel*>(toplevel())
        ->createRectangle(grid.xmin / kTwipsPerPixel, grid.ymin / kTwipsPerPixel,
                          (grid.xmax - grid.xmin) / kTwipsPerPixel, (grid.ymax - grid.ymin) / kTwipsPerPixel);
}

void DisplayObject::set_scale9Grid(ScriptObject* rectangle)
{
    vello::SObject* own = node();
    if (!own)
        return;
    auto* given = dynamic_cast<RectangleObject*>(rectangle);
    if (!given) {
        own->setScale9Grid({kNoGrid, kNoGrid, kNoGrid, kNoGrid});
        own->setModified(vello::kNodeChanged);
        return;
    }
    const playerglobal::slots::Rectangle_instance& r = given->m_slots;
    render::SRECT grid;
    grid.xmin = roundedPixels(r.x * kTwipsPerPixel);
    grid.xmax = roundedPixels((r.x + r.width) * kTwipsPerPixel);
    grid.ymin = roundedPixels(r.y * kTwipsPerPixel);
    grid.ymax = roundedPixels((r.y + r.height) * kTwipsPerPixel);
    own->setScale9Grid(grid);
    own->setModified(vello::kNodeChanged);
    // The grid stays stored even when it cannot lay the object out: the error tells the
    // script, and a later change of the content may make it fit.
    if (!scale9GridFits(own, grid))
        playerCore()->throwPlayerError(toplevel()->argumentErrorClass(), errors::kInvalidParameter);
}

bool DisplayObject::scale9GridFits(vello::SObject* own, const render::SRECT& grid)
{
    if (grid.xmax - grid.xmin < 1 || grid.ymax - grid.ymin < 1)
        return false;
    if (!render::matrixIsPositiveScale(own->matrix))
        return false;
    // The content in the node's own space.
    const render::MATRIX kept = own->matrix;
    render::matrixIdentity(&own->matrix, render::MatrixForm(kept.flags & render::MATRIX::kFloatForm));
    render::SRECT content;
    own->computeBounds(&content, false, true);
    own->matrix = kept;
    return !render::rectIsEmpty(content) && grid.xmin > content.xmin && grid.xmax < content.xmax
           && grid.ymin > content.ymin && grid.ymax < content.ymax;
}

Atom DisplayObject::get_opaqueBackground()
{
    vello::SObject* own = node();
    const Surface* surface = own ? own->attr().cacheSurface.get() : nullptr;
    if (!surface || !(surface->settings.flags & Surface::kOpaqueBackground))
        return nullObjectAtom;
    const vello::coreplayer::SurfaceSettings& settings = surface->settings;
    return makeIntAtom(int32_t(settings.backgroundRed) << 16 | int32_t(settings.backgroundGreen) << 8
                       | int32_t(settings.backgroundBlue));
}

void DisplayObject::set_opaqueBackground(Atom value)
{
    vello::SObject* own = node();
    if (!own)
        return;
    Surface* surface = own->attr().cacheSurface.get();
    if (isNullOrUndefined(value)) {
        if (surface)
            surface->settings.flags &= ~Surface::kOpaqueBackground;
    } else {
        const uint32_t rgb = uint32_t(AvmCore::toInt32(value));
        surface = ensureSurface();
        surface->settings.flags |= Surface::kOpaqueBackground;
        playerOfNode()->render().m_hasCachedSurfaces = true;
        surface->settings.backgroundBlue = uint8_t(rgb);
        surface->settings.backgroundGreen = uint8_t(rgb >> 8);
        surface->settings.backgroundRed = uint8_t(rgb >> 16);
    }
    markAppearanceChanged(own, surface);
}

bool DisplayObject::get_cacheAsBitmap()
{
    vello::SObject* own = node();
    const Surface* surface = own ? own->attr().cacheSurface.get() : nullptr;
    return surface && (surface->settings.flags & (Surface::kCacheAsBitmap | Surface::kFiltersPresent)) != 0;
}

void DisplayObject::set_cacheAsBitmap(bool value)
{
    vello::SObject* own = node();
    if (!own)
        return;
    Surface* surface = own->attr().cacheSurface.get();
    const bool before = surface && (surface->settings.flags & Surface::kCacheAsBitmap);
    if (value) {
        surface = ensureSurface();
        surface->settings.flags |= Surface::kCacheAsBitmap;
        playerOfNode()->render().m_hasCachedSurfaces = true;
    } else if (surface) {
        surface->settings.flags &= ~Surface::kCacheAsBitmap;
    }
    if (value != before) {
        own->setModified(vello::kNodeChanged);
        if (surface)
            surface->invalidateWhole();
    }
}

ScriptObject* DisplayObject::get_transform()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this->toplevel());
    return toplevel->constructObject(toplevel->getPlayerClass(playerglobal::cid::Transform), "o", this);
}

void DisplayObject::set_transform(TransformObject* value)
{
    PlayerToplevel::of(toplevel())->checkNull(value, "transform");
    vello::SObject* own = node();
    const vello::SObject* source = value->node();
    if (!own || !source)
        return;
    own->setMatrix(source->matrix);
    if (source->has3DMatrix()) {
        // A source placed in 3-D gives its placement; a Matrix3D bound here follows.
        const render::Matrix4x4 placement = source->attr().cacheSurface->transform3D->m_matrix;
        vello::coreplayer::Surface3D* const record = depthRecord(true);
        record->m_matrix = placement;
        record->m_decompositionValid = false;
        depthRecordChanged();
    } else if (const vello::Viewport3D* projection = source->ownViewport()) {
        auto* const copy = new vello::Viewport3D();
        copy->initCopy(*projection);
        own->setViewport(copy);
    }
    own->setColorTransform(source->attr().colorTransform);
    own->setModified(vello::kNodeChanged);
    own->flags |= vello::kNodeScriptTransform;
}

ScriptObject* DisplayObject::get_cacheAsBitmapMatrix()
{
    vello::SObject* own = node();
    const render::MATRIX* stored = own ? own->cacheMatrix() : nullptr;
    return stored ? dynamic_cast<PlayerToplevel*>(toplevel())->createMatrix(*stored) : nullptr;
}

void DisplayObject::set_cacheAsBitmapMatrix(ScriptObject* matrix)
{
    vello::SObject* own = node();
    vello::CorePlayer* player = playerOfNode();
    if (!own || !player)
        return;
    auto* given = dynamic_cast<MatrixObject*>(matrix);
    if (!given) {
        own->setCacheAsBitmapMatrix(nullptr);
        return;
    }
    const render::MATRIX value = matrixFromMatrixObject(given, render::matrixFormFor(player->useSwf8Features()));
    own->setCacheAsBitmapMatrix(&value);
}

String* DisplayObject::get_blendMode()
{
    vello::SObject* own = node();
    const int32_t mode = own ? own->attr().blendMode : 0;
    if (!own || mode == 0 || mode >= vello::SObject::kBlendModeCount)
        return nullptr;
    return core()->internConstantString(blendModeNameOf(mode));
}

void DisplayObject::set_blendMode(String* name)
{
    if (!name)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "blendMode");
    vello::SObject* own = node();
    if (!own)
        return;
    String* wanted = core()->internString(name);
    int32_t mode = -1;
    for (int32_t i = 0; i < vello::SObject::kBlendModeCount && mode < 0; ++i) {
        if (core()->internConstantString(blendModeNameOf(i)) == wanted)
            mode = i;
    }
    if (mode < 0)
        playerCore()->throwPlayerError(toplevel()->argumentErrorClass(), errors::kInvalidEnumValue,
                                       core()->internConstantString("blendMode"));
    if (mode != own->attr().blendMode) {
        own->setBlendMode(uint8_t(mode));
        own->setModified(vello::kNodeChanged);
    }
    own->flags |= vello::kNodeScriptTransform;
}

namespace {

// A node's blend interpreters: one instance per paint thread over the blend program,
// its three image inputs empty until the blend gives them pixels.
class BlendShaderInterpreters final : public vello::DisplayAttachment {
public:
    explicit BlendShaderInterpreters(render::shaders::SSMIR* first)
        : m_first(first)
    {
    }
    ~BlendShaderInterpreters() override { render::shaders::destroyShaderInterpreters(m_first); }
    render::shaders::SSMIR* first() const { return m_first; }

private:
    render::shaders::SSMIR* m_first;
};

std::unique_ptr<BlendShaderInterpreters> makeBlendInterpreters(const ShaderProgram& program)
{
    using render::shaders::ShaderImageDescriptor;
    render::shaders::ShaderImages images = {};
    for (size_t i = 0; i < 3; ++i) {
        images[i].width = 0x100;
        images[i].height = 1;
        images[i].format = ShaderImageDescriptor::packFormat(render::shaders::ShaderPixelFormat::Bgra8, 4, 0);
        images[i].data = nullptr;
    }
    render::shaders::SSMIR* const first = render::shaders::createShaderInterpreters(program.code, &images, true);
    if (!first)
        return nullptr;
    // Pixel centres: half a pixel back.
    first->setCoordinates(1, 0, 0, 1, -0.5f, -0.5f, 0, 0);
    return std::make_unique<BlendShaderInterpreters>(first);
}

} // namespace

void DisplayObject::set_blendShader(ScriptObject* shader)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(shader, "blendShader");
    auto* const given = dynamic_cast<ShaderObject*>(shader);
    ShaderDataObject* const data = given ? given->get_data() : nullptr;
    toplevel->checkNull(data, "data");
    vello::SObject* const own = node();
    if (!own)
        return;
    Gelmo::GC::writeBarrierRC(gc(), this, &m_blendShader, shader);
    if (own->attr().blendShader)
        own->setBlendShader(nullptr);
    std::shared_ptr<const ShaderProgram> program = data->getProgram(ShaderProgramKind::BlendShader,
                                                                    given->fastPrecision());
    if (program != m_blendProgram)
        m_blendProgram = std::move(program);
    if (!m_blendProgram)
        return;
    std::unique_ptr<BlendShaderInterpreters> interpreters = makeBlendInterpreters(*m_blendProgram);
    if (!interpreters)
        return;
    own->setBlendShader(interpreters.release());
    set_blendMode(core()->internConstantString(blendModeNameOf(render::kBlendShader)));
}

void DisplayObject::clearBlendShader()
{
    Gelmo::GC::clearRC(&m_blendShader);
    m_blendProgram.reset();
    if (vello::SObject* own = node(); own && own->attr().blendShader)
        own->setBlendShader(nullptr);
}

ScriptObject* DisplayObject::get_mask()
{
    vello::SObject* own = node();
    return own ? objectOfNode(own->attr().mask.value()) : nullptr;
}

void DisplayObject::set_mask(DisplayObject* mask)
{
    if (vello::SObject* own = node())
        own->setMask(mask ? mask->node() : nullptr);
}

ArrayObject* DisplayObject::get_filters()
{
    ArrayObject* result = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    vello::SObject* own = node();
    const Surface* surface = own ? own->attr().cacheSurface.get() : nullptr;
    if (!surface)
        return result;
    uint32_t index = 0;
    for (const vello::SurfaceFilter* filter = surface->filters.head; filter; filter = filter->m_next) {
        if (ScriptObject* made = filter->createScriptObject(toplevel()))
            result->setUintProperty(index++, made->atom());
    }
    return result;
}

namespace {

// Ends a change of the filter list, also when an element was refused part way: the
// present flag follows the list, the filters run again over the whole cache.
class FilterListChange {
public:
    FilterListChange(vello::SObject* node, Surface* surface)
        : m_node(node)
        , m_surface(surface)
    {
    }
    FilterListChange(const FilterListChange&) = delete;
    FilterListChange& operator=(const FilterListChange&) = delete;
    ~FilterListChange()
    {
        if (m_surface) {
            if (m_surface->filters.isEmpty())
                m_surface->settings.flags &= ~Surface::kFiltersPresent;
            else
                m_surface->settings.flags |= Surface::kFiltersPresent;
            m_surface->stateFlags |= Surface::kStateFiltersChanged;
            m_surface->invalidateWhole();
        }
        m_node->setModified(vello::kNodeChanged);
    }

private:
    vello::SObject* m_node;
    Surface* m_surface;
};

} // namespace

void DisplayObject::set_filters(ArrayObject* value)
{
    vello::SObject* own = node();
    if (!own)
        return;
    const uint32_t length = value ? value->getLength() : 0;
    Surface* surface = own->attr().cacheSurface.get();
    if (length > 0)
        surface = ensureSurface();
    vello::CorePlayer* player = playerOfNode();
    if (surface && player)
        player->render().m_hasCachedSurfaces = true;
    const FilterListChange change(own, surface);
    if (!surface)
        return;
    surface->filters.clear();
    for (uint32_t i = 0; i < length; ++i) {
        const Atom element = value->getUintProperty(i);
        auto* filter = isObject(element) ? dynamic_cast<BitmapFilterObject*>(atomPtr<ScriptObject>(element)) : nullptr;
        if (!filter)
            toplevel()->throwArgumentError(errors::kParameterWrongType, core()->internConstantString("0"),
                                           core()->internConstantString("Filter"));
        filter->prepareForUse();
        surface->filters.append(filter->surfaceFilter()->clone());
    }
}

} // namespace ovrik
