#include "api/data/SQLSchemaObjects.h"

#include "api/data/SQLConnectionObject.h"
#include "api/data/SQLReports.h"
#include "storage/sql/GetSQLSchemaOperation.h"
#include "storage/sql/SQLValueConversion.h"

#include "player/core/ArrayList.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/RunCaught.h"
#include "vm/core/String.h"

#include "api/display-compiled/playerglobal_ids.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ovrik {

namespace pcid = playerglobal::cid;

namespace {

// The columns of a schema row.
constexpr int32_t kNameColumn = 0;
constexpr int32_t kSqlColumn = 1;
constexpr int32_t kTableColumn = 2;
constexpr int32_t kTypeColumn = 3;

enum class SchemaKind { Table, Trigger, Index, View };

struct KindWord {
    const char* word;
    SchemaKind kind;
    uint32_t cid;
};

// In the order they are compared.
const KindWord kKindWords[] = {
    {"table", SchemaKind::Table, pcid::SQLTableSchema},
    {"trigger", SchemaKind::Trigger, pcid::SQLTriggerSchema},
    {"index", SchemaKind::Index, pcid::SQLIndexSchema},
    {"view", SchemaKind::View, pcid::SQLViewSchema},
};

std::string textOf(const SQLRow& row, int32_t column)
{
    size_t length = 0;
    const char16_t* units = row.text(column, length);
    std::string text;
    for (size_t i = 0; units && i < length; ++i)
        text += units[i] < 0x80 ? char(units[i]) : '?';
    return text;
}

ArrayObject* listOf(PlayerToplevel* toplevel, ScriptObject* result, const char* name)
{
    const Atom value = toplevel->getPublicProperty(result->atom(), toplevel->core()->internConstantString(name));
    return toplevel->asArray(value);
}

void push(ArrayObject* list, ScriptObject* object)
{
    if (!list || !object)
        return;
    const Atom value = object->atom();
    list->push(&value, 1);
}

ArrayObject* columnSchemas(PlayerToplevel* toplevel, const std::vector<SQLColumnDetail>& details)
{
    ArrayObject* columns = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray(uint32_t(details.size()));
    ClassClosure* cls = toplevel->getPlayerClass(pcid::SQLColumnSchema);
    uint32_t index = 0;
    for (const SQLColumnDetail& detail : details) {
        ScriptObject* column = toplevel->constructObject(
            cls, "sbbbss", detail.name.c_str(), int(detail.primaryKey), int(detail.allowNull),
            int(detail.autoIncrement), detail.dataType ? detail.dataType->c_str() : nullptr, detail.collation.c_str());
        columns->setUintProperty(index++, column ? column->atom() : nullObjectAtom);
    }
    return columns;
}

} // namespace

namespace sql {

int compareTextWithAscii(const char16_t* text, size_t length, const char* name, size_t n)
{
    const size_t nameLength = std::strlen(name);
    for (size_t i = 0; i < n; ++i) {
        const bool textEnded = i >= length;
        const bool nameEnded = i >= nameLength;
        if (textEnded || nameEnded)
            return textEnded == nameEnded ? 0 : (textEnded ? -1 : 1);
        const int difference = int(text[i]) - int(static_cast<unsigned char>(name[i]));
        if (difference != 0)
            return difference;
    }
    return 0;
}

void buildSchemaObject(SQLConnectionObject* connection, const char* databaseName, SQLSchemaRow& row,
                       ArrayObject* indices, ArrayObject* tables, ArrayObject* triggers, ArrayObject* views)
{
    size_t typeLength = 0;
    const char16_t* type = row.text(kTypeColumn, typeLength);
    const KindWord* match = nullptr;
    for (const KindWord& candidate : kKindWords) {
        if (type && compareTextWithAscii(type, typeLength, candidate.word, std::strlen(candidate.word)) == 0) {
            match = &candidate;
            break;
        }
    }
    if (!match)
        return;
    PlayerToplevel* toplevel = PlayerToplevel::of(connection->vtable()->toplevel());
    AvmCore* core = toplevel->core();
    String* database = core->newStringUTF8(databaseName ? databaseName : "");
    const Atom name = columnValue(row, kNameColumn, toplevel);
    const Atom sqlText = columnValue(row, kSqlColumn, toplevel);
    Atom last = nullObjectAtom;
    if (match->kind == SchemaKind::Table || match->kind == SchemaKind::View) {
        if (row.includeColumnSchema && !row.columnDetails)
            row.columnDetails = std::make_unique<std::vector<SQLColumnDetail>>(loadColumnDetails(
                row.handle, textOf(row, kTableColumn), row.databaseName, match->kind == SchemaKind::View));
        if (row.columnDetails)
            last = columnSchemas(toplevel, *row.columnDetails)->atom();
    } else {
        last = columnValue(row, kTableColumn, toplevel);
    }
    ScriptObject* object =
        toplevel->constructObject(toplevel->getPlayerClass(match->cid), "Saaa", database, name, sqlText, last);
    switch (match->kind) {
    case SchemaKind::Table:
        push(tables, object);
        break;
    case SchemaKind::View:
        push(views, object);
        break;
    case SchemaKind::Index:
        push(indices, object);
        break;
    case SchemaKind::Trigger:
        push(triggers, object);
        break;
    }
}

} // namespace sql

// ---- The connection's schema results.

void SQLConnectionObject::setPendingSchemaResult(ScriptObject* result)
{
    m_pendingSchemaResult = result;
}

void SQLConnectionObject::newSchemaResult()
{
    if (m_pendingSchemaResult)
        return;
    PlayerToplevel* toplevel = PlayerToplevel::of(vtable()->toplevel());
    ScriptObject* result = toplevel->constructObject(toplevel->getPlayerClass(pcid::SQLSchemaResult), "aaaa",
                                                     nullObjectAtom, nullObjectAtom, nullObjectAtom, nullObjectAtom);
    const Atom value = result->atom();
    m_schemaResults->push(&value, 1);
    m_pendingSchemaResult = result;
}

void SQLConnectionObject::Calls::appendSchemaRows(vello::ArrayList* page, const char* databaseName, bool final)
{
    std::vector<std::unique_ptr<SQLSchemaRow>> rows;
    rows.reserve(size_t(page->size()));
    for (int32_t i = 0; i < page->size(); ++i)
        rows.emplace_back(static_cast<SQLSchemaRow*>(page->get(i)));
    while (page->size() > 0)
        page->removeAt(page->size() - 1);
    PlayerToplevel* toplevel = this->toplevel();
    // What a conversion throws ends the page; the objects built so far stay.
    runCaught(m_owner.playerCore(), [&] {
        m_owner.newSchemaResult();
        ScriptObject* result = m_owner.m_pendingSchemaResult;
        ArrayObject* indices = listOf(toplevel, result, "indices");
        ArrayObject* tables = listOf(toplevel, result, "tables");
        ArrayObject* triggers = listOf(toplevel, result, "triggers");
        ArrayObject* views = listOf(toplevel, result, "views");
        for (const std::unique_ptr<SQLSchemaRow>& row : rows)
            sql::buildSchemaObject(&m_owner, databaseName, *row, indices, tables, triggers, views);
    });
    if (final)
        m_owner.m_pendingSchemaResult.clear();
}

void SQLConnectionObject::Calls::appendSchemaRow(SQLSchemaRow* row, const char* databaseName)
{
    std::unique_ptr<SQLSchemaRow> owned(row);
    PlayerToplevel* toplevel = this->toplevel();
    runCaught(m_owner.playerCore(), [&] {
        m_owner.newSchemaResult();
        ScriptObject* result = m_owner.m_pendingSchemaResult;
        sql::buildSchemaObject(&m_owner, databaseName, *owned, listOf(toplevel, result, "indices"),
                               listOf(toplevel, result, "tables"), listOf(toplevel, result, "triggers"),
                               listOf(toplevel, result, "views"));
    });
}

} // namespace ovrik
