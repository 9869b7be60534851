// The class object of quenby.utils.CustomActions: the authoring tool's custom actions.
// The player is not that tool: each member checks its arguments for null in order
// (TypeError 2007), then raises IllegalOperationError 2013.
#pragma once

#include "api/events/StaticOnlyClass.h"

namespace ovrik {

class ArrayObject;
class String;

class CustomActionsClass : public StaticOnlyClass {
public:
    using StaticOnlyClass::StaticOnlyClass;

    // --- Natives ---

    [[noreturn]] void installActions(String* name, String* data);
    [[noreturn]] void uninstallActions(String* name);
    [[noreturn]] String* getActions(String* name);
    [[noreturn]] ArrayObject* get_actionsList();

private:
    [[noreturn]] void refuse();
};

} // namespace ovrik
