#include "player/objects/ScriptNames.h"

#include "player/core/MultiByte.h"
#include "player/core/PlayerConversions.h"
#include "player/core/StringRep16.h"
#include "player/core/UtfConverters.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptNameHashTable.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptObjectHandle.h"
#include "net/http/security/SecurityContext.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"
#include "platform/Assert.h"
#include "vm/core/StringHolders.h"

#include <cstring>
#include <string>
#include <utility>

namespace vello {

namespace {

constexpr uintptr_t kSlotEmpty = 0;
constexpr uintptr_t kSlotDeleted = 1;
constexpr uintptr_t kSlotTagMask = 7;
constexpr uint32_t kInitialNameSlots = 1024;
constexpr int32_t kInitialIndexNames = 100;
// Integer names above this are never cached.
constexpr int32_t kLargestCachedIndex = 999999;
// C texts shorter than this are converted on the stack.
constexpr size_t kStackUnits = 256;
// The lead-byte test of the legacy multi-byte form.
constexpr int kLegacyLeadByteKind = 1;

uint8_t codePageForVersion(int swfVersion)
{
    return swfVersion <= 5 ? StringRep16::kCodePageMultiByte : StringRep16::kCodePageUnicode;
}

StringRep16* slotName(uintptr_t slot)
{
    return reinterpret_cast<StringRep16*>(slot & ~kSlotTagMask);
}

uintptr_t tagBits(const char16_t* text)
{
    return uintptr_t(text[0]) & kSlotTagMask;
}

// The slot of `text` in `table`: its match, else the first deleted slot the probe passed,
// else the empty slot that ended it.
uint32_t probeSlots(const uintptr_t* table, uint32_t size, const char16_t* text, int32_t hash, uint8_t codePage)
{
    const uintptr_t tag = tagBits(text);
    int64_t firstDeleted = -1;
    detail::NameProbe probe(uint32_t(hash) & 0x7FFFFFFF, size);
    do {
        const uintptr_t slot = table[probe.index()];
        if (slot == kSlotEmpty)
            return firstDeleted >= 0 ? uint32_t(firstDeleted) : probe.index();
        if (slot == kSlotDeleted) {
            if (firstDeleted < 0)
                firstDeleted = probe.index();
        } else if ((slot & kSlotTagMask) == tag && StringRep16::compareWithUnits(slotName(slot), text, codePage) == 0) {
            return probe.index();
        }
    } while (probe.next());
    if (firstDeleted < 0)
        TARMO_FATAL("the name table has no free slot");
    return uint32_t(firstDeleted);
}

void internUnits(ScriptAtom& out, ObjectHost& player, const char16_t* text, uint8_t codePage)
{
    if (!text || !text[0]) {
        out.setWord(player.scriptNames().names().m_emptyStringAtom.word());
        return;
    }
    const uint32_t slot = player.scriptNames().findNameSlot(text, nameHash16(text), codePage);
    if (player.scriptNames().nameSlot(slot) > kSlotDeleted) {
        out.setName(slotName(player.scriptNames().nameSlot(slot)));
        return;
    }
    player.scriptNames().insertName(out, slot, StringRep16::create(player.gc(), text, -1, codePage));
}

void internDecimal(ScriptAtom& out, ObjectHost& player, int32_t n)
{
    char16_t text[36];
    intToText16(n, text, 10);
    internUnits(out, player, text, StringRep16::kCodePageUnicode);
}

} // namespace

// --- The player's name table ---

ScriptNames::ScriptNames(ObjectHost& player, Gelmo::GC* gc)
    : m_player(player)
    , m_namesRoot(gc, &m_names, sizeof m_names)
{
}

uint32_t ScriptNames::findNameSlot(const char16_t* text, int32_t hash, int codePage)
{
    if (uint64_t(m_stringTable2Size) * 4 < (uint64_t(m_liveNames) + m_deletedNames + 1) * 5)
        resizeNameTable(m_stringTable2Size < uint64_t(m_liveNames) * 2 ? m_stringTable2Size * 2 : m_stringTable2Size);
    const uint8_t page = codePage < 0 ? codePageForVersion(m_player.version().runningSwfVersion()) : uint8_t(codePage);
    return probeSlots(m_stringTable2, m_stringTable2Size, text, hash, page);
}

void ScriptNames::resizeNameTable(uint32_t size)
{
    TARMO_ASSERT(size && (size & (size - 1)) == 0);
    if (uint64_t(size) * sizeof(uintptr_t) > Gelmo::GC::kMaxAllocSize)
        Gelmo::GC::abortTooLarge();
    auto* table = static_cast<uintptr_t*>(Gelmo::systemAlloc(size * sizeof(uintptr_t), Gelmo::AllocFlags::Zero));
    for (uint32_t i = 0; i < m_stringTable2Size; ++i) {
        const uintptr_t slot = m_stringTable2[i];
        if (slot <= kSlotTagMask)
            continue;
        detail::NameProbe probe(uint32_t(nameHash16(slotName(slot)->buffer())) & 0x7FFFFFFF, size);
        while (table[probe.index()] != kSlotEmpty) {
            if (!probe.next())
                TARMO_FATAL("a resized name table has no free slot");
        }
        table[probe.index()] = slot;
    }
    Gelmo::systemFree(m_stringTable2);
    m_stringTable2 = table;
    m_stringTable2Size = size;
    m_deletedNames = 0;
}

void ScriptNames::insertName(ScriptAtom& out, uint32_t slot, StringRep16* name)
{
    const char16_t* units = name->buffer();
    if (m_stringTable2[slot] == kSlotDeleted)
        --m_deletedNames;
    m_stringTable2[slot] = uintptr_t(name) | tagBits(units);
    ++m_liveNames;
    int32_t value = 0;
    if (parseIntRadix16(units, value, 10, true))
        name->setIntegerValue(value);
    // May intern the lower twin, and so grow the table: the slot is written first.
    if (name->foldsToItself()) {
        name->linkLowerName(name);
    } else {
        ScriptAtom twin;
        internStringRep(twin, m_player, StringRep16::toLowerCase(name));
        name->linkLowerName(twin.stringRep());
    }
    out.setName(name);
}

void ScriptNames::makeName(ScriptAtom& out, const char* text)
{
    internCString(out, m_player, text, m_player.version().rootSwfVersion());
}

void ScriptNames::noteMemberName(StringRep16* name)
{
    if (m_hitAreaNamed || !name)
        return;
    // Before the player's names exist nothing can be read by them either.
    StringRep16* const hitArea =
        m_names.m_nameHitArea.tag() == ScriptAtom::kName ? m_names.m_nameHitArea.stringRep() : nullptr;
    m_hitAreaNamed = hitArea && detail::sameName(name, hitArea, false);
}

void ScriptNames::sweepNameTable(const std::function<bool(const StringRep16*)>& isLive)
{
    for (uint32_t i = 0; i < m_stringTable2Size; ++i) {
        const uintptr_t slot = m_stringTable2[i];
        if (slot > kSlotTagMask && !isLive(slotName(slot))) {
            m_stringTable2[i] = kSlotDeleted;
            --m_liveNames;
            ++m_deletedNames;
        }
    }
    for (int32_t i = 0; i < m_stringTableSize; ++i) {
        if (m_stringTable[i] && !isLive(m_stringTable[i]))
            m_stringTable[i] = nullptr;
    }
}

void ScriptNames::sweepNameTable()
{
    sweepNameTable([](const StringRep16* name) { return Gelmo::GC::isMarked(name); });
}

bool ScriptNames::growIndexNameCache(int32_t n)
{
    const int32_t size = int32_t(int64_t(m_stringTableSize) * 5 / 4);
    if (n >= size || n > kLargestCachedIndex)
        return false;
    auto* cache = static_cast<StringRep16**>(Gelmo::systemAlloc(size_t(size) * sizeof(StringRep16*), Gelmo::AllocFlags::Zero));
    std::memcpy(cache, m_stringTable, size_t(m_stringTableSize) * sizeof(StringRep16*));
    Gelmo::systemFree(m_stringTable);
    m_stringTable = cache;
    m_stringTableSize = size;
    return true;
}

void ScriptNames::cacheIndexName(int32_t n, StringRep16* name)
{
    TARMO_ASSERT(n >= 0 && n < m_stringTableSize);
    m_stringTable[n] = name;
}

void ScriptNames::makeTables()
{
    Gelmo::GC* const gc = m_player.gc();
    auto* shared = new (gc) ScriptObjectNativeRecord();
    // Shared by every object that has not written its own: never counted.
    shared->stick();
    m_names.m_sharedNativeRecord = shared;
    m_names.m_propertyNames = new (gc, Gelmo::GCAllocFlags::ContainsPointers) ScriptNameHashTable(16);
    m_names.m_variableNames = new (gc, Gelmo::GCAllocFlags::ContainsPointers) RCObjectScriptNameHashTable(16);
}

void ScriptNames::allocateStringTables()
{
    m_stringTable = static_cast<StringRep16**>(Gelmo::systemAlloc(kInitialIndexNames * sizeof(StringRep16*), Gelmo::AllocFlags::Zero));
    m_stringTableSize = kInitialIndexNames;
    m_stringTable2 = static_cast<uintptr_t*>(Gelmo::systemAlloc(kInitialNameSlots * sizeof(uintptr_t), Gelmo::AllocFlags::Zero));
    m_stringTable2Size = kInitialNameSlots;
}

void ScriptNames::makeVersionNames()
{
    ScriptNameConstants& n = m_names;
    makeName(n.m_nameVersion, "$version");
    makeName(n.m_namePrototype, "prototype");
    makeName(n.m_nameProto, "__proto__");
}

void ScriptNames::makeNameConstants()
{
    ScriptNameConstants& n = m_names;
    n.m_emptyStringAtom.setName(m_player.emptyString());
    const struct {
        ScriptAtom* atom;
        const char* text;
    } constants[] = {
        {&n.m_nameNull, "null"}, {&n.m_nameUndefined, "undefined"}, {&n.m_nameBoolean, "boolean"},
        {&n.m_nameString, "string"}, {&n.m_nameObject, "object"}, {&n.m_nameMovieclip, "movieclip"},
        {&n.m_nameFunction, "function"}, {&n.m_nameNumber, "number"}, {&n.m_nameFalse, "false"},
        {&n.m_nameTrue, "true"}, {&n.m_nameCallee, "callee"}, {&n.m_nameCaller, "caller"},
        {&n.m_nameThis, "this"}, {&n.m_nameSuper, "super"}, {&n.m_nameObjectClass, "Object"},
        {&n.m_nameConstructor, "constructor"}, {&n.m_nameArguments, "arguments"},
        {&n.m_nameConstructorSlot, "__constructor__"}, {&n.m_nameFunctionClass, "Function"},
        {&n.m_nameResolve, "__resolve"}, {&n.m_nameLength, "length"}, {&n.m_nameScroll, "scroll"},
        {&n.m_nameGlobal, "_global"}, {&n.m_nameParent, "_parent"}, {&n.m_nameHitArea, "hitArea"},
        {&n.m_nameRoot, "_root"}, {&n.m_nameMaxscroll, "maxscroll"}, {&n.m_nameListeners, "_listeners"},
        {&n.m_nameDeleteStream, "deleteStream"}, {&n.m_nameCloseStream, "closeStream"},
    };
    for (const auto& constant : constants)
        makeName(*constant.atom, constant.text);
    n.m_booleanNames[0] = n.m_nameFalse;
    n.m_booleanNames[1] = n.m_nameTrue;

    static constexpr const char* kClipEventNames[ScriptNameConstants::kClipEventCount] = {
        "onLoad", "onEnterFrame", "onUnload", "onMouseMove", "onMouseDown", "onMouseUp", "onKeyDown",
        "onKeyUp", "onData", "onInitialize", "onPress", "onRelease", "onReleaseOutside", "onRollOver",
        "onRollOut", "onDragOver", "onDragOut", "", "onConstruct", "onChanged", "onScroller",
        "onLoadStart", "onLoadComplete", "onLoadError", "onLoadProgress", "onLoadInit"};
    for (int i = 0; i < ScriptNameConstants::kClipEventCount; ++i) {
        if (i == ScriptNameConstants::kNamelessClipEvent)
            n.m_clipEventNames[i] = n.m_emptyStringAtom;
        else
            makeName(n.m_clipEventNames[i], kClipEventNames[i]);
    }
}

void ScriptNames::forgetCollectedTables()
{
    m_names.m_variableNames = nullptr;
    m_names.m_propertyNames = nullptr;
}

void ScriptNames::freeStringTables()
{
    Gelmo::systemFree(std::exchange(m_stringTable, nullptr));
    Gelmo::systemFree(std::exchange(m_stringTable2, nullptr));
    m_stringTableSize = 0;
    m_stringTable2Size = 0;
}

void ScriptNames::fillPropertyNames()
{
    ScriptNameConstants& n = m_names;

    // One NUL-separated list ended by an empty name, numbered from 1.
    static constexpr char kPropertyNames[] = "_x\0_y\0_xscale\0_yscale\0_currentframe\0_totalframes\0_alpha\0"
                                             "_visible\0_width\0_height\0_rotation\0_target\0_framesloaded\0"
                                             "_name\0_droptarget\0_url\0_highquality\0_focusrect\0"
                                             "_soundbuftime\0_quality\0_xmouse\0_ymouse\0";
    uintptr_t number = 1;
    for (const char* text = kPropertyNames; *text; text += std::strlen(text) + 1) {
        ScriptAtom name;
        makeName(name, text);
        n.m_propertyNames->add(name, number++, true);
    }
}

// --- Conversions into names ---

void internText16(ScriptAtom& out, ObjectHost& player, const char16_t* text)
{
    internUnits(out, player, text, codePageForVersion(player.version().currentSwfVersion()));
}

void internStringRep(ScriptAtom& out, ObjectHost& player, StringRep16* text)
{
    if (!text || text->isEmpty()) {
        out.setWord(player.scriptNames().names().m_emptyStringAtom.word());
        return;
    }
    const char16_t* units = text->buffer();
    const uint32_t slot = player.scriptNames().findNameSlot(units, nameHash16(units), text->codePage());
    if (player.scriptNames().nameSlot(slot) > kSlotDeleted) {
        out.setName(slotName(player.scriptNames().nameSlot(slot)));
        return;
    }
    player.scriptNames().insertName(out, slot, text);
}

void internEngineString(ScriptAtom& out, ObjectHost& player, const ovrik::String* text)
{
    const ovrik::Utf16StringHolder units(text);
    if (!units.length()) {
        out.setWord(player.scriptNames().names().m_emptyStringAtom.word());
        return;
    }
    const std::u16string copy(units.units(), size_t(units.length()));
    internText16(out, player, copy.c_str());
}

void internCString(ScriptAtom& out, ObjectHost& player, const char* text, int swfVersion)
{
    if (!text || !*text) {
        out.setWord(player.scriptNames().names().m_emptyStringAtom.word());
        return;
    }
    if (swfVersion < 6) {
        char16_t* units = multiByteToUnits(text, kLegacyLeadByteKind, -1);
        internUnits(out, player, units, StringRep16::kCodePageMultiByte);
        Gelmo::systemFree(units);
        return;
    }
    const size_t size = std::strlen(text);
    if (size >= size_t(INT32_MAX))
        Gelmo::GC::abortTooLarge();
    char16_t stackArea[kStackUnits];
    char16_t* area = size < kStackUnits ? stackArea : static_cast<char16_t*>(Gelmo::systemAlloc((size + 1) * sizeof(char16_t)));
    int32_t count = utf8ToUTF16(text, int32_t(size), area, int32_t(size));
    area[count] = 0;
    internUnits(out, player, area, StringRep16::kCodePageUnicode);
    if (area != stackArea)
        Gelmo::systemFree(area);
}

void internIndexName(ScriptAtom& out, ObjectHost& player, int32_t n)
{
    if (n < 0 || (n >= player.scriptNames().indexNameCacheSize() && !player.scriptNames().growIndexNameCache(n))) {
        internDecimal(out, player, n);
        return;
    }
    if (StringRep16* cached = player.scriptNames().cachedIndexName(n)) {
        out.setName(cached);
        return;
    }
    internDecimal(out, player, n);
    player.scriptNames().cacheIndexName(n, out.stringRep());
}

void appendElement(ObjectHost& player, ScriptObject* array, const ScriptAtom& value)
{
    const uint32_t length = array->getLength();
    ScriptAtom index;
    internIndexName(index, player, int32_t(length));
    array->setMember(index, value);
    ScriptAtom newLength;
    newLength.setNumber(player, double(length) + 1);
    array->setMember(player.scriptNames().names().m_nameLength, newLength);
}

void numberToAtom(ScriptAtom& out, ObjectHost& player, double value)
{
    // The range first: NaN fails both tests, and the conversion below is then defined.
    if (value >= ScriptAtom::kIntMin && value <= ScriptAtom::kIntMax) {
        const auto integer = static_cast<int32_t>(value);
        if (double(integer) == value) {
            out.setWord(uintptr_t(intptr_t(integer) * 8));
            return;
        }
    }
    auto* cell = static_cast<double*>(player.gc()->alloc(sizeof(double)));
    *cell = value;
    out.setWord(uintptr_t(cell) | ScriptAtom::kNumber);
}

// --- Services built on names ---

int propertyIndexForName(ObjectHost& player, const ScriptAtom& name)
{
    StringRep16* const text = name.stringRep();
    if (!text || text->isEmpty() || text->buffer()[0] != u'_')
        return -1;
    return int(player.scriptNames().propertyNames()->get(name, player.version().caseSensitive())) - 1;
}

int clipEventIndexForName(const ScriptAtom* names, const ScriptAtom& name)
{
    StringRep16* const text = name.stringRep();
    if (!text)
        return -1;
    for (int i = 0; i < ScriptNameConstants::kClipEventCount; ++i) {
        if (names[i].stringRep() && StringRep16::equals(names[i].stringRep(), text)) {
            // Only the names of clip events count: onLoad to onDragOut and onConstruct.
            // The later names (onChanged, the loader's events) are no clip event bits.
            return i <= 16 || i == 18 ? i : -1;
        }
    }
    return -1;
}

void pushGuardedArgument(ObjectHost& player, const ScriptAtom& atom)
{
    uintptr_t word = atom.word();
    if (atom.kind() == ScriptAtom::kMovieClip) {
        ScriptObjectHandle* const handle = static_cast<ScriptObjectHandle*>(atom.untaggedPointer());
        if (!handle || !handle->getScriptObject(true))
            word = ScriptAtom::kNull;
    } else if (atom.kind() == ScriptAtom::kObject) {
        auto* const object = static_cast<ScriptObject*>(atom.untaggedPointer());
        SecurityContext* const current = player.security().currentContext();
        const bool reachable = object && sameSecurityDomain(current, object->securityContext());
        if (!reachable && !player.canAccessObject(object, 1))
            word = ScriptAtom::kNull;
    }
    player.stack().push(ScriptAtom::fromWord(word));
}

} // namespace vello
