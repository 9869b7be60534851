// The native clipboard behind one script Clipboard: the operations the script object's
// natives reach once their access checks passed, and this platform's clipboard.
//
// `ovrik::Clipboard` is the platform-independent base: the owner, the transient flag
// (a clipboard made by script, as against the general one) and the three flags the
// compiled half reads. `ovrik::LinuxClipboard` keeps every format's data in its owner,
// where the collector traces it, except the general clipboard's text, which is the
// machine's clipboard text (platform/Clipboard.h): a put writes it and a get reads it.
// The machine's clipboard carries only text, so HTML, RTF, URLs, bitmaps, file lists,
// object references and byte arrays stay in this process.
//
// Every operation runs on the player's script thread.
#pragma once

#include "vm/core/Atom.h"

#include <string>
#include <vector>

namespace platform {
class Clipboard;
}

namespace ovrik {

class ArrayObject;
class BitmapDataObject;
class ByteArrayObject;
class ClipboardObject;
class FunctionObject;
class String;

class Clipboard {
public:
    Clipboard(ClipboardObject* owner, bool transient)
        : m_owner(owner)
        , m_transient(transient)
    {
    }
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;

    // Frees the clipboard.
    virtual void destroy() = 0;
    // No file promises unless a platform class says otherwise.
    virtual bool supportsFilePromise() { return false; }
    virtual ArrayObject* getFilePromiseList() { return nullptr; }
    virtual void putFilePromiseList(ArrayObject*) {}
    virtual ~Clipboard();

    // The format names held; null where the platform lists none.
    virtual ArrayObject* getFormats() = 0;
    virtual void clear() = 0;
    virtual void clearData(String* format) = 0;
    // The owner is being finalised while the player runs on.
    virtual void ownerFinalized() = 0;
    virtual Atom getObjectReference(String* format) = 0;
    virtual void putObjectReference(String* format, Atom object) = 0;
    virtual ByteArrayObject* getByteArray(String* format) = 0;
    virtual void putByteArray(String* format, ByteArrayObject* bytes) = 0;
    virtual String* getString() = 0;
    virtual void putString(String* string) = 0;
    virtual String* getHTML() = 0;
    virtual void putHTML(String* html) = 0;
    virtual ByteArrayObject* getRTF() = 0;
    virtual void putRTF(ByteArrayObject* rtf) = 0;
    virtual void setHandler(String* format, FunctionObject* handler) = 0;
    virtual String* getURL() = 0;
    virtual void putURL(String* url) = 0;
    virtual BitmapDataObject* getBitmapData() = 0;
    virtual void putBitmapData(BitmapDataObject* bitmapData) = 0;
    // Files made from the paths held.
    virtual ArrayObject* getFileList() = 0;
    virtual void putFileList(ArrayObject* osPaths) = 0;

    ClipboardObject* owner() const { return m_owner; }
    bool transient() const { return m_transient; }
    bool alive() const { return m_alive; }
    bool canRead() const { return m_canRead; }
    bool canWrite() const { return m_canWrite; }

protected:
    ClipboardObject* m_owner = nullptr;
    bool m_transient = false;
    bool m_alive = false;
    bool m_canRead = false;
    bool m_canWrite = false;
};

class LinuxClipboard final : public Clipboard {
public:
    static LinuxClipboard* create(ClipboardObject* owner, bool transient);

    void destroy() override { delete this; }

    ArrayObject* getFormats() override;
    void clear() override;
    void clearData(String* format) override;
    // The data goes with the owner; the machine's text stays.
    void ownerFinalized() override {}
    Atom getObjectReference(String* format) override;
    void putObjectReference(String* format, Atom object) override;
    ByteArrayObject* getByteArray(String* format) override;
    void putByteArray(String* format, ByteArrayObject* bytes) override;
    String* getString() override;
    void putString(String* string) override;
    String* getHTML() override;
    void putHTML(String* html) override;
    ByteArrayObject* getRTF() override;
    void putRTF(ByteArrayObject* rtf) override;
    void setHandler(String* format, FunctionObject* handler) override;
    String* getURL() override;
    void putURL(String* url) override;
    BitmapDataObject* getBitmapData() override;
    void putBitmapData(BitmapDataObject* bitmapData) override;
    ArrayObject* getFileList() override;
    void putFileList(ArrayObject* osPaths) override;

private:
    LinuxClipboard(ClipboardObject* owner, bool transient);

    // The general clipboard's text is the machine's.
    bool textIsPlatforms(const std::string& format) const;
    platform::Clipboard& platformClipboard() const;

    // What is held under `format`, after running its handler when nothing is (undefined
    // for nothing).
    Atom read(const std::string& format);
    // Holds `value` under `format` (undefined drops it), dropping its handler.
    void write(const std::string& format, Atom value);
    void drop(const std::string& format);
    void remember(const std::string& format);

    String* stringAt(const std::string& format);
    void putStringAt(const std::string& format, String* value);
    ByteArrayObject* bytesAt(const std::string& format);
    void putBytesAt(const std::string& format, ByteArrayObject* bytes);

    // The formats with data or a handler, in the order they were first put.
    std::vector<std::string> m_formats;
};

} // namespace ovrik
