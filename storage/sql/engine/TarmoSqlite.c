/*
** The engine as the runtime links it: Debian's SQLite, with our typed-affinity call sites
** patched in (typed-affinity.patch), and the typed affinities themselves, which work on
** the engine's values and so are compiled in its translation unit.
*/
#include "sqlite3.c"
#include "SqlTypedAffinity.c"
