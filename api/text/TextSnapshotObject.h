// The native half of vello.text.TextSnapshot: the static text of a container's children
// as one run of characters, with search, selection and hit tests, over the display
// list's snapshot record (player/display/TextSnapshot.h). Only a container's
// `textSnapshot` makes one; the record is read live, so later changes of the static text
// show through it.
#pragma once

#include "memory/WriteBarrier.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include <cstdint>

namespace vello {
class TextSnapshot;
}

namespace ovrik {

class ArrayObject;
class ContainerObject;

class TextSnapshotClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TextSnapshotObject : public ScriptObject {
public:
    // Only the player constructs one: `new TextSnapshot()` from script is refused.
    TextSnapshotObject(VTable* vtable, ScriptObject* delegate);
    // Detaches the record. Its selection state stays on the nodes: the collector may
    // have finalized the record in the same sweep, so it is not read here; the next
    // snapshot of the container clears it.
    ~TextSnapshotObject() override;

    void attach(vello::TextSnapshot* record) { m_record.set(gc(), this, record); }
    vello::TextSnapshot* record() const { return m_record.value(); }

    int32_t get_charCount();
    // TypeError NullArgument naming "textToFind" for null; -1 for nothing found.
    int32_t findText(int32_t beginIndex, String* textToFind, bool caseSensitive);
    // The range is beginIndex to endIndex - 1.
    bool getSelected(int32_t beginIndex, int32_t endIndex);
    void setSelected(int32_t beginIndex, int32_t endIndex, bool select);
    String* getSelectedText(bool includeLineEndings);
    String* getText(int32_t beginIndex, int32_t endIndex, bool includeLineEndings);
    double hitTestTextNearPos(double x, double y, double maxDistance);
    void setSelectColor(uint32_t hexColor);
    // An Array of one object per glyph of the range, made by the older engine's run
    // objects carried over as AMF0; null when there is nothing to report.
    ScriptObject* getTextRunInfo(int32_t beginIndex, int32_t endIndex);

private:
    String* stringOf(void* rep);

    Gelmo::WriteBarrier<vello::TextSnapshot> m_record;
};

// `textSnapshot` of a container: a new snapshot of the static text of its timeline's
// children, or null when the container is off every display list or holds none.
// SecurityError NoSecurityContext without running code.
ScriptObject* containerTextSnapshot(ContainerObject* container);

} // namespace ovrik
