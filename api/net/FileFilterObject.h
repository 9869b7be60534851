// vello.net.FileFilter: one entry of a browse dialog's file-type list (its three texts,
// stored as given), and the conversion of an Array of them into the dialog's filter
// table, which both FileReference and FileReferenceList browse with.
#pragma once

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include "player/host/FileDialogs.h"

#include <memory>

namespace ovrik {

class ArrayObject;
class PlayerToplevel;
class String;

class FileFilterClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class FileFilterObject : public ScriptObject {
public:
    FileFilterObject(VTable* vtable, ScriptObject* delegate);

    String* get_description() const { return m_description.value(); }
    void set_description(String* value) { m_description.set(gc(), this, value); }
    String* get_extension() const { return m_extension.value(); }
    void set_extension(String* value) { m_extension.set(gc(), this, value); }
    String* get_macType() const { return m_macType.value(); }
    void set_macType(String* value) { m_macType.set(gc(), this, value); }

private:
    Gelmo::WriteBarrierRC<String> m_description;
    Gelmo::WriteBarrierRC<String> m_extension;
    Gelmo::WriteBarrierRC<String> m_macType;
};

// The table of the filters of `filters`, read in order while its elements are valid
// FileFilters; none valid, or a macType given on some only, throws ArgumentError 2097.
std::unique_ptr<vello::FileFilterTable> parseFileFilterArray(PlayerToplevel* toplevel, ArrayObject* filters);

// The checks both browses make before any dialog, in order: the networking mode
// (SecurityError naming `api`), the settings against reading files and uploads (2086), a
// user action (2176) and no other browse open (2041).
void checkBrowseAllowed(PlayerToplevel* toplevel, const char* api);

} // namespace ovrik
