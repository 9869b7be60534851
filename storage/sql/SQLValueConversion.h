// Engine values and ActionScript values, on the main thread: result columns become values
// by their engine type and the affinity of the table column they came from (a date column
// gives Dates, a boolean column Booleans, an XML column XML, blobs are read as AMF 3), rows
// become properties of row objects, and the parameters object of a statement becomes its
// parameter records.
#pragma once

#include "storage/sql/SQLRows.h"

#include "vm/core/Atom.h"

namespace ovrik {

class ExecuteSQLStatement;
class PlayerToplevel;
class ScriptObject;

// The value of one column of `row`. What blob decoding or a Date construction throws goes
// on to the caller; an XML text that does not parse stays a String.
Atom columnValue(const SQLRow& row, int32_t column, PlayerToplevel* toplevel);

// Sets every column of `row` as a public property of `object`, named by its column; a
// column whose conversion or property set throws is reported as uncaught and left unset,
// and the others are still set. Never throws.
void fillRowObject(const SQLRow& row, ScriptObject* object, PlayerToplevel* toplevel);

// The properties of `parameters` in its enumeration order as the operation's parameter
// records: a Number that survives a round trip through a 32-bit integer is an integer, a
// Date its time value, XML and XMLList their XML text, any other object its AMF 3
// encoding. What a conversion throws leaves the call. No property, no list.
void captureParameters(ExecuteSQLStatement& operation, ScriptObject* parameters);

} // namespace ovrik
