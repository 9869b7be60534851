// The player core's fixed tables: the interned constant names and the API versions of
// the player-global library. The player's error texts are in vm/core/PlayerErrorMessages.h.
#pragma once

#include "vm/core/ApiVersion.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ovrik {

// The constant names the player interns at start-up, by index (16 is "enterFrame").
// Some names occur twice; each index keeps its own slot.
inline constexpr size_t kPlayerStringCount = 367;
// The name at `index`, below kPlayerStringCount.
const char* playerStringText(size_t index);
// Indices of the event names the dispatchers and the player's broadcasts compare and send.
inline constexpr size_t kActivateString = 0;
inline constexpr size_t kDeactivateString = 14;
inline constexpr size_t kEnterFrameString = 16;
inline constexpr size_t kExitFrameString = 17;
inline constexpr size_t kFrameConstructedString = 21;
inline constexpr size_t kUncaughtErrorString = 27;
inline constexpr size_t kCodeString = 51;
inline constexpr size_t kLevelString = 52;
inline constexpr size_t kOutputProgressString = 78;
inline constexpr size_t kSecurityErrorString = 91;
inline constexpr size_t kIsRelatedObjectInaccessibleString = 118;
inline constexpr size_t kRenderString = 86;
inline constexpr size_t kScrollString = 90;
// The text events of classic text fields.
inline constexpr size_t kLinkString = 31;
inline constexpr size_t kTextInputString = 99;
inline constexpr size_t kChangeString = 5;
// The edit commands' events.
inline constexpr size_t kCutString = 166;
inline constexpr size_t kCopyString = 167;
inline constexpr size_t kPasteString = 168;
inline constexpr size_t kClearString = 169;
inline constexpr size_t kSelectAllString = 170;
inline constexpr size_t kAllCompleteString = 314;
// The menus' events.
inline constexpr size_t kSelectString = 92;
inline constexpr size_t kPreparingString = 48;
inline constexpr size_t kDisplayingString = 47;
inline constexpr size_t kMenuItemSelectString = 32;
inline constexpr size_t kImeStartCompositionString = 24;
// The soft keyboard's events and their trigger.
inline constexpr size_t kSoftKeyboardActivateString = 361;
inline constexpr size_t kSoftKeyboardActivatingString = 362;
inline constexpr size_t kSoftKeyboardDeactivateString = 363;
inline constexpr size_t kContentTriggeredString = 359;
inline constexpr size_t kGesturePressAndTapString = 113;
// The stage's orientation events.
inline constexpr size_t kOrientationChangingString = 69;
inline constexpr size_t kOrientationChangeString = 70;
// The gesture phases.
inline constexpr size_t kBeginString = 162;
inline constexpr size_t kUpdateString = 163;
inline constexpr size_t kEndString = 164;
inline constexpr size_t kAllString = 190;
// The mouse event names.
inline constexpr size_t kClickString = 6;
inline constexpr size_t kRightClickString = 7;
inline constexpr size_t kMiddleClickString = 8;
inline constexpr size_t kDoubleClickString = 15;
inline constexpr size_t kMouseDownString = 34;
inline constexpr size_t kMouseMoveString = 37;
inline constexpr size_t kMouseOutString = 38;
inline constexpr size_t kMouseOverString = 39;
inline constexpr size_t kMouseUpString = 40;
inline constexpr size_t kRightMouseDownString = 41;
inline constexpr size_t kRightMouseUpString = 42;
inline constexpr size_t kMiddleMouseDownString = 43;
inline constexpr size_t kMiddleMouseUpString = 44;
inline constexpr size_t kRollOutString = 88;
inline constexpr size_t kRollOverString = 89;
// The keyboard event names.
inline constexpr size_t kKeyDownString = 28;
inline constexpr size_t kKeyUpString = 30;
// The focus event names.
inline constexpr size_t kFocusInString = 19;
inline constexpr size_t kFocusOutString = 20;
inline constexpr size_t kKeyFocusChangeString = 29;
inline constexpr size_t kMouseFocusChangeString = 35;
// The eight touch event names from "touchBegin" to "touchTap", then the six gesture
// names from "gestureZoom" to "gestureSwipe".
inline constexpr size_t kFirstTouchString = 101;
inline constexpr size_t kTouchStringCount = 8;
inline constexpr size_t kFirstGestureString = 109;
inline constexpr size_t kGestureStringCount = 6;
// The sixteen blend-mode names in blend-mode order, "opaque" (0) to "shader" (15), from
// this index on.
inline constexpr size_t kFirstBlendModeString = 213;

// The globalization classes' status texts and the collator's two modes.
inline constexpr size_t kUnsupportedErrorString = 317;
inline constexpr size_t kNoErrorString = 318;
inline constexpr size_t kMemoryAllocationErrorString = 319;
inline constexpr size_t kIllegalArgumentErrorString = 320;
inline constexpr size_t kBufferOverflowErrorString = 321;
inline constexpr size_t kInvalidAttrValueString = 322;
inline constexpr size_t kNumberOverflowErrorString = 323;
inline constexpr size_t kInvalidCharFoundString = 324;
inline constexpr size_t kTruncatedCharFoundString = 325;
inline constexpr size_t kErrorCodeUnknownString = 326;
inline constexpr size_t kIndexOutOfBoundsErrorString = 327;
inline constexpr size_t kPlatformAPIFailedString = 328;
inline constexpr size_t kUnexpectedTokenString = 329;
inline constexpr size_t kPatternSyntaxErrorString = 330;
inline constexpr size_t kParseErrorString = 331;
inline constexpr size_t kUsingFallbackWarningString = 332;
inline constexpr size_t kUsingDefaultWarningString = 333;
inline constexpr size_t kSortingString = 334;
inline constexpr size_t kMatchingString = 335;
// The date-time formatter's style, name-style and context names.
inline constexpr size_t kNoneString = 191;
inline constexpr size_t kFullString = 233;
inline constexpr size_t kLongString = 336;
inline constexpr size_t kMediumString = 337;
inline constexpr size_t kShortString = 338;
inline constexpr size_t kCustomString = 339;
inline constexpr size_t kLongAbbreviationString = 340;
inline constexpr size_t kShortAbbreviationString = 341;
inline constexpr size_t kStandaloneString = 342;
inline constexpr size_t kFormatString = 343;

// The API versions of the player-global library: 660 to 673.
inline constexpr int32_t kFirstPlayerApiVersion = 660;
inline constexpr int32_t kPlayerApiVersionCount = 14;
inline constexpr size_t kVersionedUriCount = 35;
// The package URIs whose names are versioned, the empty (public) one first.
std::vector<std::string> playerVersionedUris();
// Per version, the mask of the versions compatible with it (bit i: version 660 + i).
std::vector<ApiMask> playerApiCompatibility();

} // namespace ovrik
