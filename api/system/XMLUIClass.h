// The class object of quenby.utils.XMLUI: operations for movies that run inside the
// authoring tool. The player is not that tool: the class exists so that movies naming it
// load, construction raises ArgumentError 2012 and each operation IllegalOperationError
// 2013, whatever its arguments.
#pragma once

#include "api/events/StaticOnlyClass.h"

namespace ovrik {

class String;

class XMLUIClass : public StaticOnlyClass {
public:
    using StaticOnlyClass::StaticOnlyClass;

    // --- Natives ---

    [[noreturn]] String* getProperty(String* name);
    [[noreturn]] void setProperty(String* name, String* value);
    [[noreturn]] void accept();
    [[noreturn]] void cancel();

private:
    [[noreturn]] void refuse();
};

} // namespace ovrik
