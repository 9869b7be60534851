#include "player/glyphs/CSMTables.h"

namespace saffron {

CSMTable* CSMTables::find(const vello::VelloString& name, int32_t style) const
{
    CSMTable* boldItalic = nullptr;
    for (const std::unique_ptr<CSMTable>& table : m_tables) {
        if (!(table->name() == name))
            continue;
        if (table->style() == style)
            return table.get();
        if (style != kStyleNormal && table->style() == kStyleBoldItalic)
            boldItalic = table.get();
    }
    return boldItalic;
}

CSMTable* CSMTables::emptyTableFor(const vello::VelloString& name, int32_t style)
{
    for (const std::unique_ptr<CSMTable>& table : m_tables) {
        if (table->name() == name && table->style() == style) {
            table->clearEntries();
            return table.get();
        }
    }
    m_tables.push_back(std::make_unique<CSMTable>(name, style));
    return m_tables.back().get();
}

} // namespace saffron
