#include "api/desktop/clipboard/NativeClipboard.h"

#include "api/desktop/clipboard/ClipboardObject.h"
#include "api/display-compiled/playerglobal_ids.h"
#include "api/display/BitmapDataObject.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "platform/Clipboard.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ByteArray.h"
#include "vm/core/AvmCore.h"
#include "vm/core/StringHolders.h"
#include "vm/core/VTable.h"
#include "vm/exec/FunctionObject.h"

#include <algorithm>

namespace ovrik {

namespace {

constexpr const char* kTextFormat = "tarmo:text";
constexpr const char* kHtmlFormat = "tarmo:html";
constexpr const char* kRtfFormat = "tarmo:rtf";
constexpr const char* kUrlFormat = "tarmo:url";
constexpr const char* kBitmapFormat = "tarmo:bitmap";
constexpr const char* kFileListFormat = "tarmo:file list";
constexpr const char* kSystemPrefix = "tarmo:";
constexpr const char* kVelloPrefix = "vello:";
constexpr const char* kReferencePrefix = "tarmo:reference:";
constexpr const char* kSerializationPrefix = "tarmo:serialization:";

std::string utf8(const String* text)
{
    Utf8StringHolder held(text);
    return held.c_str() ? std::string(held.c_str(), size_t(held.length())) : std::string();
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->vtable()->toplevel());
}

// A copy of the bytes, its position at the start; the source is left as it was.
ByteArrayObject* copyBytes(PlayerToplevel* toplevel, const ByteArrayObject* source)
{
    auto* const byteArrays = static_cast<ByteArrayClass*>(toplevel->builtinClass(BuiltinClassId::ByteArray));
    ByteArrayObject* const copy = byteArrays->constructByteArray();
    const ByteArray& bytes = source->byteArray();
    if (bytes.length() > 0)
        copy->byteArray().write(bytes.buffer(), bytes.length());
    copy->byteArray().setPosition(0);
    return copy;
}

} // namespace

Clipboard::~Clipboard()
{
    m_owner = nullptr;
    m_transient = false;
    m_alive = false;
    m_canRead = false;
    m_canWrite = false;
}

LinuxClipboard::LinuxClipboard(ClipboardObject* owner, bool transient)
    : Clipboard(owner, transient)
{
    m_alive = true;
    m_canRead = true;
    m_canWrite = true;
}

LinuxClipboard* LinuxClipboard::create(ClipboardObject* owner, bool transient)
{
    return new LinuxClipboard(owner, transient);
}

bool LinuxClipboard::textIsPlatforms(const std::string& format) const
{
    return !m_transient && format == kTextFormat;
}

platform::Clipboard& LinuxClipboard::platformClipboard() const
{
    PlayerAvmCore* const core = m_owner->playerCore();
    auto* const player = core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
    if (player)
        return player->platformClipboard();
    // A core without a player (a bare test core) still keeps its text, in the process.
    static platform::MemoryClipboard processClipboard;
    return processClipboard;
}

void LinuxClipboard::remember(const std::string& format)
{
    if (std::find(m_formats.begin(), m_formats.end(), format) == m_formats.end())
        m_formats.push_back(format);
}

void LinuxClipboard::drop(const std::string& format)
{
    AvmCore* const core = m_owner->core();
    const Atom key = stringAtom(core->internStringUTF8(format.c_str()));
    m_owner->dataStore()->deleteAtomProperty(key);
    m_owner->handlerStore()->deleteAtomProperty(key);
    if (textIsPlatforms(format))
        platformClipboard().clear();
    m_formats.erase(std::remove(m_formats.begin(), m_formats.end(), format), m_formats.end());
}

void LinuxClipboard::write(const std::string& format, Atom value)
{
    AvmCore* const core = m_owner->core();
    const Atom key = stringAtom(core->internStringUTF8(format.c_str()));
    m_owner->handlerStore()->deleteAtomProperty(key);
    if (value == undefinedAtom) {
        drop(format);
        return;
    }
    m_owner->dataStore()->setAtomProperty(key, value);
    remember(format);
}

Atom LinuxClipboard::read(const std::string& format)
{
    AvmCore* const core = m_owner->core();
    const Atom key = stringAtom(core->internStringUTF8(format.c_str()));
    ArrayObject* const data = m_owner->dataStore();
    if (data->hasAtomProperty(key))
        return data->getAtomProperty(key);
    ArrayObject* const handlers = m_owner->handlerStore();
    if (!handlers->hasAtomProperty(key))
        return undefinedAtom;
    // The handler runs once, on the first read that finds nothing; what it stores is read.
    const Atom handler = handlers->getAtomProperty(key);
    handlers->deleteAtomProperty(key);
    if (isObject(handler)) {
        Atom argv[1] = {nullObjectAtom};
        atomPtr<ScriptObject>(handler)->call(0, argv);
    }
    return data->hasAtomProperty(key) ? data->getAtomProperty(key) : undefinedAtom;
}

String* LinuxClipboard::stringAt(const std::string& format)
{
    const Atom held = read(format);
    return isString(held) ? atomPtr<String>(held) : nullptr;
}

void LinuxClipboard::putStringAt(const std::string& format, String* value)
{
    write(format, value ? stringAtom(value) : undefinedAtom);
}

ByteArrayObject* LinuxClipboard::bytesAt(const std::string& format)
{
    const Atom held = read(format);
    if (!isObject(held))
        return nullptr;
    return copyBytes(toplevelOf(m_owner), static_cast<ByteArrayObject*>(atomPtr<ScriptObject>(held)));
}

void LinuxClipboard::putBytesAt(const std::string& format, ByteArrayObject* bytes)
{
    write(format, bytes ? copyBytes(toplevelOf(m_owner), bytes)->atom() : undefinedAtom);
}

ArrayObject* LinuxClipboard::getFormats()
{
    PlayerToplevel* const toplevel = toplevelOf(m_owner);
    AvmCore* const core = m_owner->core();
    ArrayObject* const names = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    std::vector<std::string> listed;
    auto add = [&](const std::string& name) {
        if (std::find(listed.begin(), listed.end(), name) != listed.end())
            return;
        listed.push_back(name);
        names->setUintProperty(names->getLength(), stringAtom(core->newStringUTF8(name.c_str())));
    };
    if (!m_transient && platformClipboard().hasText())
        add(kTextFormat);
    for (const std::string& format : m_formats) {
        if (startsWith(format, kReferencePrefix))
            add(format.substr(std::char_traits<char>::length(kReferencePrefix)));
        else if (startsWith(format, kSerializationPrefix))
            add(format.substr(std::char_traits<char>::length(kSerializationPrefix)));
        else if (startsWith(format, kSystemPrefix) || startsWith(format, kVelloPrefix))
            add(format);
    }
    return names;
}

void LinuxClipboard::clear()
{
    const std::vector<std::string> formats = m_formats;
    for (const std::string& format : formats)
        drop(format);
    if (!m_transient)
        platformClipboard().clear();
}

void LinuxClipboard::clearData(String* format)
{
    const std::string name = utf8(format);
    drop(name);
    drop(kReferencePrefix + name);
    drop(kSerializationPrefix + name);
}

Atom LinuxClipboard::getObjectReference(String* format)
{
    const Atom held = read(utf8(format));
    return held == undefinedAtom ? nullObjectAtom : held;
}

void LinuxClipboard::putObjectReference(String* format, Atom object)
{
    // A null reference is held as null: the format is there, its value null.
    write(utf8(format), object == undefinedAtom ? nullObjectAtom : object);
}

ByteArrayObject* LinuxClipboard::getByteArray(String* format)
{
    return bytesAt(utf8(format));
}

void LinuxClipboard::putByteArray(String* format, ByteArrayObject* bytes)
{
    putBytesAt(utf8(format), bytes);
}

String* LinuxClipboard::getString()
{
    if (!m_transient) {
        // A handler registered for the text runs when the machine holds none.
        if (!platformClipboard().hasText())
            read(kTextFormat);
        const std::optional<std::string> text = platformClipboard().text();
        return text ? m_owner->core()->newStringUTF8(text->c_str(), int32_t(text->size())) : nullptr;
    }
    return stringAt(kTextFormat);
}

void LinuxClipboard::putString(String* string)
{
    if (!m_transient) {
        AvmCore* const core = m_owner->core();
        m_owner->handlerStore()->deleteAtomProperty(stringAtom(core->internStringUTF8(kTextFormat)));
        platformClipboard().setText(utf8(string));
        return;
    }
    putStringAt(kTextFormat, string);
}

String* LinuxClipboard::getHTML()
{
    return stringAt(kHtmlFormat);
}

void LinuxClipboard::putHTML(String* html)
{
    putStringAt(kHtmlFormat, html);
}

ByteArrayObject* LinuxClipboard::getRTF()
{
    return bytesAt(kRtfFormat);
}

void LinuxClipboard::putRTF(ByteArrayObject* rtf)
{
    putBytesAt(kRtfFormat, rtf);
}

void LinuxClipboard::setHandler(String* format, FunctionObject* handler)
{
    // The handler stands for the data from now on: what was held goes.
    const std::string name = utf8(format);
    drop(name);
    AvmCore* const core = m_owner->core();
    m_owner->handlerStore()->setAtomProperty(stringAtom(core->internStringUTF8(name.c_str())), handler->atom());
    remember(name);
}

String* LinuxClipboard::getURL()
{
    return stringAt(kUrlFormat);
}

void LinuxClipboard::putURL(String* url)
{
    putStringAt(kUrlFormat, url);
}

BitmapDataObject* LinuxClipboard::getBitmapData()
{
    const Atom held = read(kBitmapFormat);
    if (!isObject(held))
        return nullptr;
    return static_cast<BitmapDataObject*>(atomPtr<ScriptObject>(held))->clone();
}

void LinuxClipboard::putBitmapData(BitmapDataObject* bitmapData)
{
    write(kBitmapFormat, bitmapData ? bitmapData->clone()->atom() : undefinedAtom);
}

ArrayObject* LinuxClipboard::getFileList()
{
    const Atom held = read(kFileListFormat);
    if (!isObject(held))
        return nullptr;
    auto* const paths = static_cast<ArrayObject*>(atomPtr<ScriptObject>(held));
    PlayerToplevel* const toplevel = toplevelOf(m_owner);
    ArrayObject* const files = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    ClassClosure* const fileClass = toplevel->getPlayerClass(playerglobal::cid::File);
    const uint32_t count = paths->getLength();
    for (uint32_t i = 0; i < count; ++i) {
        const Atom path = paths->getUintProperty(i);
        ScriptObject* const file =
            toplevel->constructObject(fileClass, "S", isString(path) ? atomPtr<String>(path) : nullptr);
        files->setUintProperty(i, file->atom());
    }
    return files;
}

void LinuxClipboard::putFileList(ArrayObject* osPaths)
{
    if (!osPaths) {
        write(kFileListFormat, undefinedAtom);
        return;
    }
    // The paths as Strings, in a list of the clipboard's own.
    PlayerToplevel* const toplevel = toplevelOf(m_owner);
    AvmCore* const core = m_owner->core();
    ArrayObject* const paths = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    const uint32_t count = osPaths->getLength();
    for (uint32_t i = 0; i < count; ++i)
        paths->setUintProperty(i, stringAtom(core->atomToString(osPaths->getUintProperty(i))));
    write(kFileListFormat, paths->atom());
}

} // namespace ovrik
