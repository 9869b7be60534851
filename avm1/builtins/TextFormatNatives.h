// The TextFormat family (id 110) of the native table: a text format object (type 18)
// keeps all its state in a `TextFormatRecord`, its native data; the family constructs
// it, reads and writes each attribute with the null rule of unset attributes and the
// rounding rules of the SWF version, and measures a text in the format
// (getTextExtent, index 43).
#pragma once

#include <cstdint>

namespace vello {

class CorePlayer;
class Script2Host;
class ScriptObject;
class TextFormatRecord;
struct NativeCallInfo;

class TextFormatObject {
public:
    // Type code 18, the property names of the SWF version in force (19, or 17 below
    // SWF 8) bound to the family from index 1, and an own "getTextExtent" member
    // (native data 43).
    static void setUp(ScriptObject* object, Script2Host& player);
    // A new record in the player's collector, initialised; null when it cannot be had.
    static TextFormatRecord* newRecord(Script2Host& player);
    // The object's native data becomes `record`, released by `TextFormatRecord::destroy`
    // as the object dies.
    static void attach(ScriptObject* object, TextFormatRecord* record);
    // The record of a text format object; null for any other object.
    static TextFormatRecord* recordOf(ScriptObject* object);
};

void textFormatNatives(NativeCallInfo* call);

// Puts the dispatcher into the native table.
void installTextFormatNatives();

} // namespace vello
