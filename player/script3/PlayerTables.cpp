#include "player/script3/PlayerTables.h"

#include "platform/Assert.h"

#include <array>
#include <iterator>

namespace ovrik {
namespace {

// One block of NUL-terminated Latin-1 names, ended by an empty one.
constexpr char kPlayerStringBlock[] =
    "activate\0" "activity\0" "added\0" "addedToStage\0" "cancel\0" "change\0" "click\0" "rightClick\0"
    "middleClick\0" "close\0" "closing\0" "complete\0" "connect\0" "data\0" "deactivate\0" "doubleClick\0"
    "enterFrame\0" "exitFrame\0" "error\0" "focusIn\0" "focusOut\0" "frameConstructed\0" "id3\0"
    "imeComposition\0" "imeStartComposition\0" "init\0" "ioError\0" "uncaughtError\0" "keyDown\0"
    "keyFocusChange\0" "keyUp\0" "link\0" "menuItemSelect\0" "menuSelect\0" "mouseDown\0"
    "mouseFocusChange\0" "mouseLeave\0" "mouseMove\0" "mouseOut\0" "mouseOver\0" "mouseUp\0"
    "rightMouseDown\0" "rightMouseUp\0" "middleMouseDown\0" "middleMouseUp\0" "mouseWheel\0" "contextMenu\0"
    "displaying\0" "preparing\0" "netStatus\0" "sync\0" "code\0" "level\0" "description\0" "stream\0"
    "details\0" "move\0" "moving\0" "resizing\0" "displayStateChange\0" "displayStateChanging\0" "standard\0"
    "alternate\0" "utility\0" "minimized\0" "maximized\0" "lightweight\0" "modal\0" "progress\0"
    "orientationChanging\0" "orientationChange\0" "default\0" "upsideDown\0" "rotatedLeft\0" "rotatedRight\0"
    "unknown\0" "portrait\0" "landscape\0" "outputProgress\0" "standardInputProgress\0"
    "standardInputClose\0" "standardInputIoError\0" "standardOutputData\0" "standardErrorData\0" "removed\0"
    "removedFromStage\0" "render\0" "resize\0" "rollOut\0" "rollOver\0" "scroll\0" "securityError\0"
    "select\0" "socketData\0" "soundComplete\0" "status\0" "tabChildrenChange\0" "tabEnabledChange\0"
    "tabIndexChange\0" "textInput\0" "timer\0" "touchBegin\0" "touchEnd\0" "touchMove\0" "touchOver\0"
    "touchOut\0" "touchRollOver\0" "touchRollOut\0" "touchTap\0" "gestureZoom\0" "gesturePan\0"
    "gestureRotate\0" "gestureTwoFingerTap\0" "gesturePressAndTap\0" "gestureSwipe\0" "unload\0"
    "fullScreen\0" "uploadCompleteData\0" "isRelatedObjectInaccessible\0" "isMouseTargetInaccessible\0"
    "ideographicTop\0" "ideographicCenter\0" "ideographicBottom\0" "roman\0" "ascent\0" "descent\0"
    "useDominantBaseline\0" "any\0" "lining\0" "oldStyle\0" "proportional\0" "tabular\0" "space\0"
    "japanese\0" "prioritizeLeastAdjustment\0" "pushInKinsoku\0" "pushOutOnly\0" "minimum\0" "common\0"
    "uncommon\0" "exotic\0" "unjustified\0" "allButLast\0" "allIncludingLast\0" "rotate0\0" "rotate90\0"
    "rotate180\0" "rotate270\0" "title\0" "caps\0" "smallCaps\0" "uppercase\0" "lowercase\0"
    "capsAndSmallCaps\0" "valid\0" "possiblyInvalid\0" "invalid\0" "static\0" "vello\0" "generic\0"
    "postscript\0" "start\0" "begin\0" "update\0" "end\0" "decimal\0" "cut\0" "copy\0" "paste\0" "clear\0"
    "selectAll\0" "success\0" "emergency\0" "insufficientWidth\0" "arrow\0" "button\0" "hand\0" "ibeam\0"
    "embeddedCFF\0" "cff\0" "horizontalStem\0" "searchText\0" "applyNonLinearScaling\0" "renderAsEmbedded\0"
    "input\0" "dynamic\0" "left\0" "center\0" "right\0" "justify\0" "all\0" "none\0" "square\0" "round\0"
    "bevel\0" "miter\0" "pad\0" "reflect\0" "repeat\0" "linear\0" "radial\0" "linearRGB\0" "rgb\0"
    "evenOdd\0" "nonZero\0" "positive\0" "negative\0" "<\0" ">\0" "==\0" "!=\0" "<=\0" ">=\0" "opaque\0"
    "normal\0" "layer\0" "multiply\0" "screen\0" "lighten\0" "darken\0" "difference\0" "add\0" "subtract\0"
    "invert\0" "alpha\0" "erase\0" "overlay\0" "hardlight\0" "shader\0" "bevel\0" "glow\0" "inner\0"
    "outer\0" "full\0" "open\0" "*\0" "block\0" "inline\0" "name\0" "invoke\0" "text\0" "info\0" "clamp\0"
    "color\0" "wrap\0" "ignore\0" "networkError\0" "diskError\0" "verifyError\0" "bold\0" "italic\0"
    "boldItalic\0" "on\0" "off\0" "default\0" "normal\0" "pixel\0" "subpixel\0" "crt\0" "lcd\0" "advanced\0"
    "light\0" "horizontal\0" "vertical\0" "httpStatus\0" "writeExternal\0" "readExternal\0" "asyncError\0"
    "post\0" "POST\0" "get\0" "GET\0" "checkPolicyFile\0" "bufferTime\0" "auto\0" "always\0" "never\0"
    "filter\0" "Transient\0" "device\0" "embedded\0" "regular\0" "bold\0" "italic\0" "boldItalic\0" "save\0"
    "zoom\0" "quality\0" "play\0" "loop\0" "rewind\0" "forwardAndBack\0" "print\0" "float\0" "float2\0"
    "float3\0" "float4\0" "int\0" "int2\0" "int3\0" "int4\0" "bool\0" "bool2\0" "bool3\0" "bool4\0"
    "matrix2x2\0" "matrix3x3\0" "matrix4x4\0" "full\0" "fast\0" "eulerAngles\0" "axisAngle\0" "quaternion\0"
    "sampleData\0" "allComplete\0" "zlib\0" "deflate\0" "unsupportedError\0" "noError\0"
    "memoryAllocationError\0" "illegalArgumentError\0" "bufferOverflowError\0" "invalidAttrValue\0"
    "numberOverflowError\0" "invalidCharFound\0" "truncatedCharFound\0" "errorCodeUnknown\0"
    "indexOutOfBoundsError\0" "platformAPIFailed\0" "unexpectedToken\0" "patternSyntaxError\0" "parseError\0"
    "usingFallbackWarning\0" "usingDefaultWarning\0" "sorting\0" "matching\0" "long\0" "medium\0" "short\0"
    "custom\0" "longAbbreviation\0" "shortAbbreviation\0" "standalone\0" "format\0" "NaN\0"
    "LocalPublisher\0" "informational\0" "critical\0" "httpResponseStatus\0" "exiting\0" "resetBegin\0"
    "resetSeek\0" "endSequence\0" "locationChange\0" "locationChanging\0" "top\0" "bottom\0" "onDemand\0"
    "onLoad\0" "contentTriggered\0" "userTriggered\0" "softKeyboardActivate\0" "softKeyboardActivating\0"
    "softKeyboardDeactivate\0" "textInteractionModeChange\0" "normal\0" "selection\0"
    "";

constexpr size_t countNames(const char* block, size_t size)
{
    size_t count = 0;
    for (size_t i = 0; i + 1 < size && block[i] != '\0'; ++count) {
        while (block[i] != '\0')
            ++i;
        ++i;
    }
    return count;
}
static_assert(countNames(kPlayerStringBlock, sizeof(kPlayerStringBlock)) == kPlayerStringCount);

// The start of every name in the block, found once.
const std::array<const char*, kPlayerStringCount>& playerStringStarts()
{
    static const std::array<const char*, kPlayerStringCount> starts = [] {
        std::array<const char*, kPlayerStringCount> table{};
        const char* p = kPlayerStringBlock;
        for (const char*& start : table) {
            start = p;
            while (*p != '\0')
                ++p;
            ++p;
        }
        return table;
    }();
    return starts;
}

constexpr const char* kVersionedUris[] = {
    "", "__AS3__.vec", "quenby.utils", "ovrik", "vello.accessibility", "vello.automation", "vello.data",
    "vello.debugger", "vello.desktop", "vello.display", "vello.errors", "vello.events", "vello.external",
    "vello.filesystem", "vello.filters", "vello.geom", "vello.globalization", "vello.html", "vello.html.script",
    "vello.media", "vello.net", "vello.net.dns", "vello.net.drm", "vello.printing", "vello.profiler",
    "vello.sampler", "vello.security", "vello.sensors", "vello.system", "vello.text", "vello.text.engine",
    "vello.text.ime", "vello.ui", "vello.utils", "vello.xml",
};
static_assert(std::size(kVersionedUris) == kVersionedUriCount);

constexpr ApiMask kCompatibility[] = {
    0x3fff, 0x2b5a, 0x3ffc, 0x2b58, 0x2b50, 0x3fe0, 0x2b40, 0x3f80, 0x2b00, 0x2a00, 0x3c00, 0x2800, 0x3000, 0x2000,
};
static_assert(std::size(kCompatibility) == size_t(kPlayerApiVersionCount));

} // namespace

const char* playerStringText(size_t index)
{
    TARMO_ASSERT(index < kPlayerStringCount);
    return playerStringStarts()[index];
}

std::vector<std::string> playerVersionedUris()
{
    return {std::begin(kVersionedUris), std::end(kVersionedUris)};
}

std::vector<ApiMask> playerApiCompatibility()
{
    return {std::begin(kCompatibility), std::end(kCompatibility)};
}

} // namespace ovrik
