#include "player/host/ResourceManager.h"

#include "player/core/UtfConverters.h"
#include "player/core/VelloFileString.h"
#include "player/host/CorePlayer.h"
#include "player/host/Deleteable.h"
#include "player/host/TarmoBundle.h"

#include "vm/builtins/E4XNode.h"
#include "vm/builtins/XMLTokenizer.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

#include "memory/SystemAlloc.h"

#include "platform/FileData.h"

#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

namespace rsc {

namespace {

ResourceManager* s_instance = nullptr;

// --- The file's text ---

// UTF-16 bytes (a last odd byte dropped) as UTF-8, up to the first zero unit.
std::string utf16AsUTF8(const uint8_t* bytes, size_t length, bool bigEndian)
{
    std::u16string units(length / 2, u'\0');
    std::memcpy(units.data(), bytes, units.size() * sizeof(char16_t));
    char* text = vello::utf16ToUTF8(units.c_str(), bigEndian);
    if (!text)
        return {};
    std::string owned(text);
    Gelmo::systemFree(text);
    return owned;
}

// --- The document ---

// Whether end tag `endName` ("/name") closes `element`.
bool closes(ovrik::String* endName, const ovrik::E4XNode* element)
{
    const ovrik::String* name = element->localName();
    if (!name || endName->length() != name->length() + 1)
        return false;
    for (int32_t i = 0; i < name->length(); ++i) {
        if (endName->charCodeAt(i + 1) != name->charCodeAt(i))
            return false;
    }
    return true;
}

ovrik::ElementE4XNode* openElement(ovrik::AvmCore* core, ovrik::ElementE4XNode* parent, const ovrik::XMLToken& tag)
{
    Gelmo::GC* const gc = core->gc();
    ovrik::ElementE4XNode* element = ovrik::ElementE4XNode::create(gc, parent);
    element->setQualifiedName(core, tag.text, nullptr);
    ovrik::String* name = nullptr;
    ovrik::String* value = nullptr;
    for (uint32_t index = 0; ovrik::XMLTokenizer::nextAttribute(tag, index, name, value);) {
        ovrik::AttributeE4XNode* attribute = ovrik::AttributeE4XNode::create(gc, element, value);
        attribute->setQualifiedName(core, name, nullptr);
        element->addAttribute(attribute);
    }
    parent->appendChild(element);
    return element;
}

// --- The filler ---

// Text nodes have no name.
bool named(const ovrik::E4XNode* node, const char* name)
{
    const ovrik::String* localName = node->localName();
    return localName && localName->equalsLatin1(name);
}

const ovrik::String* attributeValue(const ovrik::E4XNode* element, const char* name)
{
    for (uint32_t i = 0, count = element->attributeCount(); i < count; ++i) {
        const ovrik::E4XNode* attribute = element->attributeAt(i);
        if (named(attribute, name))
            return attribute->text();
    }
    return nullptr;
}

const ovrik::String* firstText(const ovrik::E4XNode* element)
{
    for (uint32_t i = 0, count = element->childCount(); i < count; ++i) {
        const ovrik::E4XNode* child = element->childAt(i);
        if (child->kind() == ovrik::kTextNode)
            return child->text();
    }
    return nullptr;
}

// Calls `visit` with each child element of `element` named `name`, in document order.
template <typename Visit>
void forEachChildNamed(const ovrik::E4XNode* element, const char* name, Visit&& visit)
{
    for (uint32_t i = 0, count = element->childCount(); i < count; ++i) {
        const ovrik::E4XNode* child = element->childAt(i);
        if (named(child, name))
            visit(child);
    }
}

} // namespace

// --- TextStringDictionary ---

void TextStringDictionary::set(const char* key, const char* value)
{
    m_entries.insert_or_assign(vello::VelloString(key), vello::VelloString(value));
}

const vello::VelloString* TextStringDictionary::find(const char* key) const
{
    const auto found = m_entries.find(vello::VelloString(key));
    return found == m_entries.end() ? nullptr : &found->second;
}

void TextStringDictionary::ClearDeleteable()
{
    if (s_instance)
        delete std::exchange(s_instance->m_dictionary, nullptr);
}

// --- Decoding, parsing, filling ---

std::string decodeResourceText(const uint8_t* bytes, size_t length)
{
    if (!bytes)
        return {};
    switch (vello::detectByteOrderMark(bytes, length)) {
    case vello::ByteOrderMark::Utf8:
        return std::string(reinterpret_cast<const char*>(bytes + 3), length - 3);
    case vello::ByteOrderMark::Utf16BigEndian:
        return utf16AsUTF8(bytes + 2, length - 2, true);
    case vello::ByteOrderMark::Utf16LittleEndian:
        return utf16AsUTF8(bytes + 2, length - 2, false);
    case vello::ByteOrderMark::None:
        break;
    }
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

ovrik::ElementE4XNode* parseResourceDocument(ovrik::AvmCore* core, ovrik::String* text)
{
    ovrik::ElementE4XNode* const document = ovrik::ElementE4XNode::create(core->gc(), nullptr);
    ovrik::ElementE4XNode* open = document;
    ovrik::XMLTokenizer tokenizer(core, text);
    ovrik::XMLToken token(core->gc());
    for (;;) {
        const int32_t status = tokenizer.getNext(token);
        if (status == ovrik::XMLTokenizer::kEnd)
            return open == document ? document : nullptr;
        if (status != ovrik::XMLTokenizer::kToken)
            return nullptr;
        switch (token.type) {
        case ovrik::XMLToken::kTag:
            if (token.text->length() > 0 && token.text->charCodeAt(0) == u'/') {
                if (open == document || !closes(token.text, open))
                    return nullptr;
                open = open->parent();
            } else {
                ovrik::ElementE4XNode* element = openElement(core, open, token);
                if (!token.empty)
                    open = element;
            }
            break;
        case ovrik::XMLToken::kText:
        case ovrik::XMLToken::kCDATA:
            open->appendChild(ovrik::TextE4XNode::create(core->gc(), open, token.text));
            break;
        default:
            break;
        }
    }
}

void fillTextDictionary(const ovrik::ElementE4XNode* document, TextStringDictionary& dictionary)
{
    forEachChildNamed(document, "asf", [&](const ovrik::E4XNode* asf) {
        forEachChildNamed(asf, "str", [&](const ovrik::E4XNode* str) {
            const ovrik::String* key = attributeValue(str, "name");
            if (!key)
                return;
            const vello::VelloString keyText(key);
            forEachChildNamed(str, "val", [&](const ovrik::E4XNode* val) {
                if (const ovrik::String* value = firstText(val))
                    dictionary.set(keyText.c_str(), vello::VelloString(value).c_str());
            });
        });
    });
}

// --- ResourceManager ---

ResourceManager* ResourceManager::instance(vello::CorePlayer* player)
{
    if (!s_instance) {
        s_instance = new Plat_ResourceManager(player);
        new runtime::DeleteableHelper<ResourceManager*, &ResourceManager::DeleteInstance>(s_instance);
    } else if (!s_instance->m_player) {
        s_instance->m_player = player;
    }
    return s_instance;
}

void ResourceManager::DeleteInstance()
{
    delete std::exchange(s_instance, nullptr);
}

ResourceManager* ResourceManager::current()
{
    return s_instance;
}

void ResourceManager::playerGone(const vello::CorePlayer* player)
{
    if (s_instance && s_instance->m_player == player)
        s_instance->m_player = nullptr;
}

ResourceManager::ResourceManager(vello::CorePlayer* player)
    : m_dictionary(new TextStringDictionary)
    , m_player(player)
{
    new runtime::DeleteableHelper<TextStringDictionary*, &TextStringDictionary::ClearDeleteable>(m_dictionary);
}

ResourceBuffer ResourceManager::readResourceFile(const vello::VelloFileString& path)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!getResourceInfo(path, data, size))
        return {};
    ResourceBuffer buffer;
    buffer.bytes.reset(new (std::nothrow) uint8_t[size_t(size) + ResourceBuffer::kTerminatorBytes]);
    if (!buffer.bytes)
        return {};
    if (data) {
        std::memcpy(buffer.bytes.get(), data, size);
    } else {
        uint32_t read = 0;
        if (!readResource(path, buffer.bytes.get(), size, read) || read != size)
            return {};
    }
    std::memset(buffer.bytes.get() + size, 0, ResourceBuffer::kTerminatorBytes);
    buffer.length = size;
    return buffer;
}

TextStringDictionary* ResourceManager::getDictionary()
{
    if (!m_loaded)
        loadDictionary();
    return m_dictionary;
}

void ResourceManager::loadDictionary()
{
    vello::VelloFileString path;
    if (!m_dictionary || !getInterfaceTextPath(path))
        return;
    ovrik::AvmCore* const core = m_player ? m_player->avmCore() : nullptr;
    if (!core)
        return;
    ovrik::ElementE4XNode* document = nullptr;
    {
        // A file that cannot be read is no document, not an empty one.
        const ResourceBuffer file = readResourceFile(path);
        if (!file.bytes)
            return;
        const std::string text = decodeResourceText(file.bytes.get(), file.length);
        if (text.size() > size_t(std::numeric_limits<int32_t>::max()))
            return;
        document = parseResourceDocument(core, core->newStringUTF8(text.data(), int32_t(text.size())));
    }
    if (!document)
        return;
    m_loaded = true;
    fillTextDictionary(document, *m_dictionary);
}

const char* ResourceManager::lookupText(const char* key)
{
    const TextStringDictionary* dictionary = getDictionary();
    const vello::VelloString* value = dictionary && key ? dictionary->find(key) : nullptr;
    return value ? value->c_str() : "";
}

// --- Plat_ResourceManager ---

namespace {

// The player's general file manager, or one of the moment without a player.
template <typename Use>
bool withFileManager(vello::CorePlayer* player, Use use)
{
    if (vello::CTFileManager* files = player ? player->services().m_fileManager.get() : nullptr)
        return use(*files);
    vello::CTFileManager temporary;
    return use(temporary);
}

std::string pathText(const vello::VelloFileString& path)
{
    const char* const text = path.utf8();
    return text ? text : "";
}

} // namespace

bool Plat_ResourceManager::getInterfaceTextPath(vello::VelloFileString& path)
{
    const std::optional<std::string> found =
        runtime::TarmoBundle::tarmobundle()->pathForResource(kInterfaceTextName, kInterfaceTextType);
    if (!found)
        return false;
    path.setUTF8(found->c_str());
    return true;
}

bool Plat_ResourceManager::getResourceInfo(const vello::VelloFileString& path, const uint8_t*& data, uint32_t& size)
{
    data = nullptr;
    size = 0;
    return withFileManager(player(), [&](vello::CTFileManager& files) {
        int64_t length = 0;
        if (!files.getFileSize(pathText(path), length))
            return false;
        // The low 32 bits, as a resource counts its size.
        size = uint32_t(uint64_t(length));
        return true;
    });
}

bool Plat_ResourceManager::readResource(const vello::VelloFileString& path, uint8_t* buffer, uint32_t capacity,
                                        uint32_t& read)
{
    read = 0;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!getResourceInfo(path, data, size) || capacity < size)
        return false;
    return withFileManager(player(), [&](vello::CTFileManager& files) {
        std::unique_ptr<vello::IVelloFileReadOnly> file = files.openFileForRead(pathText(path));
        uint32_t done = 0;
        for (uint32_t got = 1; file && done < size && got > 0; done += got) {
            if (!file->read(buffer + done, size - done, got))
                return false;
        }
        if (!file || done != size)
            return false;
        read = size;
        return true;
    });
}

} // namespace rsc
