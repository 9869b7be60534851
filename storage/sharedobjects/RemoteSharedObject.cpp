// The remote shared object's exchange with its server: the use, change, send and
// release messages it sends, the events of the server's messages it applies (with the
// change records it reports to "onSync"), and the connection's delivery and close-down.
// Server messages are outside data: every read is bounded by the message and by each
// event's length, and values by the serialiser's nesting bound.
#include "storage/sharedobjects/RemoteConnection.h"
#include "storage/sharedobjects/SharedObject.h"

#include "storage/sharedobjects/SharedObjectOwnership_p.h"

#include "memory/SystemAlloc.h"
#include "net/amf/QKDataParser.h"
#include "net/amf/ScriptVariableParser.h"
#include "net/http/UrlResolution.h"
#include "net/http/security/SecurityContext.h"
#include "player/core/CString.h"
#include "player/host/CorePlayer.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/ScriptServices.h"

#include <cmath>
#include <limits>
#include <memory>

namespace vello {

namespace {

// Texts of change records are UTF-8.
constexpr int kUtf8Version = 6;
// The attribute bit that hides a member from enumeration: a removed member of remote
// data waits hidden and undefined until the server acknowledges its removal.
constexpr uint16_t kHidden = 1;
// The synchronisation states of `data`'s members.
constexpr uint8_t kStateChanged = 1;
constexpr uint8_t kStateSent = 2;
// The clock's range: differences are taken modulo 2^31.
constexpr uint32_t kClockMask = 0x7FFFFFFF;

// The events.
constexpr uint8_t kEventUse = 1;
constexpr uint8_t kEventRelease = 2;
constexpr uint8_t kEventServerChange = 4;
constexpr uint8_t kEventAcknowledge = 5;
constexpr uint8_t kEventSend = 6;
constexpr uint8_t kEventStatus = 7;
constexpr uint8_t kEventClear = 8;
constexpr uint8_t kEventServerDelete = 9;
constexpr uint8_t kEventInitialState = 11;

RemoteConnectionLookup g_lookup = nullptr;
SharedObjectPinner g_pinner = nullptr;

ScriptAtom objectAtom(ScriptObject* object)
{
    return ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject);
}

// A u16-length string of the reader, or none after an error.
std::optional<std::string> readShortString(QKDataParser& in)
{
    char* const text = in.getString(QKDataParser::kShortString);
    std::string result = text ? text : "";
    if (text)
        Gelmo::systemFree(text);
    if (in.error())
        return std::nullopt;
    return result;
}

void putShortString(QKDataParser& out, const std::string& text)
{
    out.putWord(uint16_t(text.size()));
    out.putBytes(text.data(), int32_t(text.size()));
}

// Patches the u32 length written at `lengthAt` to cover what follows it.
void patchLength(QKDataParser& out, int32_t lengthAt)
{
    const int32_t end = out.position();
    out.setPosition(lengthAt);
    out.putDWord(uint32_t(end - lengthAt - 4));
    out.setPosition(end);
}

// A name atom of the player's, released when it goes.
class NameKey {
public:
    NameKey(CorePlayer& player, const char* text) { player.scriptNames().makeName(m_atom, text); }
    ~NameKey() { m_atom.release(); }
    NameKey(const NameKey&) = delete;
    NameKey& operator=(const NameKey&) = delete;
    const ScriptAtom& atom() const { return m_atom; }

private:
    ScriptAtom m_atom;
};

// The change list handed to "onSync".
class ChangeList {
public:
    explicit ChangeList(CorePlayer& player)
        : m_player(player)
        , m_array(player.newArray(0))
    {
        // Counted while it is built, so no collection of a handler's frees it.
        m_held.copy(objectAtom(m_array));
    }
    ~ChangeList() { m_held.release(); }
    ChangeList(const ChangeList&) = delete;
    ChangeList& operator=(const ChangeList&) = delete;

    void add(const char* code, const std::string* name, const ScriptAtom* oldValue)
    {
        ScriptObject* const record = m_player.newScriptObject();
        setText(record, "code", code);
        if (name)
            setText(record, "name", name->c_str());
        if (oldValue) {
            const NameKey key(m_player, "oldValue");
            record->setMember(key.atom(), *oldValue);
        }
        m_array->push(objectAtom(record), 0);
        ++m_count;
    }
    bool empty() const { return m_count == 0; }
    ScriptAtom atom() const { return objectAtom(m_array); }

private:
    void setText(ScriptObject* object, const char* member, const char* text)
    {
        const NameKey key(m_player, member);
        ScriptAtom value;
        value.setCString(m_player, text, kUtf8Version);
        object->setMember(key.atom(), value);
        value.release();
    }

    CorePlayer& m_player;
    ScriptObject* m_array;
    ScriptAtom m_held;
    int32_t m_count = 0;
};

// The member `name` of `data` (exact name), or null.
ScriptProperty* findMember(ScriptObject* data, const std::string& name)
{
    return data ? data->findMemberByName(name.c_str()) : nullptr;
}

// Whether two server addresses, resolved against the content's origin, are the same.
bool sameServer(const std::string& a, const std::string& b, const UrlResolution* origin)
{
    UrlResolution first;
    UrlResolution second;
    first.resolveRelative(a.c_str(), origin, false);
    second.resolveRelative(b.c_str(), origin, false);
    return equalsIgnoringCase(first.m_url.c_str(), second.m_url.c_str());
}

} // namespace

void installRemoteConnectionLookup(RemoteConnectionLookup lookup)
{
    g_lookup = lookup;
}

RemoteConnection* remoteConnectionOf(ScriptObject* object)
{
    return object && g_lookup ? g_lookup(object) : nullptr;
}

void installSharedObjectPinner(SharedObjectPinner pinner)
{
    g_pinner = pinner;
}

void pinSharedObject(CorePlayer& player, ScriptObject* object)
{
    if (object && g_pinner)
        g_pinner(player, object);
}

std::string SharedObject::extractServerUri(std::string_view text)
{
    std::optional<size_t> taken;
    std::optional<size_t> remembered;
    size_t from = 0;
    while (from < text.size()) {
        const size_t at = text.find("rtmp", from);
        if (at == std::string_view::npos)
            break;
        size_t after = at + 4;
        if (after < text.size() && (text[after] == 's' || text[after] == 't'))
            ++after;
        if (text.substr(after, 3) != "://") {
            from = at + 1;
            continue;
        }
        const size_t query = text.find('?', after);
        if (query == std::string_view::npos) {
            taken = at;
            break;
        }
        remembered = at;
        from = query + 1;
    }
    if (!taken)
        taken = remembered;
    if (!taken)
        return std::string(text);
    const std::string_view found = text.substr(*taken);
    return std::string(found.substr(0, found.find('?')));
}

void SharedObject::writeMessageHeader(QKDataParser& out, const std::string& name) const
{
    putShortString(out, name);
    out.putDWord(m_version);
    out.putDWord(m_kindFlags);
    out.putDWord(m_headerWord);
}

void SharedObject::sendMessage(const QKDataParser& out)
{
    if (!m_connection)
        return;
    SharedObjectPeer* const peer = getAS3Peer();
    const bool amf3 = peer && peer->objectEncoding() > 2;
    std::vector<uint8_t> body;
    if (amf3)
        body.push_back(0);
    body.insert(body.end(), out.buffer(), out.buffer() + out.position());
    m_connection->sendSharedObjectMessage(amf3 ? RemoteConnection::kAmf3Message : RemoteConnection::kAmf0Message,
                                          body);
}

bool SharedObject::writeChangeEvents(QKDataParser& out)
{
    QKScriptVariableParser writer(*m_player, false);
    const bool wrote = writer.writeChangedSlots(*this, true);
    out.putBytes(writer.buffer(), writer.position());
    return wrote;
}

void SharedObject::writeSendArguments(QKDataParser& out, const ScriptAtom* args, int32_t argc)
{
    QKScriptVariableParser writer(*m_player, false);
    for (int32_t i = 0; i < argc; ++i) {
        ScriptVariable value(args[i]);
        writer.writeValue(value, true);
    }
    out.putBytes(writer.buffer(), writer.position());
}

bool SharedObject::connect(const ScriptAtom* args, int32_t argc)
{
    release();
    if (isLocal() || argc < 1)
        return false;
    const ScriptAtom target = args[0].unboxed();
    RemoteConnection* const connection
        = target.tag() == ScriptAtom::kObject ? remoteConnectionOf(target.object()) : nullptr;
    if (!connection || !m_scriptObject)
        return false;
    const SecurityContext* const context = m_scriptObject->securityContext();
    UrlResolution origin;
    if (context)
        origin = context->getOriginUrl();
    if (!m_remoteUri.empty()
        && !sameServer(m_remoteUri, extractServerUri(connection->uri()), context ? &origin : nullptr)) {
        dispatchStatus("SharedObject.UriMismatch", "error");
        return false;
    }
    m_connection = connection;
    connection->keepAlive(m_scriptObject);
    std::string name = m_name;
    if (argc > 1 && !args[1].unboxed().isUndefined() && !args[1].unboxed().isNull()) {
        const OwnedCString parameter(m_player->scriptConversions().toString(args[1]));
        name += "?";
        name += parameter ? parameter.get() : "";
    }
    QKDataParser out;
    writeMessageHeader(out, name);
    out.putByte(kEventUse);
    out.putDWord(0);
    sendMessage(out);
    m_awaitingAck = true;
    m_awaitingFirstSync = true;
    return true;
}

void SharedObject::sendReleaseMessage()
{
    QKDataParser out;
    writeMessageHeader(out, m_name);
    out.putByte(kEventRelease);
    out.putDWord(0);
    sendMessage(out);
}

void SharedObject::send(const ScriptAtom* args, int32_t argc)
{
    if (!m_connection || argc < 1)
        return;
    QKDataParser out;
    writeMessageHeader(out, m_name);
    out.putByte(kEventSend);
    const int32_t lengthAt = out.position();
    out.putDWord(0);
    writeSendArguments(out, args, argc);
    patchLength(out, lengthAt);
    sendMessage(out);
}

void SharedObject::setFps(double perSecond)
{
    if (std::isnan(perSecond) || perSecond < 0) {
        const ScriptPlayer* const root = m_player->m_rootMovie;
        const double rate = root ? root->frameRate : 0;
        m_syncPeriod = rate > 0 ? 1000.0 / rate : 1;
    } else if (perSecond == 0) {
        m_syncPeriod = std::numeric_limits<double>::infinity();
    } else {
        m_syncPeriod = 1000.0 / perSecond;
    }
    sendUpdates(true);
}

void SharedObject::sendUpdates(bool force)
{
    if (!m_unsentChanges || !m_connection || m_awaitingAck)
        return;
    if (!force) {
        const uint32_t now = m_connection->netTimeMs() & kClockMask;
        if (std::isinf(m_syncPeriod))
            return;
        const uint32_t elapsed = (now - uint32_t(m_lastSyncTime)) & kClockMask;
        if (double(elapsed) < m_syncPeriod)
            return;
        m_lastSyncTime = double(now);
    }
    QKDataParser out;
    writeMessageHeader(out, m_name);
    const bool wrote = writeChangeEvents(out);
    m_unsentChanges = false;
    if (wrote) {
        sendMessage(out);
        m_awaitingAck = true;
    }
}

void SharedObject::disconnect()
{
    RemoteConnection* const connection = m_connection;
    m_connection = nullptr;
    if (ScriptObject* const data = dataObject()) {
        for (int32_t i = 0; i < data->recordCount(); ++i) {
            ScriptProperty& record = data->records()[i];
            if (record.name() && (record.extraByte() & kStateSent)) {
                record.setExtraByte(kStateChanged);
                m_unsentChanges = true;
            }
        }
    }
    if (connection && m_scriptObject)
        connection->letGo(m_scriptObject);
}

void SharedObject::deliverMessage(SharedObjectRegistry& registry, const uint8_t* data, int32_t length, int32_t type,
                                  RemoteConnection& connection)
{
    if (!data || length <= 0)
        return;
    int32_t start = 0;
    if (type == RemoteConnection::kAmf3Message || type == RemoteConnection::kAmf3DataMessage) {
        if (data[0] != 0 || connection.objectEncoding() < 3 || !connection.hasAS3Side())
            return;
        start = 1;
    } else if (type != RemoteConnection::kAmf0Message) {
        return;
    }
    QKDataParser in(data, length);
    in.setPosition(start);
    const std::optional<std::string> name = readShortString(in);
    const uint32_t version = in.getDWord();
    const uint32_t flags = in.getDWord();
    const uint32_t headerWord = in.getDWord();
    if (!name || in.error())
        return;
    SolPathRequest request;
    request.context = connection.securityContext();
    const std::string serverUri = extractServerUri(connection.uri());
    request.serverUri = serverUri.c_str();
    request.name = *name;
    request.storageMode = false;
    request.wantLongPath = false;
    const bool secure = (flags & kSecure) != 0;
    SolPaths paths;
    if (!request.context
        || !buildPath(registry, request, secure ? SolKind::RemoteSecure : SolKind::Remote, paths))
        return;
    SharedObject* const object = registry.findRemote(paths.key, serverUri, (flags & kPersistentOnServer) != 0, secure);
    if (!object || object->m_connection != &connection)
        return;
    object->m_headerWord = headerWord;
    object->m_version = version;
    object->dispatchSync(in, length, type);
}

void SharedObject::detachConnection(SharedObjectRegistry& registry, RemoteConnection& connection)
{
    for (SharedObject* object = registry.first(); object; object = object->m_next) {
        if (object->m_connection == &connection)
            object->disconnect();
    }
}

void SharedObject::dispatchSync(QKDataParser& in, int32_t end, int32_t)
{
    ScriptObject* const scriptObject = m_scriptObject;
    if (!scriptObject)
        return;
    CorePlayer& player = *m_player;
    SharedObjectOwnership& ownership = m_registry.ownership();
    ChangeList changes(player);
    bool forced = false;
    bool acknowledged = false;
    while (in.position() < end && !in.error()) {
        const uint8_t type = in.getByte();
        const uint32_t eventLength = in.getDWord();
        if (in.error() || eventLength > uint32_t(end - in.position()))
            break;
        const int32_t eventStart = in.position();
        const int32_t eventEnd = eventStart + int32_t(eventLength);
        QKDataParser event(in.buffer(), eventEnd);
        event.setPosition(eventStart);
        in.setPosition(eventEnd);
        if (m_awaitingFirstSync && type != kEventInitialState)
            continue;
        ScriptObject* const data = dataObject();
        switch (type) {
        case kEventServerChange: {
            const std::optional<std::string> name = readShortString(event);
            if (!name || !data)
                break;
            QKScriptVariableParser reader(in.buffer(), eventEnd, player, false);
            reader.setPosition(event.position());
            ScriptVariable value;
            reader.readValue(value, true);
            if (reader.error())
                break;
            const SharedObjectOwnership::Quiet quiet(ownership);
            ScriptProperty* const existing = findMember(data, *name);
            if (existing) {
                const uint8_t state = existing->extraByte();
                changes.add(state ? "reject" : "change", &*name, &existing->m_value);
                if (state & kStateSent)
                    acknowledged = true;
            } else {
                changes.add("change", &*name, nullptr);
            }
            const NameKey key(player, name->c_str());
            if (ScriptProperty* const stored = data->setMember(key.atom(), value.m_value)) {
                stored->clearFlags(kHidden);
                stored->setExtraByte(0);
            }
            m_dirty = true;
            break;
        }
        case kEventAcknowledge: {
            if (eventLength == 0)
                forced = true;
            while (data && event.position() < eventEnd) {
                const std::optional<std::string> name = readShortString(event);
                if (!name)
                    break;
                ScriptProperty* const member = findMember(data, *name);
                if (!member)
                    continue;
                const uint8_t state = member->extraByte();
                if (state == kStateSent) {
                    changes.add("success", &*name, nullptr);
                    if ((member->getFlags() & kHidden) && member->m_value.unboxed().isUndefined()) {
                        const SharedObjectOwnership::Quiet quiet(ownership);
                        data->deleteMember(NameKey(player, name->c_str()).atom());
                    } else {
                        member->setExtraByte(0);
                    }
                } else if (state == (kStateSent | kStateChanged)) {
                    member->setExtraByte(kStateChanged);
                    m_unsentChanges = true;
                }
            }
            acknowledged = true;
            m_dirty = true;
            break;
        }
        case kEventSend:
            if (m_connection) {
                const bool wasInDispatch = m_inDispatch;
                m_inDispatch = true;
                m_connection->dispatchMessage(scriptObject, in.buffer() + eventStart, int32_t(eventLength),
                                              getAS3Peer() != nullptr);
                m_inDispatch = wasInDispatch;
            }
            break;
        case kEventStatus: {
            const std::optional<std::string> code = readShortString(event);
            const std::optional<std::string> level = code ? readShortString(event) : std::nullopt;
            if (level)
                dispatchStatus(code->c_str(), level->c_str());
            acknowledged = true;
            break;
        }
        case kEventClear:
            resetData(true);
            changes.add("clear", nullptr, nullptr);
            m_dirty = true;
            forced = true;
            acknowledged = true;
            break;
        case kEventServerDelete: {
            const std::optional<std::string> name = readShortString(event);
            if (!name || !data)
                break;
            ScriptProperty* const member = findMember(data, *name);
            if (member && !(member->getFlags() & ScriptProperty::kDontDelete)) {
                if (member->extraByte() & kStateSent)
                    acknowledged = true;
                const SharedObjectOwnership::Quiet quiet(ownership);
                data->deleteMember(NameKey(player, name->c_str()).atom());
                changes.add("delete", &*name, nullptr);
            }
            m_dirty = true;
            break;
        }
        case kEventInitialState:
            m_awaitingFirstSync = false;
            forced = true;
            acknowledged = true;
            break;
        default:
            break;
        }
    }
    if (!changes.empty() || forced) {
        const ScriptAtom list = changes.atom();
        invokeHandler("onSync", &list, 1);
        if (isPersistentOnClient())
            m_dirty = true;
    }
    if (acknowledged)
        m_awaitingAck = false;
}

SharedObject* SharedObjectRegistry::findRemote(std::string_view key, std::string_view serverUri,
                                               bool serverPersistent, bool secure) const
{
    for (SharedObject* object = first(); object; object = object->m_next) {
        if (object->isLocal() || object->isSecure() != secure
            || ((object->m_kindFlags & SharedObject::kPersistentOnServer) != 0) != serverPersistent)
            continue;
        if (equalsIgnoringCase(object->m_key, key) && equalsIgnoringCase(object->m_remoteUri, serverUri))
            return object;
    }
    return nullptr;
}

} // namespace vello
