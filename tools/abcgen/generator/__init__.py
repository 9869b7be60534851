"""The ABC block generator: declaration files (*.as3d) in, ABC blocks and id headers out.

The pipeline is a chain of small stages, each with its own module:

    parser     declaration text -> syntax tree (ast)
    model      syntax tree -> resolved classes, methods, traits and types
    checks     the declaration-level rules the runtime would enforce at load time
    layout     numbering: class, script and method ids, slot ids, dispatch ids,
               interface numbers (the runtime's own binding algorithm, replayed)
    lower      model + layout -> the records of an ABC file (abcfile)
    loadcheck  the reader's structural rules, checked on those records
    abcwriter  records -> bytes
    emit_*     bytes and numbering -> C++ sources and headers

Back ends only read the model, the layout and the lowered file; they never re-parse.
"""
