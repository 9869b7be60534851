// The native half of vello.desktop.Clipboard: the script object behind every Clipboard,
// which owns its native clipboard (NativeClipboard.h) and applies the access rules before
// any operation reaches it, and the class object, which owns the one general clipboard.
//
// Writes are granted to a clipboard script made, while a data handler stores its data,
// to trusted callers and to the application sandbox; reads to a clipboard script made,
// during the dispatch of a paste event and to the application sandbox. Otherwise a write
// is SecurityError 2191 and a read 2179; null arguments are TypeError 2007 after the check.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/events/EventDispatcherObject.h"

#include "memory/GCWeakRef.h"
#include "memory/WriteBarrier.h"
#include "vm/core/ClassClosure.h"

#include <cstdint>

namespace ovrik {

class ArrayObject;
class BitmapDataObject;
class ByteArrayObject;
class Clipboard;
class ClipboardObject;
class FunctionObject;

class ClipboardClass : public ClassClosure {
public:
    explicit ClipboardClass(VTable* cvtable);
    ~ClipboardClass() override;

    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;

    // --- Natives ---

    // The one general clipboard, made on first use by the script constructor and then
    // given a native clipboard that is not transient.
    ClipboardObject* get_generalClipboard();

    playerglobal::slots::Clipboard_class m_slots;

private:
    Gelmo::WriteBarrierRC<ClipboardObject> m_generalClipboard;
};

class ClipboardObject : public EventDispatcherObject {
public:
    ClipboardObject(VTable* vtable, ScriptObject* delegate);
    // The native clipboard is told, unless the player is shutting down, and freed.
    ~ClipboardObject() override;

    // --- Natives ---

    ArrayObject* get_formats();
    bool get_alive() const;
    bool get_canReadContents() const;
    bool get_canWriteContents() const;
    // False for the general clipboard; otherwise the native clipboard's answer.
    bool get_supportsFilePromise();
    // The SWF version of the code that made this object (the root movie's when no code's
    // context was recorded).
    int32_t get_swfVersion() const;
    void setHandlerStoringData(bool value) { m_handlerStoringData = value; }

    void clear();
    void clearData(String* format);
    void nativeSetHandler(String* format, FunctionObject* handler);
    void putString(String* string);
    void putHTML(String* html);
    void putRTF(ByteArrayObject* rtf);
    void putURL(String* url);
    void putBitmapData(BitmapDataObject* bitmapData);
    void nativePutFileList(ArrayObject* osPaths);
    void putByteArray(String* format, ByteArrayObject* bytes);
    void putObjectReference(String* format, Atom object);
    // Refused on the general clipboard before any check.
    void nativePutFilePromiseList(ArrayObject* filePromises);

    String* getString();
    String* getHTML();
    ByteArrayObject* getRTF();
    String* getURL();
    BitmapDataObject* getBitmapData();
    ArrayObject* getFileList();
    ByteArrayObject* getByteArray(String* format);
    Atom getObjectReference(String* format);
    // Null on the general clipboard before any check.
    ArrayObject* nativeGetFilePromiseList();

    // --- For the class and the native clipboard ---

    // Replaces the transient native clipboard by the general clipboard's.
    void makeGeneral();
    Clipboard* nativeClipboard() const { return m_clipboard; }
    bool handlerStoringData() const { return m_handlerStoringData; }
    // Where the native clipboard keeps what it holds, and its handlers: collected
    // objects of this one's, made on first use.
    ArrayObject* dataStore();
    ArrayObject* handlerStore();

    void checkWriteAccess();
    void checkReadAccess();

private:
    void checkNull(const void* value, const char* name);

    Clipboard* m_clipboard = nullptr;
    bool m_handlerStoringData = false;
    // -1 when no code's context was recorded.
    int32_t m_swfVersion = -1;
    // Whether the core lives: the collector may reap this object after the core is gone.
    Gelmo::WriteBarrier<Gelmo::GCWeakRef> m_coreAlive;
    Gelmo::WriteBarrierRC<ArrayObject> m_dataStore;
    Gelmo::WriteBarrierRC<ArrayObject> m_handlerStore;
};

} // namespace ovrik
