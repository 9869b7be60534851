// Filling virtual tables: one method environment per method-table index of a type.
//
// The core allocates a VTable with room for its environments; linking fills it once,
// before its first use. A type's own methods (new ones and overrides) get environments
// of their own, bound to the scope chain the table is linked with; an index whose
// method the base table's type holds too shares the base table's environment, so a
// subclass costs one environment per method it adds or overrides. Linking resolves the
// type first when nothing has.
#pragma once

#include <cstdint>

namespace ovrik {

class MethodEnv;
class MethodInfo;
class ScopeChain;
class String;
class Traits;
class VTable;

// Fills `vtable` with its method environments and its initialiser's environment; a
// table that is linked already is left as it is. Resolution errors are VerifyErrors
// raised through the table's toplevel.
void linkMethods(VTable* vtable, ScopeChain* scope);

// A new environment for `method` in `scope`.
MethodEnv* makeMethodEnv(VTable* vtable, MethodInfo* method, ScopeChain* scope);

// The class-side table of Vector specialised for `parameter`, whose instance type is
// named `instanceName` ("Vector.<T>"): `vectorVTable` is the Vector class's table. The
// class side ("Vector.<T>$") is made on the first request and found by name after;
// both tables follow Vector.<*>'s, sharing its methods and its instance initialiser,
// and are linked in copies of its scope chains.
VTable* newParameterizedVTables(VTable* vectorVTable, Traits* parameter, String* instanceName);

// An estimate of the memory the table, its instance table and the environments it
// made itself (not those it shares with its base) use.
uint64_t vtableBytesUsed(const VTable* vtable);

} // namespace ovrik
