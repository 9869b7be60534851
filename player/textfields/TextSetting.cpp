// A field's text and its bound variable: the text from the variable or the record's
// initial text, the text written back to the variable, and the auto-size rule that fits
// the bounds to the text and its images.
#include "player/textfields/RichEdit.h"

#include "player/core/CString.h"
#include "player/core/SCharacter.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptThread.h"
#include "net/http/security/SecurityScopes.h"
#include "player/script2/ScriptLookup.h"
#include "player/textfields/TextFieldHost.h"
#include "player/textfields/TextStorage.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vello {

namespace {

// The bounds keep this much room around the text on every side.
constexpr int32_t kAutoSizeGutter = 40;
constexpr int32_t kFirstMarginWidthVersion = 8;
constexpr int32_t kFirstImageWidthVersion = 11;

// Variables are read and written as code of the field's movie would: inside an action
// context of its SWF version, SWF 4 and older with the old path syntax.
class VariableAccess {
public:
    VariableAccess(TextFieldHost& player, int32_t swfVersion)
        : m_player(player)
        , m_savedVersion(player.version().runningSwfVersion())
    {
        auto* const context = new (player.gc()) ActionContext(player);
        context->swfVersion = uint8_t(swfVersion);
        context->m_pathSyntax = swfVersion < kFirstNewPathVersion;
        player.pushActionContext(context);
        player.version().setCurrentSwfVersion(swfVersion);
    }
    ~VariableAccess()
    {
        m_player.version().setCurrentSwfVersion(m_savedVersion);
        m_player.popActionContext();
    }
    VariableAccess(const VariableAccess&) = delete;
    VariableAccess& operator=(const VariableAccess&) = delete;

private:
    static constexpr int32_t kFirstNewPathVersion = 5;
    TextFieldHost& m_player;
    int m_savedVersion;
};

struct CStringDelete {
    void operator()(char* text) const { freeCString(text); }
};
using OwnedText = std::unique_ptr<char, CStringDelete>;

} // namespace

void RichEdit::updateFromVariable()
{
    SObject* const node = m_displayNode.value();
    if (m_inUpdateFromVariable || !m_player || !node)
        return;
    m_inUpdateFromVariable = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard{m_inUpdateFromVariable};
    DisplayMovie* const movie = node->character ? node->character->movie : nullptr;
    const StrictModeManager strictMode(*m_player, movie ? movie->securityContext : nullptr);

    const bool hasPath = m_variablePath && *m_variablePath;
    // Without a path the initial text stands; with one, only the first read after
    // binding counts, and the initial text only when the variable had no value then.
    // The reads and the write run with the rules of the field's movie.
    bool useInitialText = !hasPath;
    ScriptThread* timeline = nullptr;
    if (hasPath) {
        const bool firstRead = m_variableUnread;
        m_variableUnread = false;
        SObject* const clip = variableClip();
        timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
        OwnedText value;
        if (timeline && m_variableName) {
            const VariableAccess access(*m_player, getSwfVersion());
            value.reset(m_player->scriptLookup().getVariableStringByName(timeline, m_variableName.get()));
        }
        if (value && firstRead)
            setHtmlText(value.get(), true);
        useInitialText = !value && firstRead;
    }
    if (!useInitialText || !m_initialText)
        return;
    setHtmlText(m_initialText.get(), true);
    if (hasPath) {
        // The variable takes the text the field shows, so the two agree from the start.
        if (timeline && m_variableName) {
            const VariableAccess access(*m_player, getSwfVersion());
            m_player->scriptPaths().setVariableString(timeline, m_variableName.get(), m_initialText.get());
        }
    } else {
        // Later calls (auto-size asks the bounds every frame) must not put the record's
        // text over text set since, named field or not: the initial text is used once.
        m_initialText.reset();
    }
}

void RichEdit::pushTextToVariable()
{
    SObject* const node = m_displayNode.value();
    if (!m_player || !m_variablePath || !*m_variablePath || !m_variableName)
        return;
    DisplayMovie* const movie = node && node->character ? node->character->movie : fieldMovie();
    const StrictModeManager strictMode(*m_player, movie ? movie->securityContext : nullptr);
    SObject* const clip = variableClip();
    auto* const timeline = clip ? static_cast<ScriptThread*>(clip->timeline.value()) : nullptr;
    if (!timeline)
        return;
    const OwnedText text(getHtmlText());
    const VariableAccess access(*m_player, getSwfVersion());
    m_player->scriptPaths().setVariableString(timeline, m_variableName.get(), text ? text.get() : "");
}

bool RichEdit::lacksRecordData() const
{
    const SObject* const node = m_displayNode.value();
    const SCharacter* const character = node ? node->character : nullptr;
    return !character || !character->data || !character->hasData();
}

void RichEdit::refresh()
{
    releaseCachedSurfaces();
    invalidateMetrics();
}

render::SRECT RichEdit::applyAutoSize()
{
    if (m_autoSize == 0)
        return m_bounds;
    updateDeviceMatrix();
    updateFromVariable();
    if (m_autoSizeDone)
        return m_bounds;

    int64_t w = getTextWidth();
    if (getSwfVersion() >= kFirstMarginWidthVersion && m_lineCount > 0) {
        int64_t widest = 0;
        for (int32_t i = 0; i < m_lineCount; ++i) {
            LineGeometry geometry;
            layoutLineSegments(i, &geometry);
            widest = std::max<int64_t>(widest, int64_t(geometry.rightMargin)
                                                   + std::max<int64_t>(0, int64_t(geometry.leftMargin) + geometry.indentSum));
        }
        w += widest;
    }
    const int64_t h = getTextHeight();
    if (!isLockedForEdit()) {
        m_defaultFormat.resolve(m_device, getSwfVersion());
        w += m_defaultFormat.m_tabUnit / 2;
    }

    render::SRECT box{0, int32_t(std::clamp<int64_t>(w, 0, INT32_MAX / 2)), 0,
                      int32_t(std::clamp<int64_t>(h, 0, INT32_MAX / 2))};
    if (!(m_editFlags & kUseOutlines)) {
        render::SRECT twips;
        render::matrixTransformRect(m_toTwips, box, &twips);
        box = twips;
    }
    const int32_t width = box.xmax - box.xmin + 2 * kAutoSizeGutter;
    const int32_t height = box.ymax - box.ymin + 2 * kAutoSizeGutter;

    bool changed = false;
    if (!(m_editFlags & kWordWrap)) {
        render::SRECT b = m_bounds;
        if (m_autoSize == 1) {
            b.xmax = b.xmin + width;
        } else if (m_autoSize == 2) {
            const int32_t centre = int32_t((int64_t(b.xmin) + b.xmax) / 2);
            const int32_t half = width / 2;
            b.xmin = centre - half;
            b.xmax = centre + half;
        } else if (m_autoSize == 3) {
            b.xmin = b.xmax - width;
        }
        changed = b.xmin != m_bounds.xmin || b.xmax != m_bounds.xmax;
        m_bounds.xmin = b.xmin;
        m_bounds.xmax = b.xmax;
    }
    // The bounds hold every image with its space around it, measured from their corner.
    int64_t bottom = int64_t(m_bounds.ymin) + height;
    const int32_t unit = toDevice(2000, true);
    const double scale = unit != 0 ? 100.0 / unit : 1.0;
    const bool widenForImages = getSwfVersion() >= kFirstImageWidthVersion && !(m_editFlags & kWordWrap);
    for (const ImageTag* image = m_imageTags.value(); image; image = image->next.value()) {
        const double extent = (image->height + image->top * scale + 2.0 * image->vspace) * 20;
        bottom = std::max<int64_t>(bottom, m_bounds.ymin + int64_t(std::clamp(extent, 0.0, double(INT32_MAX / 2))));
        if (!widenForImages)
            continue;
        const int32_t width = int32_t(std::clamp<int64_t>((2 * int64_t(image->hspace) + image->width) * 20, 0, INT32_MAX / 2));
        if (m_autoSize == 3 && m_bounds.xmax - m_bounds.xmin < width) {
            m_bounds.xmin = m_bounds.xmax - width;
            changed = true;
        } else if (m_autoSize != 3 && m_bounds.xmax - m_bounds.xmin < width) {
            m_bounds.xmax = m_bounds.xmin + width;
            changed = true;
        }
    }
    bottom = std::clamp<int64_t>(bottom, INT32_MIN / 2, INT32_MAX / 2);
    if (m_bounds.ymax != bottom) {
        m_bounds.ymax = int32_t(bottom);
        m_boundsChanged = true;
    } else if (changed) {
        m_boundsChanged = true;
    }
    m_scrollH = 0;
    m_scrollV = 0;
    m_autoSizeDone = true;
    return m_bounds;
}

} // namespace vello
