// The small tables and helpers that sit next to the player's main state: chains of
// objects under one name, the edit-text variable table, the gradient-ramp cache, the
// strings handed to the regular-expression library, deferred frees and the pure
// helpers of focus order and the system encoding.
#pragma once

#include "player/core/HashTable.h"
#include "player/core/OwnedSlot.h"
#include "player/display/DisplayList.h"

#include "render/software/RColor.h"

#include "memory/GCWeakRef.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vello {

// ---- Objects chained under one name: the table maps a name to the first object, each
// object links the next one of the same name through its chain field.

struct NamedObject {
    NamedObject* m_chain = nullptr;
};

NamedObject* findNamed(const VarHashTable& table, const char* name);
// The object becomes the first under the name; the table keeps its own copy of a new
// name when it owns its keys. False when the table could not take the entry.
bool addNamed(VarHashTable& table, const char* name, NamedObject* object);
// The entry moves to the successor of a first object (and goes when there is none);
// any other object is unlinked from its chain.
void removeNamed(VarHashTable& table, const char* name, NamedObject* object);

// An item shared under its name and counted by its users.
struct NamedUse {
    const char* m_name = nullptr;
    int32_t m_useCount = 0;
};
// Drops one use of the item the table holds under the item's name; at 0 the entry goes.
void releaseNamedUse(VarHashTable& table, NamedUse* item);

// Removes `node` from the list at `head` whose nodes link through `m_chain`; true when
// it was there.
bool unlinkNode(NamedObject** head, NamedObject* node);

// ---- The edit-text variable table: variable paths (owned copies) to their text fields.
class EditTextTable : public VarHashTable {
public:
    explicit EditTextTable(int32_t count)
        : VarHashTable(count, kOwnsKeys)
    {
    }
    ~EditTextTable() override;
};

// ---- Gradient ramps.

// The key of a ramp: a gradient's stops, its flags and its focal word. It holds as many
// stops as the renderer's gradient record, so every record the renderer asks for has a key.
struct GradientKey {
    static constexpr int kMaxStops = render::kMaxGradientStops;
    struct Stop {
        uint8_t ratio = 0;
        uint32_t colour = 0;
    };
    // Interpolation in the low two bits: the only flags a ramp depends on.
    uint8_t flags = 0;
    uint8_t stopCount = 0;
    // The focal/ratio word after the last stop.
    uint32_t focal = 0;
    Stop stops[kMaxStops];

    // The word that follows the last stop: the focal word.
    uint32_t wordAfterLastStop() const { return focal; }

    // The key of the renderer's gradient record under the interpolation bits of `flags`.
    // A ramp does not depend on a focal point, so the focal word stays 0.
    static GradientKey fromRecord(const render::GradientStops& record, uint8_t flags);
    // The gradient record the ramp is built from.
    render::GradientStops record() const;
};

// A cached ramp: the renderer's 257 premultiplied colours built from its key, counted by
// its users. The colours come first, so the renderer's pointer to them leads back to
// the entry.
struct GradientRamp {
    uint32_t colours[render::kGradientRampSize];
    GradientKey key;
    int32_t refCount = 0;
};

class GradRampHashTable : public HashTable {
public:
    explicit GradRampHashTable(int32_t count)
        : HashTable(count)
    {
    }
    ~GradRampHashTable() override;

    // A hit gains a reference; a miss builds one entry (`render::buildGradientRamp`) with
    // one reference. Null when the table could not take the entry.
    GradientRamp* acquireGradientRamp(const GradientKey& key);
    // Drops one reference; the last one removes the entry from the table and frees it.
    void releaseGradientRamp(GradientRamp* ramp);
    static uint32_t keyHash(const GradientKey& key);
    static bool keysEqual(const GradientKey& a, const GradientKey& b);

protected:
    uint32_t hash(Word key) const override;
    bool equal(Word storedKey, Word searchedKey) const override;
    void freeEntry(Word key, Word value) override;
};

// The player's ramp cache as the raster context's ramp source: whoever draws for the
// player hands one of these to its raster context.
class PlayerRampSource final : public render::GradientRampSource {
public:
    explicit PlayerRampSource(GradRampHashTable& table)
        : m_table(table)
    {
    }
    const uint32_t* acquireRamp(const render::GradientStops& stops, uint8_t flags) override;
    void releaseRamp(const uint32_t* ramp) override;

private:
    GradRampHashTable& m_table;
};

// ---- Strings handed to the regular-expression library.
class vpcre_string {
public:
    vpcre_string(const char* text, size_t length);
    virtual ~vpcre_string();
    vpcre_string(const vpcre_string&) = delete;
    vpcre_string& operator=(const vpcre_string&) = delete;

    const char* text() const { return m_buffer; }
    size_t length() const { return m_length; }

private:
    char* m_buffer = nullptr;
    size_t m_length = 0;
};

// Owns its elements (null ones allowed) and deletes them in order.
class vpcre_string_list {
public:
    explicit vpcre_string_list(size_t count);
    virtual ~vpcre_string_list();
    vpcre_string_list(const vpcre_string_list&) = delete;
    vpcre_string_list& operator=(const vpcre_string_list&) = delete;

    size_t count() const { return m_count; }
    vpcre_string*& operator[](size_t index) { return m_items[index]; }

private:
    vpcre_string** m_items = nullptr;
    size_t m_count = 0;
};

// ---- Deferred frees: plain blocks freed together later.
struct DeferredFreeNode {
    DeferredFreeNode* next;
    void* block;
};
// Pushes the block on the list; when no node can be had the block is freed at once.
// `allocNode` stands for the node allocation (null: failure).
void deferFree(DeferredFreeNode** list, void* block, void* (*allocNode)(size_t) = nullptr);
void freeDeferred(DeferredFreeNode** list);

// ---- Focus order.
// The default tab order key: 2 * ymin + xmin / 3.
int32_t tabOrderKey(const render::SRECT& bounds);
// Axes 0 and 1 compare the horizontal extents, 2 and 3 the vertical ones; others false.
bool overlapsOnAxis(const render::SRECT& a, int axis, const render::SRECT& b);
// Ascending by key; equal keys keep their order.
void sortByKey(TabOrderEntry* entries, int32_t count);

// ---- Small records of state and input.

// A record's state word and, when it has one, its state cell.
struct StateRecord {
    int32_t word = 0;
    int32_t* stateCell = nullptr;
};
void storeStateWord(StateRecord& record, int32_t value);
constexpr int32_t kStateAccepted = 1;
constexpr int32_t kStateRefused = 4;
// kStateAccepted or kStateRefused into the state cell, when the record has one.
void storeAcceptState(StateRecord& record, bool accepted);

// A gesture as the view hands it to the player: its point on the stage (pixels as the
// stage view posts it; the player's gesture dispatch takes twips) and the
// phase bits 2 begin, 1 update, 4 end and 8 all; a transform gesture (zoom, pan, rotation,
// swipe) carries its scale, rotation and offset, a press-and-tap its tap point, local to
// the target, in the offset.
struct GestureRecord {
    int32_t kind = 0;
    int32_t phase = 0;
    bool inProgress = false;
    bool transform = false;
    double x = 0, y = 0;
    double offsetX = 0, offsetY = 0;
    double scaleX = 1.0, scaleY = 1.0;
    double rotation = 0;
};
// Scale factors 1, everything else 0.
void resetGestureRecord(GestureRecord& record);

// The targets of one touch point: the object it went down on, the object it is over,
// and whether it drags.
struct TouchRecord {
    Gelmo::GCWeakRef* target = nullptr;
    Gelmo::GCWeakRef* overTarget = nullptr;
    bool dragging = false;
};
void clearTouchRecord(TouchRecord& record);

// An object deleted through its owner.
class OwnedObject {
public:
    virtual ~OwnedObject() = default;
};
struct ObjectOwner {
    OwnedSlot<OwnedObject> m_ownedObject{};
};
// Deletes the owned object (if any) and clears the field.
void dropOwnedObject(ObjectOwner& owner);

// ---- Settings-backed answers.

// STAND-IN for the origin a security context would carry: what the answers read of the
// current context.
struct ContentOrigin {
    bool playerUiDomain = false;
    bool localFile = false;
    // Application or runtime content.
    bool application = false;
};
// Shared objects of other sites: allowed for the player UI, local files and application
// content; otherwise the administrator's ThirdPartyStorage (0 unset, 1 true, 2 false)
// decides when set true, then the user's "allowThirdPartyLSOAccess" unless the
// administrator said false, and finally the host.
bool allowThirdPartySharedObjects(const ContentOrigin& origin, int32_t thirdPartyStorage, bool userAllows,
                                  const std::function<bool()>& hostAllows);
// The administrator's DisableDeviceFontEnumeration, never for application content.
bool deviceFontsDisabled(const ContentOrigin& origin, bool disableDeviceFontEnumeration);

// ---- The system encoding: whether a byte starts a two-byte character in the
// encoding numbered `encoding` (1: Shift-JIS, 2: Big5, 3 and 25: EUC and GB).
bool isDoubleByteLeadIn(int encoding, uint8_t byte);
// In the system encoding, read once: this platform's 8-bit encoding is single-byte.
bool isDoubleByteLead(uint8_t byte);

} // namespace vello
