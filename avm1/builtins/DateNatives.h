// The older engine's Date (id 103 of the native table): its objects (type 8, the time
// value in an 8-byte block of native data), the getters and setters in local time and
// in UTC, the constructor and `UTC`, the date arithmetic with the older engine's own
// rules, and the text form; the zone offset and the text form for the AMF serialiser.
//
// The calendar and the zone are the newer engine's (`ovrik::Date`: years from time
// values, day numbers of years, local time through the system zone); what the older
// engine does differently lives here: the half millisecond of the hour, the 32-bit year
// of a day number, the short years, the day clamp of setMonth from SWF 7 and the time of
// day of dates before 1970 below SWF 8.
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptObject;
class VelloString;
struct NativeCallInfo;

// Id 103, by method index: 0-8 the getters (full year, short year, month, date, day,
// hours, minutes, seconds, milliseconds), 9-15 the setters (full year, month, date,
// hours, minutes, seconds, milliseconds), 16 getTime, 17 setTime, 18
// getTimezoneOffset, 19 toString, 20 setShortYear; 128 + n the UTC forms of 0-15 and
// 20 (128 + 19 is toString; the other indexes below 256 store and answer the clipped
// time); 256 the constructor, 257 `UTC`.
void dateNatives(NativeCallInfo* call);

// Puts it into the native table.
void installDateNatives();

// Minutes that local time lies behind UTC at t, daylight saving included (positive west
// of Greenwich); NaN for NaN.
double dateTimezoneOffset(double t);
// "Invalid Date", or the form "Sat Dec 12 02:20:03 GMT+0000 2026" in local time.
void dateText(double t, VelloString& out);

// The time value of a Date object (type 8 with its block); false for any other object.
bool dateTimeOf(const ScriptObject* object, double& time);
// Makes `object` a Date of time value `time` (not clipped): its block is made or
// rewritten, its type becomes 8. An object carrying another kind of native data stays
// as it is.
void makeDateObject(ScriptObject* object, double time);

} // namespace vello
