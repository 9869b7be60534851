// Where the player's 16-bit texts are made: the collector they live in and the one
// shared empty representation every empty result is. The player's lowest floor is one,
// so the base types that make texts take this instead of the player.
#pragma once

namespace Gelmo {
class GC;
}

namespace vello {

class StringRep16;

class TextHeap {
public:
    TextHeap(const TextHeap&) = delete;
    TextHeap& operator=(const TextHeap&) = delete;

    Gelmo::GC* gc() const { return m_gc; }
    StringRep16* emptyString() const { return m_emptyString; }

protected:
    explicit TextHeap(Gelmo::GC* gc)
        : m_gc(gc)
    {
    }
    ~TextHeap() = default;

    Gelmo::GC* m_gc;
    // Made once the collector can allocate; whoever holds the heap keeps it alive.
    StringRep16* m_emptyString = nullptr;
};

} // namespace vello
