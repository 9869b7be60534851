#include "player/host/Deleteable.h"

#include <memory>
#include <utility>

namespace runtime {

namespace {

// Made by the first registration. At process exit the vector goes, if one is left,
// without deleting what it lists: those objects belong to a runtime that never tore
// down. At namespace scope, it is set up before any exit handler is registered, so it
// goes after them all (a runtime torn down at exit still finds it).
std::unique_ptr<std::vector<Deleteable*>> s_registry;

std::unique_ptr<std::vector<Deleteable*>>& registry()
{
    return s_registry;
}

} // namespace

Deleteable::Deleteable()
{
    auto& objects = registry();
    if (!objects)
        objects = std::make_unique<std::vector<Deleteable*>>();
    objects->push_back(this);
}

void Deleteable::deleteAll()
{
    auto& objects = registry();
    if (!objects)
        return;
    // By index: a destructor may register another object, which then goes too.
    for (size_t i = 0; i < objects->size(); ++i)
        delete std::exchange((*objects)[i], nullptr);
    objects.reset();
}

size_t Deleteable::registeredCount()
{
    const auto& objects = registry();
    return objects ? objects->size() : 0;
}

} // namespace runtime
