#include "text/layout/AtomStore.h"

#include <cstring>
#include <new>

namespace cts {

namespace {

constexpr uint32_t kUnitAtoms = 28;

const AtomAttributes kDefaultAttributes{};

void moveAtoms(Atom* to, const Atom* from, int32_t n)
{
    if (n > 0)
        std::memmove(static_cast<void*>(to), from, sizeof(Atom) * size_t(n));
}

void moveBoundaries(AtomBoundary* to, const AtomBoundary* from, int32_t n)
{
    if (n > 0)
        std::memmove(to, from, sizeof(AtomBoundary) * size_t(n));
}

uint32_t caretCount(const uint32_t* carets)
{
    return carets ? carets[0] : 0;
}

} // namespace

const AtomAttributes* defaultAtomAttributes()
{
    return &kDefaultAttributes;
}

AtomStore* AtomStore::create(Allocator* allocator, ErrorCell* err)
{
    void* block = allocateBytes(allocator, sizeof(AtomStore));
    if (!block) {
        cts::setError(err, errorCode(0x10, kUnitAtoms, kErrorMemory));
        return nullptr;
    }
    AtomStore* store = new (block) AtomStore;
    store->allocator = allocator;
    return store;
}

void AtomStore::releaseAtom(int32_t i)
{
    Atom& atom = atoms[i];
    if (atom.attributes && atom.attributes != &kDefaultAttributes) {
        releaseBytes(allocator, atom.attributes->carets);
        destroy(atom.attributes->replacement);
        releaseBytes(allocator, atom.attributes);
    }
    atom.attributes = const_cast<AtomAttributes*>(&kDefaultAttributes);
    uint32_t k = kind(i);
    if (k == kAtomGroup) {
        destroy(atom.group);
        releaseBytes(allocator, atom.groupMetrics);
        atom.group = nullptr;
        atom.groupMetrics = nullptr;
    } else if (k == kAtomGraphic) {
        releaseBytes(allocator, atom.graphicBox);
        atom.graphicBox = nullptr;
    }
}

void AtomStore::destroy(AtomStore* store)
{
    if (!store)
        return;
    for (int32_t i = 0; i < store->count; ++i)
        store->releaseAtom(i);
    Allocator* allocator = store->allocator;
    releaseBytes(allocator, store->atoms);
    releaseBytes(allocator, store->boundaries);
    if (store->clusterCount != 0)
        releaseBytes(allocator, store->clusters);
    store->~AtomStore();
    releaseBytes(allocator, store);
}

bool AtomStore::reserve(int32_t n)
{
    if (n < 0)
        return false;
    if (n <= capacity && boundaries)
        return true;
    if (n < capacity)
        n = capacity;
    void* grown = allocator->reallocate(allocator, atoms, sizeof(Atom) * size_t(n > 0 ? n : 1));
    if (!grown) {
        setError(errorCode(0x20, kUnitAtoms, kErrorMemory));
        return false;
    }
    atoms = static_cast<Atom*>(grown);
    void* grownBoundaries = allocator->reallocate(allocator, boundaries, sizeof(AtomBoundary) * size_t(n + 1));
    if (!grownBoundaries) {
        setError(errorCode(0x21, kUnitAtoms, kErrorMemory));
        return false;
    }
    boundaries = static_cast<AtomBoundary*>(grownBoundaries);
    if (capacity == 0 && count == 0)
        boundaries[0] = AtomBoundary{};
    capacity = n;
    return true;
}

void AtomStore::appendText(const uint16_t* text, uint32_t from, uint32_t to, CodePointDecoder decode,
                           uint32_t charIndex)
{
    if (error)
        return;
    uint32_t index = from;
    while (index < to) {
        uint32_t before = index;
        int32_t cp = decode(text, &index, to);
        if (index == before)
            break;
        if (cp < 0) {
            // Malformed input is reported and leaves no atom.
            setError(errorCode(0x30, kUnitAtoms, kErrorMissing));
            charIndex += index - before;
            continue;
        }
        if (count >= capacity && !reserve(capacity < 16 ? 16 : capacity * 2))
            return;
        Atom& atom = atoms[count];
        new (&atom) Atom;
        atom.code = uint32_t(cp);
        atom.fontSize = 2048;
        atom.attributes = const_cast<AtomAttributes*>(&kDefaultAttributes);
        set_eastAsianWidth(count, 3);
        set_script(count, 127);
        AtomBoundary& b = boundaries[count];
        b = AtomBoundary{};
        set_charIndex(count, charIndex);
        set_charStart(count, 1);
        set_ligatureLevel(count, kLigatureCommon);
        set_kerning(count, kKerningAutomatic);
        ++count;
        charIndex += index - before;
    }
    if (!boundaries && !reserve(0))
        return;
    boundaries[count] = AtomBoundary{};
    set_charIndex(count, charIndex);
}

AtomAttributes* AtomStore::privateAttributes(int32_t i)
{
    Atom& atom = atoms[i];
    if (atom.attributes && atom.attributes != &kDefaultAttributes)
        return atom.attributes;
    void* block = allocateBytes(allocator, sizeof(AtomAttributes));
    if (!block) {
        setError(errorCode(0x40, kUnitAtoms, kErrorMemory));
        return nullptr;
    }
    atom.attributes = new (block) AtomAttributes;
    return atom.attributes;
}

void AtomStore::set_replacement(int32_t i, AtomStore* replaced)
{
    if (atoms[i].attributes->replacement == replaced)
        return;
    if (AtomAttributes* a = privateAttributes(i)) {
        destroy(a->replacement);
        a->replacement = replaced;
    }
}

int32_t AtomStore::clusterEnd(int32_t i, int32_t limit) const
{
    for (int32_t k = i + 1; k < limit; ++k)
        if (clusterStart(k))
            return k;
    return limit;
}

int32_t AtomStore::clusterBegin(int32_t i) const
{
    for (int32_t k = i; k > 0; --k)
        if (clusterStart(k))
            return k;
    return 0;
}

int32_t AtomStore::nextBoundary(uint32_t charIndex, bool words) const
{
    if (clusterCount < 2)
        return -1;
    int32_t at = 0;
    while (at + 1 < clusterCount && BoundaryCharIndexField::get(clusters[at + 1]) <= charIndex)
        ++at;
    for (int32_t k = at + 1; k < clusterCount; ++k) {
        uint32_t w = clusters[k];
        if (words ? BoundaryWordStartField::get(w) : BoundaryClusterStartField::get(w))
            return int32_t(BoundaryCharIndexField::get(w));
    }
    return -1;
}

int32_t AtomStore::previousBoundary(uint32_t charIndex, bool words) const
{
    if (clusterCount < 2)
        return -1;
    for (int32_t k = clusterCount - 1; k >= 0; --k) {
        uint32_t w = clusters[k];
        if (BoundaryCharIndexField::get(w) >= charIndex)
            continue;
        if (words ? BoundaryWordStartField::get(w) : BoundaryClusterStartField::get(w))
            return int32_t(BoundaryCharIndexField::get(w));
    }
    return -1;
}

bool AtomStore::openGap(int32_t i, int32_t n)
{
    if (count + n > capacity && !reserve(count + n > capacity * 2 ? count + n : capacity * 2))
        return false;
    moveAtoms(atoms + i + n, atoms + i, count - i);
    moveBoundaries(boundaries + i + n, boundaries + i, count + 1 - i);
    for (int32_t k = i; k < i + n; ++k) {
        new (&atoms[k]) Atom;
        atoms[k].attributes = const_cast<AtomAttributes*>(&kDefaultAttributes);
        boundaries[k] = AtomBoundary{};
    }
    count += n;
    return true;
}

void AtomStore::closeGap(int32_t i, int32_t n)
{
    moveAtoms(atoms + i, atoms + i + n, count - i - n);
    moveBoundaries(boundaries + i, boundaries + i + n, count + 1 - i - n);
    count -= n;
}

void AtomStore::collapse(const int32_t* indexes, int32_t n, uint32_t code)
{
    if (error || n <= 0)
        return;
    int32_t first = indexes[0];
    // The carets: the inner cluster and word starts of the collapsed atoms, with the
    // collapsed atoms' own carets kept in their places.
    uint32_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
        int32_t at = indexes[k];
        if (k > 0 && (clusterStart(at) || wordStart(at)))
            ++total;
        total += caretCount(carets(at));
    }
    uint32_t* built = nullptr;
    if (total > 0) {
        built = static_cast<uint32_t*>(allocateBytes(allocator, sizeof(uint32_t) * (2 * total + 2)));
        if (!built) {
            setError(errorCode(0x50, kUnitAtoms, kErrorMemory));
            return;
        }
        if (!privateAttributes(first)) {
            releaseBytes(allocator, built);
            return;
        }
        uint32_t filled = 0;
        uint32_t segment = 0;
        for (int32_t k = 0; k < n; ++k) {
            int32_t at = indexes[k];
            if (k > 0 && (clusterStart(at) || wordStart(at))) {
                built[1 + 2 * filled] = segment;
                built[2 + 2 * filled] = boundaries[at].word;
                ++filled;
                segment = 0;
            }
            if (const uint32_t* own = carets(at); own && own[0] > 0) {
                for (uint32_t c = 0; c < own[0]; ++c) {
                    built[1 + 2 * filled] = segment | own[1 + 2 * c];
                    built[2 + 2 * filled] = own[2 + 2 * c];
                    ++filled;
                    segment = 0;
                }
                segment = own[1 + 2 * own[0]];
            } else if (!ignorable(at)) {
                segment = 1;
            }
        }
        built[0] = filled;
        built[1 + 2 * filled] = segment;
    }
    uint32_t zero = 1;
    for (int32_t k = 0; k < n; ++k)
        zero &= zeroAdvance(indexes[k]);
    if (AtomAttributes* a = atoms[first].attributes; a != &kDefaultAttributes) {
        releaseBytes(allocator, a->carets);
        a->carets = built;
    } else if (built) {
        // privateAttributes above made the record.
        releaseBytes(allocator, built);
    }
    atoms[first].code = code;
    set_zeroAdvance(first, zero);
    // Close up: the listed atoms after the first go, the others move down.
    int32_t write = first + 1;
    int32_t next = 1;
    for (int32_t read = first + 1; read < count; ++read) {
        if (next < n && indexes[next] == read) {
            releaseAtom(read);
            ++next;
            continue;
        }
        atoms[write] = atoms[read];
        boundaries[write] = boundaries[read];
        ++write;
    }
    boundaries[write] = boundaries[count];
    count = write;
}

void AtomStore::replaceRange(int32_t first, int32_t end, uint32_t code)
{
    if (error || first < 0 || end > count || end <= first)
        return;
    int32_t inline_[64];
    int32_t n = end - first;
    int32_t* list = inline_;
    if (n > 64) {
        list = static_cast<int32_t*>(allocateBytes(allocator, sizeof(int32_t) * size_t(n)));
        if (!list) {
            setError(errorCode(0x51, kUnitAtoms, kErrorMemory));
            return;
        }
    }
    for (int32_t k = 0; k < n; ++k)
        list[k] = first + k;
    collapse(list, n, code);
    if (list != inline_)
        releaseBytes(allocator, list);
}

void AtomStore::replaceList(const int32_t* indexes, int32_t n, uint32_t code)
{
    if (error || n <= 0)
        return;
    for (int32_t k = 0; k < n; ++k)
        if (indexes[k] < 0 || indexes[k] >= count || (k > 0 && indexes[k] <= indexes[k - 1]))
            return;
    collapse(indexes, n, code);
}

void AtomStore::expand(int32_t i, const uint32_t* codes, int32_t n)
{
    if (error || i < 0 || i >= count || n <= 0)
        return;
    if (!openGap(i + 1, n - 1))
        return;
    atoms[i].code = codes[0];
    for (int32_t k = 1; k < n; ++k) {
        Atom& atom = atoms[i + k];
        atom = atoms[i];
        atom.code = codes[k];
        atom.attributes = const_cast<AtomAttributes*>(&kDefaultAttributes);
        if (hasPrivateAttributes(i)) {
            if (AtomAttributes* copy = privateAttributes(i + k)) {
                *copy = *atoms[i].attributes;
                // What the record owns stays with the first atom.
                copy->carets = nullptr;
                copy->replacement = nullptr;
                copy->replacementCount = 0;
            }
        }
        AtomBoundary& b = boundaries[i + k];
        b = AtomBoundary{};
        set_breakClass(i + k, kBreakNever);
        set_ligatureLevel(i + k, kLigatureExotic);
        set_kerning(i + k, kKerningOn);
    }
}

void AtomStore::remove(int32_t i)
{
    if (i < 0 || i >= count)
        return;
    releaseAtom(i);
    closeGap(i, 1);
}

void AtomStore::move(int32_t from, int32_t to, int32_t dest)
{
    int32_t size = to - from;
    if (size < 1 || size > 2 || from < 0 || to > count || dest < 0 || dest > count)
        return;
    if (dest >= from && dest <= to)
        return;
    Atom block[2];
    AtomBoundary inner{};
    block[0] = atoms[from];
    if (size == 2) {
        block[1] = atoms[from + 1];
        inner = boundaries[from + 1];
    }
    if (dest > to) {
        // Atoms to .. dest - 1 move down; the boundary that followed the block now
        // separates them from it.
        AtomBoundary after = boundaries[to];
        moveAtoms(atoms + from, atoms + to, dest - to);
        moveBoundaries(boundaries + from + 1, boundaries + to + 1, dest - to - 1);
        int32_t at = dest - size;
        atoms[at] = block[0];
        boundaries[at] = after;
        if (size == 2) {
            atoms[at + 1] = block[1];
            boundaries[at + 1] = inner;
        }
    } else {
        // Atoms dest .. from - 1 move up; the boundary that led into the block now
        // follows it.
        AtomBoundary before = boundaries[from];
        moveAtoms(atoms + dest + size, atoms + dest, from - dest);
        moveBoundaries(boundaries + dest + size + 1, boundaries + dest + 1, from - dest - 1);
        atoms[dest] = block[0];
        if (size == 2) {
            atoms[dest + 1] = block[1];
            boundaries[dest + 1] = inner;
        }
        boundaries[dest + size] = before;
    }
}

void AtomStore::makeGroup(int32_t first, int32_t end)
{
    if (error || first < 0 || end > count || end <= first)
        return;
    AtomStore* nested = create(allocator, &error);
    if (!nested)
        return;
    int32_t n = end - first;
    if (!nested->reserve(n)) {
        setError(nested->error);
        destroy(nested);
        return;
    }
    moveAtoms(nested->atoms, atoms + first, n);
    moveBoundaries(nested->boundaries, boundaries + first, n + 1);
    nested->count = n;
    Atom group = atoms[first];
    // The group atom takes the first moved atom's attributes over.
    nested->atoms[0].attributes = const_cast<AtomAttributes*>(&kDefaultAttributes);
    AtomKindField::set(group.flags, kAtomGroup);
    group.group = nested;
    group.groupMetrics = nullptr;
    atoms[first] = group;
    closeGap(first + 1, n - 1);
}

AtomStore* AtomStore::splice(int32_t first, int32_t end, AtomStore* source, int32_t from, int32_t to, bool keep)
{
    if (error || !source || first < 0 || end > count || end < first || from < 0 || to > source->count || to < from)
        return nullptr;
    int32_t removed = end - first;
    int32_t added = to - from;
    AtomStore* kept = nullptr;
    if (keep) {
        kept = create(allocator, &error);
        if (!kept)
            return nullptr;
        if (!kept->reserve(removed)) {
            setError(kept->error);
            destroy(kept);
            return nullptr;
        }
    }
    if (added > removed && count + added - removed > capacity && !reserve(count + added - removed)) {
        destroy(kept);
        return nullptr;
    }
    if (kept) {
        moveAtoms(kept->atoms, atoms + first, removed);
        moveBoundaries(kept->boundaries, boundaries + first, removed + 1);
        kept->count = removed;
    } else {
        for (int32_t k = first; k < end; ++k)
            releaseAtom(k);
    }
    // Make room (or close up) behind the replaced atoms, keeping boundary `end`.
    moveAtoms(atoms + first + added, atoms + end, count - end);
    moveBoundaries(boundaries + first + added, boundaries + end, count + 1 - end);
    count += added - removed;
    moveAtoms(atoms + first, source->atoms + from, added);
    moveBoundaries(boundaries + first, source->boundaries + from, added);
    // The moved atoms leave the source.
    source->closeGap(from, added);
    return kept;
}

} // namespace cts
