// The older engine's FileReference and FileReferenceList (ids 2204 and 2205 of the native
// table): the administrator's file settings checked for the calling code, then the
// reference's browse, upload, download and cancel, its seven properties ("name", "type",
// "size", "modificationDate", "creationDate", "creator", "postData"), and a list's
// browse for several files, whose picked files become FileReference objects of its
// "fileList". Refusals answer false and send no event.
#pragma once

#include <memory>
#include <string>

namespace vello {

class CorePlayer;
class ScriptObject;
struct FileFilterTable;
struct NativeCallInfo;

// Id 2204: 200 the constructor, 0 browse(typelist), 1 upload(url, fieldName, test),
// 2 download(url, defaultName), 3 cancel(), 300 to 310 the properties' getters and the
// postData setter.
void fileReferenceNative(NativeCallInfo* call);
// Id 2205: 0 browse(typelist).
void fileReferenceListNative(NativeCallInfo* call);

// The dialog's filters of a typelist (objects with "description", "extension" and,
// for all or none, "macType"), or null for an empty or malformed list.
std::unique_ptr<FileFilterTable> buildFiltersAS2(CorePlayer& player, ScriptObject* array);

// A picked file of a list's browse: a new FileReference object for `path` (constructed
// by the class at "vello.net.FileReference" when a movie defined one) pushed on the
// list's "fileList" (nothing when the list has none).
void addFileListEntryAS2(CorePlayer& player, ScriptObject& list, const std::string& path);

// Puts ids 2204 and 2205 into the native table.
void installFileReferenceNatives();

} // namespace vello
