#include "storage/sharedobjects/ScriptVariableStandIn.h"

#include "storage/sharedobjects/SharedObject.h"

#include "net/amf/QKDataParser.h"
#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/core/UtfConverters.h"
#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptObject.h"

#include <bit>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vello {

namespace {

// The AMF0 markers the bodies use.
enum Marker : uint8_t {
    kNumber = 0,
    kBoolean = 1,
    kString = 2,
    kObject = 3,
    kNull = 5,
    kUndefined = 6,
    kReference = 7,
    kEcmaArray = 8,
    kObjectEnd = 9,
    kStrictArray = 10,
    kLongString = 12,
};
// Texts come and go as UTF-8, which the engine reads from SWF 6 on.
constexpr int kUtf8Version = 6;
// The attribute bit of a hidden member.
constexpr uint16_t kHidden = 1;
// The most objects a 16-bit reference names.
constexpr size_t kMaxReference = 0xFFFF;


// The UTF-8 form of a text, made anew: the text's own cached form would stay with texts
// that live on (names), held where the leak checker does not look.
OwnedCString utf8Of(StringRep16* text)
{
    return OwnedCString(text ? utf16ToUTF8(text->buffer(), false) : duplicateCString(""));
}

bool isHidden(const ScriptProperty& record)
{
    return (record.getFlags() & kHidden) != 0;
}

bool isFunctionValue(const ScriptAtom& value)
{
    return value.tag() == ScriptAtom::kObject && value.object() && value.object()->isFunction();
}

class BodyWriter {
public:
    explicit BodyWriter(QKDataParser& out)
        : m_out(out)
    {
    }

    void enter(ScriptObject* object) { m_objects.emplace(object, m_objects.size()); }

    void writeName(StringRep16* name)
    {
        const OwnedCString text = utf8Of(name);
        m_out.putString(text.get(), QKDataParser::kShortString);
    }

    void writeValue(const ScriptAtom& atom, int depth)
    {
        const ScriptAtom value = atom.unboxed();
        switch (value.tag()) {
        case ScriptAtom::kInteger:
            writeNumber(value.intValue());
            return;
        case ScriptAtom::kNumber:
            writeNumber(value.numberValue());
            return;
        case ScriptAtom::kString:
        case ScriptAtom::kName:
            writeString(value);
            return;
        case ScriptAtom::kSpecial:
            if (value.isNull()) {
                m_out.putByte(kNull);
            } else if (value.isUndefined()) {
                m_out.putByte(kUndefined);
            } else {
                m_out.putByte(kBoolean);
                m_out.putByte(value.word() == ScriptAtom::kTrue ? 1 : 0);
            }
            return;
        case ScriptAtom::kObject:
            if (value.object() && !value.object()->isFunction() && depth < ScriptVariableStandIn::kMaxDepth) {
                writeObject(value.object(), depth);
                return;
            }
            break;
        default:
            break;
        }
        m_out.putByte(kUndefined);
    }

private:
    void writeNumber(double number)
    {
        m_out.putByte(kNumber);
        m_out.putQWord(std::bit_cast<uint64_t>(number));
    }

    void writeString(const ScriptAtom& value)
    {
        const OwnedCString text = utf8Of(value.stringRep());
        const bool fits = std::char_traits<char>::length(text.get()) <= 0xFFFF;
        m_out.putByte(fits ? kString : kLongString);
        m_out.putString(text.get(), fits ? QKDataParser::kShortString : QKDataParser::kLongString);
    }

    void writeObject(ScriptObject* object, int depth)
    {
        if (const auto found = m_objects.find(object); found != m_objects.end() && found->second <= kMaxReference) {
            m_out.putByte(kReference);
            m_out.putWord(uint16_t(found->second));
            return;
        }
        enter(object);
        const bool isArray = object->type() == ScriptObject::kTypeArray;
        m_out.putByte(isArray ? kEcmaArray : kObject);
        if (isArray)
            m_out.putDWord(object->getLength());
        for (int32_t i = 0; i < object->recordCount(); ++i) {
            const ScriptProperty& record = object->records()[i];
            StringRep16* const name = record.name();
            if (!name || isHidden(record) || isFunctionValue(record.m_value))
                continue;
            if (isArray && name == object->player().scriptNames().names().m_nameLength.stringRep())
                continue;
            writeName(name);
            writeValue(record.m_value, depth + 1);
        }
        m_out.putWord(0);
        m_out.putByte(kObjectEnd);
    }

    QKDataParser& m_out;
    std::unordered_map<ScriptObject*, size_t> m_objects;
};

class BodyReader {
public:
    BodyReader(QKDataParser& in, ObjectHost& player)
        : m_in(in)
        , m_player(player)
    {
    }

    void enter(ScriptObject* object) { m_objects.push_back(object); }

    // A property name as a name atom; false after a failed read.
    bool readName(ScriptAtom& name)
    {
        const OwnedCString text(m_in.getString(QKDataParser::kShortString));
        if (m_in.error())
            return false;
        m_player.scriptNames().makeName(name, text.get());
        return true;
    }

    // One value into `out` (a fresh atom, not counted: the store that takes it counts it); the marker read
    // goes to `marker`.
    void readValue(ScriptAtom& out, uint8_t& marker, int depth)
    {
        marker = m_in.getByte();
        if (m_in.error())
            return;
        switch (marker) {
        case kNumber:
            out.setNumber(m_player, std::bit_cast<double>(m_in.getQWord()));
            return;
        case kBoolean:
            out.setBoolean(m_in.getByte() != 0);
            return;
        case kString:
        case kLongString: {
            const OwnedCString text(m_in.getString(marker == kString ? QKDataParser::kShortString : QKDataParser::kLongString));
            out.setCString(m_player, text.get(), kUtf8Version);
            return;
        }
        case kNull:
            out.setNull();
            return;
        case kUndefined:
        case kObjectEnd:
            return;
        case kReference: {
            const uint16_t index = m_in.getWord();
            if (index >= m_objects.size())
                break;
            out.setWord(uintptr_t(m_objects[index]) | ScriptAtom::kObject);
            return;
        }
        case kObject:
        case kEcmaArray:
        case kStrictArray:
            if (depth >= ScriptVariableStandIn::kMaxDepth)
                break;
            readObject(out, marker, depth);
            return;
        default:
            break;
        }
        failed();
    }

private:
    void failed()
    {
        // Past the end: every later read fails too, which ends the body.
        m_in.setPosition(m_in.size());
        m_in.getByte();
    }

    void readObject(ScriptAtom& out, uint8_t marker, int depth)
    {
        uint32_t count = 0;
        if (marker != kObject)
            count = m_in.getDWord();
        // Every element of a strict array takes a byte at least.
        if (marker == kStrictArray && count > uint32_t(m_in.size() - m_in.position())) {
            failed();
            return;
        }
        ScriptObject* const object = marker == kObject ? m_player.newScriptObject() : m_player.newArray(0);
        // Uncounted: the store that takes the value counts it.
        out.setWord(uintptr_t(object) | ScriptAtom::kObject);
        enter(object);
        if (marker == kStrictArray) {
            for (uint32_t i = 0; i < count && !m_in.error(); ++i) {
                ScriptAtom name;
                m_player.scriptNames().makeName(name, std::to_string(i).c_str());
                storeValue(object, name, depth);
            }
        } else {
            while (!m_in.error()) {
                ScriptAtom name;
                if (!readName(name))
                    break;
                if (!storeValue(object, name, depth))
                    break;
            }
        }
        if (marker != kObject) {
            ScriptAtom length;
            length.setInt(int32_t(std::min<uint32_t>(count, ScriptAtom::kIntMax)), m_player);
            object->setMember(m_player.scriptNames().names().m_nameLength, length);
        }
    }

    // Reads a value and stores it as `name`; false at the end of the object.
    bool storeValue(ScriptObject* object, const ScriptAtom& name, int depth)
    {
        ScriptAtom value;
        uint8_t marker = 0;
        readValue(value, marker, depth + 1);
        if (marker == kObjectEnd || m_in.error())
            return false;
        object->setMember(name, value);
        return true;
    }

    QKDataParser& m_in;
    ObjectHost& m_player;
    std::vector<ScriptObject*> m_objects;
};

} // namespace

bool ScriptVariableStandIn::writeSharedObjectData(QKDataParser& out, SharedObject& object, ScriptObject* data)
{
    out.putDWord(object.m_version);
    BodyWriter writer(out);
    writer.enter(data);
    bool wrote = false;
    for (int32_t i = 0; i < data->recordCount(); ++i) {
        const ScriptProperty& record = data->records()[i];
        StringRep16* const name = record.name();
        // A hidden member stands for a deletion not yet confirmed only while undefined.
        if (!name || (isHidden(record) && !record.m_value.unboxed().isUndefined()) || isFunctionValue(record.m_value))
            continue;
        writer.writeName(name);
        writer.writeValue(record.m_value, 0);
        out.putByte(object.isLocal() ? 0 : record.extraByte());
        wrote = true;
    }
    return wrote;
}

void ScriptVariableStandIn::readSharedObjectData(QKDataParser& in, SharedObject& object, ScriptObject* data,
                                                 int32_t end)
{
    object.m_version = in.getDWord();
    BodyReader reader(in, data->player());
    reader.enter(data);
    while (!in.error() && in.position() < end) {
        ScriptAtom name;
        if (!reader.readName(name))
            break;
        ScriptAtom value;
        uint8_t marker = 0;
        reader.readValue(value, marker, 0);
        if (marker == kObjectEnd || in.error())
            break;
        const uint8_t state = in.getByte();
        if (in.error())
            break;
        ScriptProperty* const record = data->setMember(name, value);
        if (record)
            record->setExtraByte((state & 3) ? 1 : 0);
        if (!object.isLocal() && (state & 1))
            object.m_unsentChanges = true;
    }
}

} // namespace vello
