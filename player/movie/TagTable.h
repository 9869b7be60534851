// The table of every tag code a timeline executes: its kind and its handler.
//
// Definition tags (D) run wherever they are met; control tags (C) run only in timelines
// that execute them; early tags (E) were read by the intake and are skipped here. Codes
// outside the table are skipped by their length.
#pragma once

#include <cstdint>

namespace vello {

enum class TagKind : uint8_t { Unknown, Definition, Control, Early };

enum class TagHandler : uint8_t {
    Skip,          // passed over
    End,           // End
    ShowFrame,     // ShowFrame
    FrameLabel,    // the label string, in place
    RecordAbc,     // DoABC, the plain ABC block and SymbolClass: the first ABC position
    ImportAssets,  // SWF 7 and lower only
    Debugger,      // EnableDebugger2: only when the debugger kind matches
    Delegated,     // the handler of the tag's own subsystem
};

struct TagTableRow {
    uint16_t code;
    TagKind kind;
    TagHandler handler;
    const char* name;
    const char* note; // null, or what the row's handler must respect
};

// The row of a code, or null for a code the table does not hold.
const TagTableRow* findTagRow(int32_t code);
// Every row, in table order.
const TagTableRow* tagTableBegin();
const TagTableRow* tagTableEnd();

} // namespace vello
