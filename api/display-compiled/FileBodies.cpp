// vello.filesystem.File's compiled half and its small companions. The class side keeps
// the platform strings, the path tests and the normaliser, the protected root (the
// redline) every File carries with its permission flags, and the standard directories
// with their caches; the instance side resolves paths without leaving that root, computes
// relative paths, parents, native paths and the three URL forms ("file:", "app:",
// "app-storage:"). Paths are worked on as UTF-16 units, so a redline counts what
// ActionScript's `length` counts. StorageVolume is a record of six values;
// StorageVolumeInfo reports no volumes on this platform.
#include "api/display-compiled/playerglobal_compiled.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display-compiled/EventBodies_p.h"

#include "api/filesystem/FileClass.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/RegExpClass.h"
#include "vm/builtins/RegExpObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/CompiledMethodFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/BuiltinGlueNatives.h"
#include "vm/exec/glue/Initialisers.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace ovrik::playerglobal::compiled {

namespace {

using Path = std::u16string;
using Components = std::vector<Path>;

// The permission bits of a File's path record.
constexpr uint32_t kProgrammatic = 8;
constexpr uint32_t kLocalStore = 16;
constexpr uint32_t kTemp = 32;
constexpr uint32_t kAppResource = 64;
// The bits that make a file given without a redline its own root, and those of them
// whose navigation clamps to the root instead of dropping the protection.
constexpr uint32_t kOwnRootMask = kAppResource | kLocalStore | kTemp;
constexpr uint32_t kClampMask = kLocalStore | kAppResource;

PlayerToplevel* playerToplevel(MethodEnv* env)
{
    return static_cast<PlayerToplevel*>(env->toplevel());
}

FileClass& fileClass(MethodEnv* env)
{
    return *static_cast<FileClass*>(playerToplevel(env)->getPlayerClass(cid::File));
}

[[noreturn]] void throwArgumentError(MethodEnv* env, int32_t id)
{
    ErrorClass::throwError(env->toplevel()->argumentErrorClass(), id);
}

[[noreturn]] void throwIllegalOperation(MethodEnv* env, int32_t id)
{
    ErrorClass::throwError(playerToplevel(env)->getPlayerClass(cid::IllegalOperationError), id);
}

// The units of a String; TypeError 1009 for null, as reading a property of null would.
Path unitsOf(MethodEnv* env, String* text)
{
    if (!text)
        aotThrowNullObjectError(env->toplevel());
    const Utf16StringHolder held(text);
    return Path(held.units(), size_t(held.length()));
}

String* stringOf(MethodEnv* env, const Path& units)
{
    return env->core()->newStringUTF16(units.data(), int32_t(units.size()));
}

// String's `split` at one unit: the empty string gives one empty element.
Components split(const Path& text, char16_t separator)
{
    Components parts(1);
    for (const char16_t unit : text) {
        if (unit == separator)
            parts.emplace_back();
        else
            parts.back() += unit;
    }
    return parts;
}

Path join(const Components& parts, size_t first, const Path& separator)
{
    Path joined;
    for (size_t i = first; i < parts.size(); ++i) {
        if (i > first)
            joined += separator;
        joined += parts[i];
    }
    return joined;
}

// The elements of an Array, each converted to a String.
Components componentsOf(MethodEnv* env, ScriptObject* array)
{
    Components components;
    auto* const elements = static_cast<ArrayObject*>(array);
    const uint32_t length = elements->getLength();
    for (uint32_t i = 0; i < length; ++i)
        components.push_back(unitsOf(env, env->core()->atomToString(elements->getUintProperty(i))));
    return components;
}

// --- The class side's path rules, over the class's separator ---

class PathRules {
public:
    explicit PathRules(MethodEnv* env)
        : m_separator(unitsOf(env, fileClass(env).m_fileSlots._separator))
        , m_backslash(m_separator == u"\\")
    {
    }

    const Path& separator() const { return m_separator; }
    bool backslash() const { return m_backslash; }

    bool isRelative(const Path& path) const
    {
        const char16_t first = path.empty() ? 0 : path[0];
        if (m_backslash)
            return first != u'/' && first != u'\\' && path.find(u':') == Path::npos;
        return first != u'/';
    }

    // Whether `path` is `prefix` or lies below it at a component boundary.
    bool hasPrefix(const Path& path, const Path& prefix) const
    {
        if (path.size() < prefix.size())
            return false;
        if (path.size() == prefix.size())
            return path == prefix;
        if (path.compare(0, prefix.size(), prefix) != 0)
            return false;
        if (!prefix.empty() && Path(1, prefix.back()) == m_separator)
            return true;
        return Path(1, path[prefix.size()]) == m_separator;
    }

    // An absolute path without empty, "." or ".." components; with `stayBelow` the extra
    // components never climb above those of `path` itself.
    Path normalize(Path path, const Components* components = nullptr, bool stayBelow = false) const
    {
        if (m_backslash)
            std::replace(path.begin(), path.end(), u'/', u'\\');
        const Components parts = split(path, m_separator.empty() ? u'/' : m_separator[0]);
        size_t first = 0;
        const Path* host = nullptr;
        const Path* drive = nullptr;
        if (m_backslash) {
            if (parts.size() > 2 && parts[0].empty() && parts[1].empty() && !parts[2].empty()) {
                host = &parts[2];
                first = 3;
            } else if (parts.size() > 1 && !parts[0].empty() && parts[0].back() == u':') {
                drive = &parts[0];
                first = 1;
            }
        }
        Components result;
        const auto add = [&result](const Path& component, size_t floor) {
            if (component.empty() || component == u".")
                return;
            if (component != u"..")
                result.push_back(component);
            else if (result.size() > floor)
                result.pop_back();
        };
        for (size_t i = first; i < parts.size(); ++i)
            add(parts[i], 0);
        const size_t floor = stayBelow ? result.size() : 0;
        if (components) {
            for (const Path& component : *components)
                add(component, floor);
        }
        const Path joined = join(result, 0, m_separator);
        Path output;
        if (!m_backslash)
            output = u"/" + joined;
        else if (host)
            output = u"\\\\" + *host + u"\\" + joined;
        else if (drive)
            output = *drive + u"\\" + joined;
        else if (!result.empty() && result[0].find(u':') == Path::npos)
            output = u"\\" + joined;
        else if (result.size() == 1 && result[0].find(u':') != Path::npos && result[0].find(u':') > 0)
            output = joined + u"\\";
        else
            output = joined;
        return output.empty() ? m_separator : output;
    }

private:
    Path m_separator;
    bool m_backslash;
};

// --- The path record ---

FileObject& fileOf(MethodEnv* env, ScriptObject* self)
{
    aotCheckReceiver(env, self);
    return *static_cast<FileObject*>(self);
}

// The record's path: null when the file has none.
const Path* nativePathOf(MethodEnv* env, FileReferenceObject* file, Path& storage)
{
    String* const path = fileClass(env)._getNativePathFor(file);
    if (!path)
        return nullptr;
    storage = unitsOf(env, path);
    return &storage;
}

// A file made as a storage, application or temporary root protects its whole path.
void setFileInfo(MethodEnv* env, FileObject& file, String* path, uint32_t flags, uint32_t redline)
{
    if ((flags & kOwnRootMask) && redline == 0)
        redline = uint32_t(unitsOf(env, path).size());
    file._setFileInfo(path, flags | kProgrammatic, redline);
}

FileObject& newFile(MethodEnv* env, String* path = nullptr)
{
    PlayerToplevel* const toplevel = playerToplevel(env);
    ScriptObject* const made = path ? toplevel->constructObject(&fileClass(env), "S", path)
                                    : toplevel->constructObject(&fileClass(env), "");
    if (!made)
        aotThrowNullObjectError(env->toplevel());
    return *static_cast<FileObject*>(made);
}

FileObject& getFile(MethodEnv* env, String* path, uint32_t flags, uint32_t redline)
{
    FileObject& file = newFile(env);
    setFileInfo(env, file, path, flags, redline);
    return file;
}

// Resolves `components` against `self`'s path into `target` (a new File when null),
// never above `self`'s protected root while the result keeps its flags.
FileObject& resolveComponents(MethodEnv* env, FileObject& self, const Components& components, FileObject* target,
                              bool stayBelow)
{
    FileObject& result = target ? *target : newFile(env);
    Path baseStorage;
    const Path* base = nativePathOf(env, &self, baseStorage);
    if (!base)
        throwIllegalOperation(env, errors::kCallOutOfSequence);
    const PathRules rules(env);
    Path full = rules.normalize(*base, &components, stayBelow);
    FileClass& files = fileClass(env);
    uint32_t redline = files._getRedlineFor(&self);
    uint32_t flags = files._getFlagsFor(&self);
    const Path root = base->substr(0, redline);
    if (redline != 0 && !rules.hasPrefix(full, root)) {
        if (flags & kClampMask) {
            full = root;
        } else {
            flags = kProgrammatic;
            redline = 0;
        }
    }
    setFileInfo(env, result, stringOf(env, full), flags, redline);
    return result;
}

// --- The cached directory paths ---

using DirectoryNative = String* (FileClass::*)();

// The cache when it holds a path, else the path `fill` gives, kept in the slot.
String* cachedPath(MethodEnv* env, String* cached, uint32_t slotId, const std::function<Path()>& fill)
{
    if (cached && cached->length() > 0)
        return cached;
    String* const path = stringOf(env, fill());
    storeSlotAtom(&fileClass(env), slotId - 1, stringAtom(path));
    return path;
}

String* directoryPath(MethodEnv* env, String* cached, uint32_t slotId, DirectoryNative native)
{
    return cachedPath(env, cached, slotId, [&] { return PathRules(env).normalize(unitsOf(env, (fileClass(env).*native)())); });
}

String* appDataDirectoryPath(MethodEnv* env)
{
    FileClass& files = fileClass(env);
    return cachedPath(env, files.m_fileSlots.m_appDataDirectoryPath, slot::File_static_m_appDataDirectoryPath, [&] {
        const Path publisher = unitsOf(env, files._getPubId());
        const PathRules rules(env);
        // The natives in this order, each time the cache is filled.
        Path path = unitsOf(env, files.initAppDataDirRoot()) + rules.separator();
        path += unitsOf(env, files._getAppId());
        if (!publisher.empty())
            path += u"." + publisher;
        return rules.normalize(path);
    });
}

String* appStorageDirectoryPath(MethodEnv* env)
{
    FileClass& files = fileClass(env);
    return cachedPath(env, files.m_fileSlots.m_appStorageDirectoryPath, slot::File_static_m_appStorageDirectoryPath,
                      [&] {
                          const PathRules rules(env);
                          return rules.normalize(unitsOf(env, appDataDirectoryPath(env)) + rules.separator()
                                                 + u"Local Store");
                      });
}

String* appResourceDirectoryPath(MethodEnv* env)
{
    FileClass& files = fileClass(env);
    return directoryPath(env, files.m_fileSlots.m_appResourceDirectoryPath, slot::File_static_m_appResourceDirectoryPath,
                         &FileClass::initAppResourceDir);
}

FileObject& applicationStorageDirectory(MethodEnv* env)
{
    FileObject& directory = getFile(env, appStorageDirectoryPath(env), kLocalStore, 0);
    FileClass& files = fileClass(env);
    if (files.m_fileSlots.ensureappStorageDir) {
        directory.createDirectory();
        storeSlotAtom(&files, slot::File_static_ensureappStorageDir - 1, falseAtom);
    }
    return directory;
}

FileObject& applicationDirectory(MethodEnv* env)
{
    return getFile(env, appResourceDirectoryPath(env), kAppResource, 0);
}

// --- Relative paths and URLs ---

// The path from `self` to `ref` joined with "/", or null where there is none.
String* relativePath(MethodEnv* env, FileObject& self, FileReferenceObject* ref, bool withParentSteps)
{
    if (!ref)
        throwArgumentError(env, errors::kNullArgument);
    FileClass& files = fileClass(env);
    files._checkAccessFor(&self);
    files._checkAccessFor(ref);
    const uint32_t mineFlags = files._getFlagsFor(&self);
    const uint32_t theirFlags = files._getFlagsFor(ref);
    if ((mineFlags & kLocalStore) != (theirFlags & kLocalStore) || (mineFlags & kAppResource) != (theirFlags & kAppResource))
        return nullptr;
    const PathRules rules(env);
    const auto partsOf = [&](FileReferenceObject* file) {
        Components parts = split(unitsOf(env, files._getNativePathFor(file)), rules.separator()[0]);
        if (parts.size() == 1 && parts[0].empty())
            parts.clear();
        return parts;
    };
    const Components mine = partsOf(&self);
    const Components theirs = partsOf(ref);
    if (!withParentSteps && theirs.size() < mine.size())
        return nullptr;
    size_t i = 0;
    while (i < mine.size() && i < theirs.size() && mine[i] == theirs[i])
        ++i;
    if (!withParentSteps)
        return i == mine.size() ? stringOf(env, join(theirs, i, u"/")) : nullptr;
    if (i < 1)
        return nullptr;
    if (i < 3 && rules.backslash() && mine.size() > 1 && mine[0].empty() && mine[1].empty())
        return nullptr; // only the network host is shared
    if (i < 3 && !rules.backslash() && mine.size() > 1 && mine[0].empty() && (mine[1] == u"mnt" || mine[1] == u"Volumes"))
        return nullptr; // only a mount point is shared
    Path relative;
    for (size_t up = i; up < mine.size(); ++up)
        relative += up > i ? u"/.." : u"..";
    const Path rest = join(theirs, i, u"/");
    if (!relative.empty() && !rest.empty())
        relative += u"/";
    return stringOf(env, relative + rest);
}

// "<scheme>:" and each component of the path below `root`, percent-encoded.
String* rootedUrl(MethodEnv* env, FileObject& root, FileObject& self, const char16_t* scheme)
{
    String* const relative = relativePath(env, root, &self, false);
    if (!relative)
        throwIllegalOperation(env, errors::kCallOutOfSequence);
    ScriptObject* const global = &fileClass(env); // any object of this toplevel
    Path output;
    for (const Path& component : split(unitsOf(env, relative), u'/'))
        output += u"/" + unitsOf(env, glue::encodeURIComponent(global, stringOf(env, component)));
    return stringOf(env, Path(scheme) + (output.empty() ? u"/" : output));
}

void setNativePath(MethodEnv* env, FileObject& self, String* value)
{
    FileClass& files = fileClass(env);
    files._checkAccessFor(nullptr);
    if (!value)
        throwArgumentError(env, errors::kNullArgument);
    const PathRules rules(env);
    const Path path = unitsOf(env, value);
    if (path.empty() || rules.isRelative(path))
        throwArgumentError(env, errors::kInvalidParameter);
    self._setFileInfo(stringOf(env, rules.normalize(path)), kProgrammatic, 0);
}

// Group `index` of a RegExp match: empty when it did not take part.
Path groupOf(MethodEnv* env, ArrayObject* match, uint32_t index, bool& matched)
{
    const Atom group = match->getUintProperty(index);
    matched = AvmCore::toBoolean(group);
    return matched ? unitsOf(env, env->core()->atomToString(group)) : Path();
}

void setUrl(MethodEnv* env, FileObject& self, String* value)
{
    FileClass& files = fileClass(env);
    const Atom found = RegExpObject::as(files.m_fileSlots.uriParts->atom())->exec(value);
    if (!isObject(found))
        throwArgumentError(env, errors::kInvalidParameter);
    auto* const match = atomPtr<ArrayObject>(found);
    bool present = false;
    Path scheme = groupOf(env, match, 2, present);
    if (!present)
        throwArgumentError(env, errors::kInvalidParameter);
    for (char16_t& unit : scheme) {
        if (unit >= u'A' && unit <= u'Z')
            unit = char16_t(unit - u'A' + u'a');
    }
    const Path authority = groupOf(env, match, 4, present);
    if (present && authority != u"localhost")
        throwArgumentError(env, errors::kInvalidParameter);
    const Atom pathGroup = match->getUintProperty(5);
    if (isNullOrUndefined(pathGroup))
        aotThrowNullObjectError(env->toplevel());
    const Path path = unitsOf(env, env->core()->atomToString(pathGroup));
    if (path.empty() || path[0] != u'/')
        throwArgumentError(env, errors::kInvalidParameter);
    if (scheme == u"file") {
        setNativePath(env, self, files.pathFromUrl(stringOf(env, u"file://" + path)));
        return;
    }
    if (scheme != u"app-storage" && scheme != u"app")
        throwArgumentError(env, errors::kInvalidParameter);
    FileObject& root = scheme == u"app" ? applicationDirectory(env) : applicationStorageDirectory(env);
    String* const decoded = glue::decodeURIComponent(&fileClass(env), stringOf(env, path));
    resolveComponents(env, root, split(unitsOf(env, decoded), u'/'), &self, true);
}

bool isUnderApplicationDirectory(MethodEnv* env, FileObject& self)
{
    String* const path = fileClass(env)._getNativePathFor(&self);
    return PathRules(env).hasPrefix(unitsOf(env, path), unitsOf(env, appResourceDirectoryPath(env)));
}

} // namespace

// --- File: the class side ---

Atom File_cinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::initSlots(env, self);
    auto& files = *static_cast<FileClass*>(self);
    AvmCore* const core = env->core();
    Gelmo::GC* const gc = core->gc();
    const auto store = [self](uint32_t slotId, Atom value) { storeSlotAtom(self, slotId - 1, value); };
    const auto text = [core](const char* value) { return stringAtom(core->internConstantString(value)); };
    store(slot::File_static_kInvalidCallError, uintToAtom(gc, errors::kCallOutOfSequence));
    store(slot::File_static_kNullPointerError, uintToAtom(gc, errors::kNullArgument));
    store(slot::File_static_kInvalidParamError, uintToAtom(gc, errors::kInvalidParameter));
    store(slot::File_static_kFileBadPathName, uintToAtom(gc, errors::kIllegalPathName));
    store(slot::File_static_kFileAccessDenied, uintToAtom(gc, errors::kFileAccessDenied));
    store(slot::File_static_kFileDoesNotExist, uintToAtom(gc, errors::kFileNotFound));
    store(slot::File_static__systemCharset, stringAtom(files.initSystemCharset()));
    String* const separator = files.initSeparator();
    store(slot::File_static__separator, stringAtom(separator));
    store(slot::File_static__lineEnding, text(separator->equalsLatin1("\\") ? "\r\n" : "\n"));
    store(slot::File_static_kFilePermissionUpload, uintToAtom(gc, 1));
    store(slot::File_static_kFilePermissionProgrammatic, uintToAtom(gc, kProgrammatic));
    store(slot::File_static_kFilePermissionLocalStore, uintToAtom(gc, kLocalStore));
    store(slot::File_static_kFilePermissionTemp, uintToAtom(gc, kTemp));
    store(slot::File_static_kFilePermissionAppResource, uintToAtom(gc, kAppResource));
    auto* const regExps = static_cast<RegExpClass*>(env->toplevel()->builtinClass(BuiltinClassId::RegExp));
    const auto regExp = [&](const char* source, const char* flags) {
        return regExps->newRegExp(core->internConstantString(source), core->internConstantString(flags))->atom();
    };
    store(slot::File_static_pathIsURL, regExp("^ (file | app | app-storage ) : ", "xi"));
    ArrayObject* const parentComps = static_cast<ArrayClass*>(env->toplevel()->arrayClass())->newArray();
    const Atom parent = text("..");
    parentComps->push(&parent, 1);
    store(slot::File_static_parentComps, parentComps->atom());
    for (const uint32_t cache : {slot::File_static_m_userDirectoryPath, slot::File_static_m_documentsDirectoryPath,
                                 slot::File_static_m_desktopDirectoryPath, slot::File_static_m_appDataDirectoryPath,
                                 slot::File_static_m_appStorageDirectoryPath})
        store(cache, nullStringAtom);
    store(slot::File_static_ensureappStorageDir, trueAtom);
    store(slot::File_static_m_appResourceDirectoryPath, nullStringAtom);
    store(slot::File_static_uriParts,
          regExp("^ (([^:\\/?#]+):)? (\\/\\/([^\\/?#]*))? ([^?#]*) (\\?([^#]*))? (\\#(.*))? $", "xi"));
    store(slot::File_static_fileUrlLocalhostPrefix, regExp("^ file:\\/\\/localhost\\/ ", "xi"));
    store(slot::File_static_m_allColons, regExp(":", "g"));
    store(slot::File_static_m_allSlashes, regExp("\\/", "g"));
    store(slot::File_static_m_allBackSlashes, regExp("\\\\", "g"));
    return undefinedAtom;
}

String* File_static_get_separator(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<FileClass*>(self)->m_fileSlots._separator;
}

String* File_static_get_systemCharset(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    auto* const files = static_cast<FileClass*>(self);
    files->_checkAccessFor(nullptr);
    return files->m_fileSlots._systemCharset;
}

String* File_static_get_lineEnding(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return static_cast<FileClass*>(self)->m_fileSlots._lineEnding;
}

bool File_static_pathIsRelative(ScriptObject*, String* path, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return PathRules(env).isRelative(unitsOf(env, path));
}

Atom File_static_pathHasPrefix(ScriptObject*, String* path, String* prefix, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Path units = unitsOf(env, path);
    return booleanAtom(PathRules(env).hasPrefix(units, unitsOf(env, prefix)));
}

String* File_static_normalizePath(ScriptObject*, String* path, ScriptObject* components, bool stayBelowPath,
                                  MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    const Path units = unitsOf(env, path);
    const Components extra = components ? componentsOf(env, components) : Components();
    return stringOf(env, PathRules(env).normalize(units, components ? &extra : nullptr, stayBelowPath));
}

ScriptObject* File_static_getFile(ScriptObject*, String* path, uint32_t flags, uint32_t redline, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &getFile(env, path, flags, redline);
}

String* File_static_get_userDirectoryPath(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return directoryPath(env, static_cast<FileClass*>(self)->m_fileSlots.m_userDirectoryPath,
                         slot::File_static_m_userDirectoryPath, &FileClass::initUserDir);
}

String* File_static_get_documentsDirectoryPath(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return directoryPath(env, static_cast<FileClass*>(self)->m_fileSlots.m_documentsDirectoryPath,
                         slot::File_static_m_documentsDirectoryPath, &FileClass::initDocumentsDir);
}

String* File_static_get_desktopDirectoryPath(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return directoryPath(env, static_cast<FileClass*>(self)->m_fileSlots.m_desktopDirectoryPath,
                         slot::File_static_m_desktopDirectoryPath, &FileClass::initDesktopDir);
}

String* File_static_get_appDataDirectoryPath(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return appDataDirectoryPath(env);
}

String* File_static_get_appStorageDirectoryPath(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return appStorageDirectoryPath(env);
}

String* File_static_get_appResourceDirectoryPath(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return appResourceDirectoryPath(env);
}

ScriptObject* File_static_get_userDirectory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &getFile(env, File_static_get_userDirectoryPath(self, env), 0, 0);
}

ScriptObject* File_static_get_documentsDirectory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &getFile(env, File_static_get_documentsDirectoryPath(self, env), 0, 0);
}

ScriptObject* File_static_get_desktopDirectory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &getFile(env, File_static_get_desktopDirectoryPath(self, env), 0, 0);
}

ScriptObject* File_static_get_applicationStorageDirectory(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &applicationStorageDirectory(env);
}

ScriptObject* File_static_get_applicationDirectory(ScriptObject*, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &applicationDirectory(env);
}

ScriptObject* File_static_createTempFile(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &newFile(env, static_cast<FileClass*>(self)->_createTempFile());
}

ScriptObject* File_static_createTempDirectory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return &newFile(env, static_cast<FileClass*>(self)->_createTempDirectory());
}

// --- File: the instance side ---

Atom File_iinit(ScriptObject* self, String* path, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    if (!path)
        return undefinedAtom;
    aotCheckReceiver(env, self);
    const bool isUrl = isObject(RegExpObject::as(fileClass(env).m_fileSlots.pathIsURL->atom())->exec(path));
    Atom argv[] = {self->atom(), stringAtom(path)};
    const uint32_t setter = isUrl ? disp::File_set_url : disp::File_set_nativePath;
    self->vtable()->methodEnv(setter - 1)->invokeAtoms(1, argv);
    return undefinedAtom;
}

String* File_toString(ScriptObject* self, MethodEnv* env)
{
    return EventDispatcher_toString(self, env);
}

Atom File_setFileInfo(ScriptObject* self, String* path, uint32_t flags, uint32_t redline, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    setFileInfo(env, fileOf(env, self), path, flags, redline);
    return undefinedAtom;
}

bool File_get_exists(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return fileOf(env, self)._exists();
}

bool File_get_isHidden(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return fileOf(env, self)._isHidden();
}

bool File_get_isDirectory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return fileOf(env, self)._isDirectory();
}

bool File_get_isPackage(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return fileOf(env, self)._isPackage();
}

bool File_get_isSymbolicLink(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return fileOf(env, self)._isSymbolicLink();
}

Atom File_cancel(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    fileOf(env, self)._cancel();
    return undefinedAtom;
}

ScriptObject* File_resolvePath(ScriptObject* self, String* path, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    if (!path)
        throwArgumentError(env, errors::kNullArgument);
    const PathRules rules(env);
    Path units = unitsOf(env, path);
    if (!rules.isRelative(units))
        return &newFile(env, path);
    if (rules.backslash())
        std::replace(units.begin(), units.end(), u'\\', u'/');
    return &resolveComponents(env, file, split(units, u'/'), nullptr, false);
}

ScriptObject* File_resolveComponents(ScriptObject* self, ScriptObject* components, ScriptObject* target,
                                     bool stayBelowPath, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    if (!components)
        aotThrowNullObjectError(env->toplevel());
    return &resolveComponents(env, file, componentsOf(env, components), static_cast<FileObject*>(target),
                              stayBelowPath);
}

String* File_getRelativePath(ScriptObject* self, ScriptObject* ref, bool withParentSteps, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return relativePath(env, fileOf(env, self), static_cast<FileReferenceObject*>(ref), withParentSteps);
}

ScriptObject* File_get_parent(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    FileObject& parent = resolveComponents(env, file, {u".."}, nullptr, false);
    FileClass& files = fileClass(env);
    String* const mine = files._getNativePathFor(&file);
    String* const theirs = files._getNativePathFor(&parent);
    return mine && theirs && unitsOf(env, mine) == unitsOf(env, theirs) ? nullptr : &parent;
}

String* File_get_nativePath(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    FileClass& files = fileClass(env);
    files._checkPathAccessFor(&file);
    return files._getNativePath(&file);
}

Atom File_set_nativePath(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    setNativePath(env, fileOf(env, self), value);
    return undefinedAtom;
}

Atom File_canonicalize(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    FileClass& files = fileClass(env);
    files._checkPathAccessFor(&file);
    const Path canonical = unitsOf(env, file._getCanonicalPath());
    const PathRules rules(env);
    const Path full = rules.normalize(canonical);
    uint32_t redline = files._getRedlineFor(&file);
    uint32_t flags = files._getFlagsFor(&file);
    if (redline != 0 && !rules.hasPrefix(full, canonical.substr(0, redline))) {
        flags = kProgrammatic;
        redline = 0;
    }
    file._setFileInfo(stringOf(env, full), flags, redline);
    return undefinedAtom;
}

String* File_get_url(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    FileClass& files = fileClass(env);
    files._checkAccessFor(&file);
    const uint32_t flags = files._getFlagsFor(&file);
    if (flags & kLocalStore)
        return rootedUrl(env, applicationStorageDirectory(env), file, u"app-storage:");
    if (flags & kAppResource)
        return rootedUrl(env, applicationDirectory(env), file, u"app:");
    String* url = files.urlFromPath(files._getNativePathFor(&file));
    if (unitsOf(env, url) == u"file:")
        return env->core()->internConstantString("file:///");
    return RegExpObject::as(files.m_fileSlots.fileUrlLocalhostPrefix->atom())
        ->replaceByString(url, env->core()->internConstantString("file:///"));
}

Atom File_set_url(ScriptObject* self, String* value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    setUrl(env, fileOf(env, self), value);
    return undefinedAtom;
}

ScriptObject* File_clone(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    FileClass& files = fileClass(env);
    String* const path = files._getNativePathFor(&file);
    if (!path || path->length() == 0)
        return &newFile(env);
    return &getFile(env, path, files._getFlagsFor(&file), files._getRedlineFor(&file));
}

// Named for the storage directory, the test is against the application directory.
bool File__isInApplicationStorageDirectory(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    return isUnderApplicationDirectory(env, fileOf(env, self));
}

Atom File_openWithDefaultApplication(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    if (isUnderApplicationDirectory(env, file))
        throwIllegalOperation(env, errors::kIllegalPathName);
    fileClass(env)._checkAccessFor(&file);
    if (file._isBlackListed())
        throwIllegalOperation(env, errors::kFileAccessDenied);
    if (!file._exists())
        ErrorClass::throwError(env->toplevel()->builtinClass(BuiltinClassId::IOError), errors::kFileNotFound);
    file._openWithDefaultApplication();
    return undefinedAtom;
}

bool File_get_downloaded(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    fileClass(env)._checkAccessFor(&file);
    return file._getDownloadedStatus();
}

Atom File_set_downloaded(ScriptObject* self, bool value, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    FileObject& file = fileOf(env, self);
    fileClass(env)._checkAccessFor(&file);
    file._setDownloadedStatus(value);
    return undefinedAtom;
}

// --- StorageVolume and StorageVolumeInfo ---

Atom StorageVolume_iinit(ScriptObject* self, ScriptObject* rootDirPath, String* name, bool writable, bool removable,
                         String* fileSysType, String* drive, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    glue::constructSuper(env, self);
    detail::storeSlot(self, slot::StorageVolume__rootDir, detail::objectAtomOf(rootDirPath));
    detail::storeSlot(self, slot::StorageVolume__name, detail::stringAtomOrNull(name));
    detail::storeSlot(self, slot::StorageVolume__isWritable, booleanAtom(writable));
    detail::storeSlot(self, slot::StorageVolume__isRemovable, booleanAtom(removable));
    detail::storeSlot(self, slot::StorageVolume__fileSystemType, detail::stringAtomOrNull(fileSysType));
    detail::storeSlot(self, slot::StorageVolume__drive, detail::stringAtomOrNull(drive));
    return undefinedAtom;
}

ScriptObject* StorageVolume_get_rootDirectory(ScriptObject* self, MethodEnv* env)
{
    return detail::objectSlot(env, self, slot::StorageVolume__rootDir);
}

String* StorageVolume_get_name(ScriptObject* self, MethodEnv* env)
{
    return detail::stringSlot(env, self, slot::StorageVolume__name);
}

String* StorageVolume_get_drive(ScriptObject* self, MethodEnv* env)
{
    return detail::stringSlot(env, self, slot::StorageVolume__drive);
}

bool StorageVolume_get_isWritable(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(detail::readSlot(env, self, slot::StorageVolume__isWritable));
}

bool StorageVolume_get_isRemovable(ScriptObject* self, MethodEnv* env)
{
    return atomGetBoolean(detail::readSlot(env, self, slot::StorageVolume__isRemovable));
}

String* StorageVolume_get_fileSystemType(ScriptObject* self, MethodEnv* env)
{
    return detail::stringSlot(env, self, slot::StorageVolume__fileSystemType);
}

ScriptObject* StorageVolumeInfo_getStorageVolumes(ScriptObject*, MethodEnv*)
{
    return nullptr;
}

ScriptObject* StorageVolumeInfo_static_get_storageVolumeInfo(ScriptObject*, MethodEnv*)
{
    return nullptr;
}

bool StorageVolumeInfo_static_get_isSupported(ScriptObject*, MethodEnv*)
{
    return false;
}

} // namespace ovrik::playerglobal::compiled
