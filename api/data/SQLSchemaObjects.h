// The schema objects of SQLConnection.loadSchema: the rows the schema load delivers
// (storage/sql/GetSQLSchemaOperation.h) become SQLTableSchema, SQLViewSchema,
// SQLIndexSchema and SQLTriggerSchema objects, tables and views with SQLColumnSchema
// objects for their columns, appended to the connection's pending SQLSchemaResult.
#pragma once

#include <cstddef>

namespace ovrik {

class ArrayObject;
class SQLConnectionObject;
struct SQLSchemaRow;

namespace sql {

// 0 when the first `n` units of `text` (of `length` units) are the `n` characters of
// `name`, otherwise the difference of the first unequal pair, or +1 or -1 at an end.
int compareTextWithAscii(const char16_t* text, size_t length, const char* name, size_t n);

// The object of one schema row, pushed onto the list of its type; a row of any other type
// builds nothing. What a value's conversion throws goes on.
void buildSchemaObject(SQLConnectionObject* connection, const char* databaseName, SQLSchemaRow& row,
                       ArrayObject* indices, ArrayObject* tables, ArrayObject* triggers, ArrayObject* views);

} // namespace sql
} // namespace ovrik
