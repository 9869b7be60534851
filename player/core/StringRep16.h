// The text of the older script engine and of the player services: a collected UTF-16
// string that remembers whether it came from legacy multi-byte text, caches its UTF-8
// form and concatenates lazily.
//
// Appending makes a node whose link is the whole text before it and whose buffer holds
// only its own last piece; following the links visits the pieces from last to first,
// and the node at the end of the chain is flat. Nothing is copied until the units are
// read: `flatten` then copies the chain once into one buffer.
//
// Representations are plain collected objects (not counted): the collector's scan of
// their pointer fields keeps the chain and the buffers alive. Empty results are the
// player's one shared empty representation.
#pragma once

#include "memory/GCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace ovrik {
class String;
}

namespace vello {

class TextHeap;

class StringRep16 : public Gelmo::GCFinalizedObject {
public:
    // Code pages: 0 for text that came from UTF-8 or UTF-16; 1 for the legacy
    // multi-byte form of SWF 5 and earlier.
    static constexpr uint8_t kCodePageUnicode = 0;
    static constexpr uint8_t kCodePageMultiByte = 1;

    // The units up to their NUL, at most `maximum` of them (-1: no limit); null units
    // give an empty text.
    static StringRep16* create(Gelmo::GC* gc, const char16_t* units, int32_t maximum, uint8_t codePage);
    // `count` units of a source from `start`, same code page.
    static StringRep16* createSubstring(StringRep16* source, int32_t start, int32_t count);
    // A concatenation node: a's text, then b's.
    static StringRep16* createConcat(StringRep16* a, StringRep16* b);

    // SWF 5 and below: legacy multi-byte text (code page 1); from SWF 6: UTF-8.
    static StringRep16* fromCString(TextHeap& heap, const char* text, int swfVersion);
    static StringRep16* fromString(TextHeap& heap, const ovrik::String* text);
    // Code page 1 below SWF 6, else 0. The second form measures up to the NUL.
    static StringRep16* fromUTF16(TextHeap& heap, const char16_t* units, int32_t count, int swfVersion);
    static StringRep16* fromUTF16(TextHeap& heap, const char16_t* units, int swfVersion);

    ~StringRep16() override;

    int32_t length() const { return m_length; }
    bool isEmpty() const { return m_length <= 0; }
    uint8_t codePage() const { return m_codePage; }
    bool isFlat() const { return !m_link; }
    StringRep16* link() const { return m_link; }
    StringRep16* lowerName() const { return m_lowerName; }
    // The integer of a name that reads as a strict decimal integer, or null.
    const int32_t* integerValue() const { return m_integerValue; }
    void setIntegerValue(int32_t value);
    // Whether folding leaves the name unchanged ASCII: such a name is its own lower-case
    // twin.
    bool foldsToItself();
    // Links an interned name to its lower-case twin (itself, or the folded copy interned
    // in the player's name table), which is its own twin.
    void linkLowerName(StringRep16* lower);

    void flatten();
    // The NUL-terminated units, flattened.
    const char16_t* buffer()
    {
        flatten();
        return m_buffer;
    }
    // The unit as a number; past the end 0 for legacy text, else NaN; NaN before it.
    double charCodeAt(int32_t index);

    // Appends `other` to the text a handle holds: a new node when both are non-empty;
    // an empty handle takes `other` itself.
    static void concat(StringRep16*& handle, StringRep16* other);
    // 0 for equal texts. Texts of different code pages with non-ASCII units are never
    // equal (1). An empty text compares above a non-empty one.
    static int compare(StringRep16* a, StringRep16* b);
    static bool equals(StringRep16* a, StringRep16* b) { return compare(a, b) == 0; }
    // The same against NUL-terminated units of a code page.
    static int compareWithUnits(StringRep16* text, const char16_t* units, uint8_t codePage);
    // The offset from start of the first `unit` at or after start; -1 when there is
    // none or when it is the last unit of the text.
    static int32_t indexOfUnit(StringRep16* text, char16_t unit, int32_t start);
    // False at the first unit that differs from the (signed) byte; true when either ends.
    static bool agreesWithPrefix(StringRep16* text, const char* prefix);
    // Units start to end (-1: the length); the empty representation when that is empty.
    static StringRep16* substring(TextHeap& heap, StringRep16* text, int32_t start, int32_t end);
    static bool substringEquals(StringRep16* text, int32_t start, int32_t end, StringRep16* other);
    // A folded copy: ASCII through the fixed tables, from the first unit of 128 or more
    // through the Unicode mapping. An empty text is answered itself.
    static StringRep16* toLowerCase(StringRep16* text);
    static StringRep16* toUpperCase(StringRep16* text);

    // New heap copies (freeCString); null for an empty text. The UTF-8 form is made once.
    char* toUTF8CString();
    // Legacy text back in its multi-byte form; other text as UTF-8.
    char* toCString();

private:
    StringRep16() = default;

    static StringRep16* newRep(Gelmo::GC* gc);
    static StringRep16* foldedCopy(StringRep16* text, bool lower);
    char16_t* allocUnits(int64_t count);

    Gelmo::WriteBarrier<StringRep16> m_link;
    // The integer of an interned name that is a strict decimal integer (heap cell).
    int32_t* m_integerValue = nullptr;
    char* m_utf8 = nullptr;
    int32_t m_length = 0;
    Gelmo::WriteBarrier<StringRep16> m_lowerName;
    uint8_t m_codePage = kCodePageUnicode;
    Gelmo::WriteBarrier<char16_t> m_buffer;
};

} // namespace vello
