// The runtime's interface texts (the captions of a text field's own menu, say): a table
// of key and value strings read once, on the first lookup, from the resource file
// "ContentUIText.xml" of the runtime's resource bundle.
//
// `rsc::ResourceManager` is the process-wide owner of that table and the reader of
// resource files; `rsc::Plat_ResourceManager` finds the file in the runtime's bundle
// (`TarmoBundle`) and reads it from the disk. Both the table and the manager go at the
// runtime's teardown, as deleteables, the table first. A file that is missing, cannot
// be read or is not well-formed leaves the table unloaded: every lookup answers the
// empty text and looks for the file again.
//
// The file (outside data: it comes with the bundle) is XML, UTF-8 or UTF-16 by its
// byte-order mark:
//
//   <asf>
//     <str name="EDIT__COPY"><val>Copy</val></str>
//   </asf>
//
// Only the element names "asf", "str" and "val" and the attribute "name" are read,
// exactly as written; anything else is ignored. A value is the first text child of its
// "val"; the last value of a key in document order wins.
#pragma once

#include "player/core/VelloString.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ovrik {
class AvmCore;
class ElementE4XNode;
class String;
} // namespace ovrik

namespace vello {
class CorePlayer;
class VelloFileString;
} // namespace vello

namespace rsc {

// Keys and values in UTF-8, ordered byte by byte.
class TextStringDictionary {
public:
    // Stores `value` under `key`, replacing the value a key already has.
    void set(const char* key, const char* value);
    // The value of `key`, or null.
    const vello::VelloString* find(const char* key) const;
    size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    // The teardown's release of the process-wide manager's table: it goes, and the
    // manager's field is cleared.
    static void ClearDeleteable();

private:
    std::map<vello::VelloString, vello::VelloString> m_entries;
};

// A resource file's bytes, followed by two zero bytes, so that 8-bit and 16-bit text
// ends with a terminator.
struct ResourceBuffer {
    static constexpr size_t kTerminatorBytes = 2;
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
};

// The text of a resource file as UTF-8, chosen by its first bytes: EF BB BF (UTF-8,
// the mark dropped), FE FF and FF FE (UTF-16 of that byte order, converted), anything
// else UTF-8 whole. A 16-bit text ends at its first zero unit; null reads as the empty
// text.
std::string decodeResourceText(const uint8_t* bytes, size_t length);

// `text` parsed into a document: an element without name whose children are the
// top-level nodes. Elements, their attributes and their text (CDATA sections read as
// text) are kept; comments, instructions and declarations are not. Null for text that
// is not well-formed: a tokenizer error, an end tag that closes no open element of its
// name, or an element left open.
ovrik::ElementE4XNode* parseResourceDocument(ovrik::AvmCore* core, ovrik::String* text);

// Adds the interface texts of `document` to `dictionary`.
void fillTextDictionary(const ovrik::ElementE4XNode* document, TextStringDictionary& dictionary);

class ResourceManager {
public:
    // The process-wide manager, made with `player` on first use (later calls keep the
    // manager's player while it lives; see `playerGone`).
    static ResourceManager* instance(vello::CorePlayer* player);
    // The teardown's release of the process-wide manager.
    static void DeleteInstance();
    // The process-wide manager when there is one; this makes none.
    static ResourceManager* current();
    // A player that goes leaves the manager, which reads with the next player that
    // asks for it.
    static void playerGone(const vello::CorePlayer* player);

    virtual ~ResourceManager() = default;

    // The path of the interface-text file; false when there is none.
    virtual bool getInterfaceTextPath(vello::VelloFileString& path) = 0;
    // The size of the file at `path`, and its bytes when the manager holds them (else
    // null); false, with null and 0, when it cannot be read.
    virtual bool getResourceInfo(const vello::VelloFileString& path, const uint8_t*& data, uint32_t& size) = 0;
    // The file's bytes into `buffer` when they fit `capacity`, their count in `read`;
    // false, with 0, otherwise.
    virtual bool readResource(const vello::VelloFileString& path, uint8_t* buffer, uint32_t capacity,
                              uint32_t& read) = 0;

    // The bytes of the file at `path`; none when it cannot be read whole.
    ResourceBuffer readResourceFile(const vello::VelloFileString& path);
    // The table, loaded first while it is not. Null after the teardown released it.
    TextStringDictionary* getDictionary();
    // The text of `key`; the empty text when the table has none.
    const char* lookupText(const char* key);

    bool loaded() const { return m_loaded; }
    vello::CorePlayer* player() const { return m_player; }

protected:
    // Makes the table and registers its release.
    explicit ResourceManager(vello::CorePlayer* player);

private:
    friend class TextStringDictionary;

    void loadDictionary();

    TextStringDictionary* m_dictionary = nullptr;
    vello::CorePlayer* m_player = nullptr;
    bool m_loaded = false;
};

// The manager of this host: the file of the runtime's bundle, read from the disk.
class Plat_ResourceManager final : public ResourceManager {
public:
    static constexpr const char* kInterfaceTextName = "ContentUIText";
    static constexpr const char* kInterfaceTextType = "xml";

    explicit Plat_ResourceManager(vello::CorePlayer* player)
        : ResourceManager(player)
    {
    }

    bool getInterfaceTextPath(vello::VelloFileString& path) override;
    bool getResourceInfo(const vello::VelloFileString& path, const uint8_t*& data, uint32_t& size) override;
    bool readResource(const vello::VelloFileString& path, uint8_t* buffer, uint32_t capacity,
                      uint32_t& read) override;
};

} // namespace rsc
