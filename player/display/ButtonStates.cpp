// The classic button state machine. Each of a list's two trackers (the mouse's, and
// from SWF 9 the touch input's) remembers one button and where the pointer stands with
// it: idle, over, down, or held outside. A report of the node under the pointer and of
// the button being held moves the tracker's button through one transition: its state is
// shown (the button's records of that state placed as its children), and what the
// transition starts runs: a clip's button event or button frame, the button's condition
// actions, queued for after the frame, and its transition sound.
//
// A button's records, condition actions and sound slots are movie data, read with
// bounded readers: a record that runs past the definition ends the walk, and so does a
// condition offset that does not move forward inside it.
#include "player/display/ButtonRecords.h"
#include "player/display/DisplayHost.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"

#include "player/core/SCharacter.h"
#include "player/core/SParser.h"

#include "memory/GC.h"

#include <array>
#include <bit>
#include <cstdint>

namespace vello {

namespace {

// Tracker states.
constexpr int32_t kIdle = 1;
constexpr int32_t kOver = 2;
constexpr int32_t kDown = 3;
constexpr int32_t kOutDown = 4;

// The transitions, numbered as the bits of a condition action's condition word.
constexpr int32_t kIdleToOverUp = 0;
constexpr int32_t kOverUpToIdle = 1;
constexpr int32_t kOverUpToOverDown = 2;
constexpr int32_t kOverDownToOverUp = 3;
constexpr int32_t kOverDownToOutDown = 4;
constexpr int32_t kOutDownToOverDown = 5;
constexpr int32_t kOutDownToIdle = 6;
constexpr int32_t kIdleToOverDown = 7;
constexpr int32_t kOverDownToIdle = 8;
constexpr int32_t kTransitionCount = 9;

// The button frames of a clip acting as a button, as the timeline's selector numbers
// them.
constexpr int32_t kUpFrame = 0;
constexpr int32_t kOverFrame = 1;
constexpr int32_t kDownFrame = 2;
constexpr const char* kFrameLabels[] = {"_up", "_over", "_down"};

struct Transition {
    int32_t newState;
    // The clip event of a clip acting as a button.
    uint32_t clipEvent;
    bool menu;
    int32_t frame;
    // The sound record's slot, or -1.
    int32_t soundSlot;
};

constexpr std::array<Transition, kTransitionCount> kTransitions = {{
    {kOver, 0x2000, false, kOverFrame, 1},
    {kIdle, 0x4000, false, kUpFrame, 0},
    {kDown, 0x400, false, kDownFrame, 2},
    {kOver, 0x800, false, kOverFrame, 3},
    {kOutDown, 0x10000, false, kOverFrame, -1},
    {kDown, 0x8000, false, kDownFrame, -1},
    {kIdle, 0x1000, false, kUpFrame, 0},
    {kDown, 0x8000, true, kDownFrame, 1},
    {kIdle, 0x10000, true, kUpFrame, 0},
}};

// The records each shown state places: 0 none, 1 up, 2 over, 3 down, 4 over, 5 none.
constexpr std::array<uint8_t, 8> kStateRecords = {
    0, ButtonRecordFields::kUp, ButtonRecordFields::kOver, ButtonRecordFields::kDown, ButtonRecordFields::kOver, 0, 0, 0};

// Sound-info flags: in and out points, loops, an envelope follow.
constexpr uint8_t kSoundHasInPoint = 0x01;
constexpr uint8_t kSoundHasOutPoint = 0x02;
constexpr uint8_t kSoundHasLoops = 0x04;
constexpr uint8_t kSoundHasEnvelope = 0x08;
constexpr int32_t kEnvelopePointBytes = 8;
constexpr int32_t kSoundSlotCount = 4;

// The first version whose buttons have timelines and event methods of their own, and
// the first whose trackers coordinate over one button.
constexpr int32_t kFirstButtonTimelineVersion = 6;
constexpr int32_t kFirstTouchTrackerVersion = 9;
// A condition record's header: its offset to the next and its condition word.
constexpr int32_t kConditionHeaderBytes = 4;

bool isButton(const SObject* node)
{
    return node->characterType == int32_t(CharacterType::Button);
}

bool isScript3(const SObject* node)
{
    return node->character && node->character->movie && node->character->movie->actionScript3;
}

SObject* trackedNode(const ButtonTracker& tracker)
{
    return tracker.node ? static_cast<SObject*>(tracker.node->get()) : nullptr;
}

void resetTracker(ButtonTracker& tracker)
{
    tracker.reset();
    tracker.state = kIdle;
}

bool tracksAsMenu(SObject* node)
{
    ScriptAtom value;
    node->getButtonTrackAsMenu(value);
    return value.word() == ScriptAtom::kTrue;
}

// The script byte of the movie of the node's timeline: clips of script-3 movies go to
// their button frames, and script-3 buttons run no actions of their own.
bool timelineIsScript3(const SObject* node)
{
    const DisplayTimeline* const timeline = node->timeline.value();
    const DisplayMovie* const movie = timeline ? timeline->displayMovie() : nullptr;
    return movie && movie->actionScript3;
}

// Steps over a SOUNDINFO record; false when it runs past the data.
bool skipSoundInfo(SParser& parser)
{
    const uint8_t flags = parser.getByteGuarded();
    if (flags & kSoundHasInPoint)
        parser.getUInt32Guarded();
    if (flags & kSoundHasOutPoint)
        parser.getUInt32Guarded();
    if (flags & kSoundHasLoops)
        parser.getWordGuarded();
    if (flags & kSoundHasEnvelope) {
        const int32_t points = parser.getByteGuarded();
        const int64_t end = int64_t(parser.pos()) + int64_t(points) * kEnvelopePointBytes;
        if (end > parser.tagEnd())
            return false;
        parser.setPos(int32_t(end));
    }
    return !parser.readPastEnd();
}

// Queues, on the player's action list for `target`, the condition actions of a
// DefineButton2 definition whose condition word `matches` answers true for; the first
// matching record only with `firstOnly`. Whether any was queued.
template <class Matches>
bool queueConditionActions(DisplayHost& owner, const SCharacter* definition, Matches matches, bool firstOnly,
                           DisplayTimeline* target, SecurityContext* context)
{
    SParser parser;
    if (!attachButtonData(parser, definition) || !owner.actions())
        return false;
    bool queued = false;
    const int32_t length = definition->length;
    const int32_t first = parser.getWordGuarded();
    if (parser.readPastEnd() || first == 0)
        return false;
    int32_t at = first;
    for (;;) {
        if (int64_t(at) + kConditionHeaderBytes > length)
            return queued;
        parser.setPos(at);
        const int32_t next = parser.getWordGuarded();
        const uint16_t conditions = parser.getWordGuarded();
        if (parser.readPastEnd())
            return queued;
        // The next record must lie past this one's header and inside the definition.
        if (next != 0 && (next < kConditionHeaderBytes || int64_t(at) + next > length))
            return queued;
        const int32_t actions = at + kConditionHeaderBytes;
        const int32_t end = next != 0 ? at + next : length;
        if (matches(conditions)) {
            owner.actions()->queueAction(owner, definition->data + actions, definition->dataOffset + actions, target,
                                         ActionRecord::kActionBlock, context, nullptr, end - actions);
            if (firstOnly)
                return true;
            queued = true;
        }
        if (next == 0)
            return queued;
        at += next;
    }
}

// The actions of a DefineButton definition, after its records: they run on release.
void queueReleaseActions(DisplayHost& owner, const SCharacter* definition, DisplayTimeline* target,
                         SecurityContext* context)
{
    SParser parser;
    if (!attachButtonData(parser, definition) || !owner.actions())
        return;
    for (;;) {
        const uint8_t flags = parser.getByteGuarded();
        if (parser.readPastEnd())
            return;
        if (flags == 0)
            break;
        parser.getUInt32Guarded();
        MATRIX ignored;
        parser.getMatrix(ignored);
        if (parser.readPastEnd())
            return;
    }
    const int32_t actions = parser.pos();
    if (actions >= definition->length)
        return;
    owner.actions()->queueAction(owner, definition->data + actions, definition->dataOffset + actions, target,
                                 ActionRecord::kActionBlock, context, nullptr, definition->length - actions);
}

// The transition's sound from the button's sound record: the ids of the earlier slots
// are read past (with the sound info of each that names a sound), then the slot's.
void startTransitionSound(DisplayHost& owner, const SObject* node, int32_t slot)
{
    const SCharacter* const definition = node->character;
    const ButtonFields& fields = definition->area.button;
    if (slot < 0 || slot >= kSoundSlotCount || !fields.sounds || fields.soundsLength <= 0 || !definition->movie)
        return;
    SParser parser;
    parser.attach(fields.sounds, 0, fields.soundsLength, size_t(fields.soundsLength));
    for (int32_t earlier = 0; earlier < slot; ++earlier) {
        const uint16_t id = parser.getWordGuarded();
        if (parser.readPastEnd() || (id != 0 && !skipSoundInfo(parser)))
            return;
    }
    const uint16_t id = parser.getWordGuarded();
    if (parser.readPastEnd() || id == 0)
        return;
    SCharacter* const sound = definition->movie->findCharacter(id);
    if (!sound || sound->type != CharacterType::Sound)
        return;
    owner.startButtonSound(sound, parser, definition->movie->getSwfVersion());
}

// Whether the node or one of its ancestors shows `character`: a button's record never
// shows the button itself, nor a button it lies in (two buttons whose records name each
// other would place each other without end).
bool showsAbove(const SObject* node, const SCharacter* character)
{
    for (; node; node = node->parent.value()) {
        if (node->character == character)
            return true;
    }
    return false;
}

} // namespace

bool DisplayList::trackButton(SObject* node, bool held, int32_t tracker)
{
    DisplayHost* const owner = player;
    if (!owner)
        return false;
    bool ran = false;
    // A release that let go of the tracker's button is followed by the transition of
    // the node under the pointer; once, so that actions cannot make it loop.
    for (int32_t round = 0; round < 2; ++round) {
        if (node && isScript3(node) && !node->isDescendantOf(root.value()))
            return ran;
        const bool secondary =
            tracker == kSecondaryTracker && owner->version().currentSwfVersion() >= kFirstTouchTrackerVersion;
        ButtonTracker& state = secondary ? secondaryButton : primaryButton;
        SObject* const tracked = trackedNode(state);
        if (!tracked)
            resetTracker(state);
        owner->m_pointerTarget = node;

        const bool same = node && node == tracked;
        SObject* subject = nullptr;
        int32_t transition = -1;
        switch (state.state) {
        case kIdle:
            if (node && !held) {
                subject = node;
                transition = kIdleToOverUp;
            } else if (node && tracksAsMenu(node)) {
                subject = node;
                transition = kIdleToOverDown;
            }
            break;
        case kOver:
            if (same && held) {
                subject = node;
                transition = kOverUpToOverDown;
            } else if (!same) {
                subject = tracked;
                transition = kOverUpToIdle;
            }
            break;
        case kDown:
            if (same && !held) {
                subject = node;
                transition = kOverDownToOverUp;
            } else if (!same) {
                subject = tracked;
                transition = tracksAsMenu(tracked) ? kOverDownToIdle : kOverDownToOutDown;
            }
            break;
        case kOutDown:
            if (same) {
                subject = node;
                transition = kOutDownToOverDown;
            } else if (!held) {
                subject = tracked;
                transition = kOutDownToIdle;
            }
            break;
        default:
            break;
        }
        const bool thisRan = subject != nullptr;
        if (thisRan)
            doButtonTransition(subject, transition, secondary ? kSecondaryTracker : kPrimaryTracker);
        ran |= thisRan;

        // The actions may have cleared the target; a disabled node does not count.
        SObject* still = owner->m_pointerTarget.value();
        if (still && !still->getBooleanProperty("enabled", true))
            still = nullptr;
        owner->m_pointerTarget = nullptr;
        if (!thisRan || !still || trackedNode(state))
            break;
    }
    return ran;
}

void DisplayList::doButtonTransition(SObject* node, int32_t transition, int32_t tracker)
{
    if (!node || transition < 0 || transition >= kTransitionCount)
        return;
    DisplayHost* const owner = player;
    const bool enabled = node->getBooleanProperty("enabled", true);
    if (!view || !owner)
        return;
    ButtonTracker& state = tracker == kSecondaryTracker ? secondaryButton : primaryButton;
    const ButtonTracker& other = tracker == kSecondaryTracker ? primaryButton : secondaryButton;
    state.state = kTransitions[size_t(transition)].newState;

    if (enabled) {
        int32_t shown = state.state;
        bool run = true;
        if (node->swfVersion() >= kFirstTouchTrackerVersion && trackedNode(other) == node) {
            // The other tracker holds the same button: it does not roll out or back in,
            // and a held button changes only for the tracker that holds it.
            if (transition == kIdleToOverUp || transition == kOverUpToIdle || transition == kOutDownToIdle) {
                run = false;
            } else {
                if (transition == kOverDownToIdle) {
                    transition = kOverDownToOverUp;
                    shown = kOver;
                }
                run = other.state != kDown;
            }
        }
        if (run) {
            owner->setButtonState(node, shown, false);
            runButtonTransition(node, transition);
        }
    } else {
        state.state = kIdle;
        owner->setButtonState(node, kIdle, false);
    }

    if (state.state == kIdle) {
        resetTracker(state);
        return;
    }
    Gelmo::GC* const gc = owner->gc();
    state.node = gc ? gc->weakRefFor(node) : nullptr;
    state.parent = node->parent.value();
    state.character = node->character;
    state.depth = uint16_t(node->depth);
    state.ratio = node->attr().ratio;
}

void DisplayList::runButtonTransition(SObject* node, int32_t transition)
{
    if (!node || transition < 0 || transition >= kTransitionCount)
        return;
    DisplayHost* const owner = player;
    if (!owner)
        return;
    const Transition& entry = kTransitions[size_t(transition)];
    const bool script3 = timelineIsScript3(node);
    const int32_t type = node->characterType;

    if ((type == int32_t(CharacterType::Sprite) || type == int32_t(CharacterType::Reserved97)) && entry.clipEvent) {
        if (DisplayTimeline* const timeline = node->timeline.value()) {
            if (!script3)
                timeline->triggerClipEvent(entry.clipEvent, 0, entry.frame, entry.menu);
            else if (node->actsAsButton())
                timeline->seekLabel(kFrameLabels[entry.frame]);
        }
    }
    // Only buttons carry condition actions and sounds; a text line starts nothing.
    if (!isButton(node))
        return;
    const SCharacter* const definition = node->character;
    DisplayMovie* const movie = definition ? definition->movie : nullptr;
    if (!movie)
        return;
    if (!script3) {
        SObject* const parent = node->parent.value();
        DisplayTimeline* const target = parent && parent->timeline.value() ? parent->timeline.value()
                                                                           : node->timeline.value();
        if (target) {
            if (definition->tagCode == ButtonRecordFields::kDefineButton2)
                queueConditionActions(
                    *owner, definition, [transition](uint16_t conditions) { return ((conditions >> transition) & 1) != 0; },
                    false, target, movie->securityContext);
            else if (transition == kOverDownToOverUp)
                queueReleaseActions(*owner, definition, target, movie->securityContext);
        }
        DisplayTimeline* const own = node->timeline.value();
        if (node->swfVersion() >= kFirstButtonTimelineVersion && own && own->rootObject == node && owner->actions()) {
            auto* const object = static_cast<ScriptObject*>(own->scriptObject);
            if (object && (object->eventFlags() & entry.clipEvent)) {
                owner->actions()->queueAction(*owner, nullptr, 0, own, std::countr_zero(entry.clipEvent), nullptr, nullptr,
                                              ActionRecord::kToEndAction);
            }
        }
    }
    startTransitionSound(*owner, node, entry.soundSlot);
}

bool DisplayList::runButtonKey(SObject* node, int32_t key)
{
    DisplayHost* const owner = player;
    const SCharacter* const definition = node ? node->character : nullptr;
    DisplayMovie* const movie = definition ? definition->movie : nullptr;
    if (!owner || !movie || !isButton(node) || timelineIsScript3(node)
        || definition->tagCode != ButtonRecordFields::kDefineButton2)
        return false;
    SObject* const parent = node->parent.value();
    DisplayTimeline* const target = parent && parent->timeline.value() ? parent->timeline.value() : node->timeline.value();
    if (!target)
        return false;
    // The key-press condition: the high seven bits of the condition word's second byte.
    const auto keyMatches = [key](uint16_t conditions) { return key != 0 && ((conditions >> 9) & 0x7F) == key; };
    return queueConditionActions(*owner, definition, keyMatches, true, target, movie->securityContext);
}

void DisplayHost::setButtonState(SObject* node, int32_t state, bool force)
{
    if (!node || node->actsAsButton() || !isButton(node))
        return;
    const int32_t shown = int32_t((node->flags & kNodeButtonStateMask) >> kNodeButtonStateShift);
    if (state == shown && !force)
        return;
    const auto store = [&] {
        node->flags = (node->flags & ~kNodeButtonStateMask) | ((uint32_t(state) << kNodeButtonStateShift) & kNodeButtonStateMask);
    };
    if (isScript3(node)) {
        showButtonStateObject(node, state);
        store();
        return;
    }
    if (hostActionsPending())
        return;
    SCharacter* const definition = node->character;
    DisplayMovie* const movie = definition->movie;
    DisplayList* const list = node->getDisplayList();
    const uint8_t before = kStateRecords[size_t(shown) & 7];
    const uint8_t after = kStateRecords[size_t(state) & 7];
    const int32_t version = node->swfVersion();

    forEachButtonRecord(definition, version, [&](const ButtonRecordFields& record) {
        if ((record.flags & before) && !(record.flags & after) && list)
            list->removeObjectAtDepth(this, node, node->depth + record.depth, nullptr);
        return true;
    });

    // DefineButton's records take the button's own colour transform, when it has one.
    ColorTransform separate;
    const ButtonFields& fields = definition->area.button;
    if (fields.cxform && fields.cxformLength > 0) {
        SParser parser;
        parser.attach(fields.cxform, 0, fields.cxformLength, size_t(fields.cxformLength));
        parser.getColorTransformGuarded(separate, false);
    }
    bool aborted = false;
    forEachButtonRecord(definition, version, [&](const ButtonRecordFields& record) {
        if (!(record.flags & after) || (record.flags & before))
            return true;
        SCharacter* const character = movie ? movie->findCharacter(record.id) : nullptr;
        if (!character || showsAbove(node, character))
            return true;
        PlaceRecord place;
        place.flags = PlaceRecord::kHasCharacter | PlaceRecord::kHasMatrix | PlaceRecord::kHasColorTransform;
        place.character = character;
        place.depth = node->depth + record.depth;
        place.transform.matrix = record.matrix;
        place.transform.colorTransform = record.hasCxform ? record.cxform : separate;
        place.visible = 1;
        place.swfVersion = version;
        if (record.filters.count > 0) {
            place.flags |= PlaceRecord::kHasFilterList;
            place.filters = const_cast<SurfaceFilterList*>(&record.filters);
        }
        place.blendMode = record.blendMode;
        DisplayList::placeObject(this, node, place);
        if (life().m_playbackAborted) {
            aborted = true;
            return false;
        }
        return true;
    });
    if (!aborted)
        store();
}

} // namespace vello
