// The older engine's LocalConnection: its natives (the native table's 2200: connect,
// send, close, domain, isPerUser and the constructor), the connection and message
// classes it gives the manager, the names qualified by the movie's domain, the message
// body it writes, and what a receiving object does with a message: read its header,
// ask "allowDomain" or "allowInsecureDomain" and the sandbox rules whether the sender
// may call it, and call the named method with the arguments.
//
// A message's bytes come from any process of the machine, so the header parse and the
// argument reads are bounded by them and a malformed header drops the message.
#pragma once

#include "net/localconnection/LocalConnectionManager.h"

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vello {

class CorePlayer;
class Script2Host;
class ScriptObject;
class ScriptObjectHandle;
class SecurityContext;
struct NativeCallInfo;
class LocalConnectionNevik;

// The native data of a LocalConnection object.
struct LocalConnectionNativeRecord {
    CorePlayer* m_player = nullptr;
    // Which mailbox the object uses; false: the shared one.
    bool m_isPerUser = false;
    // Set once connect, send or close obtained a manager: isPerUser no longer changes.
    bool m_used = false;
    bool m_connected = false;
    // The object's listening connection while its manager holds one.
    LocalConnectionNevik* m_connection = nullptr;
};

// The header of a received message.
struct LocalConnectionHeader {
    std::string m_senderDomain;
    std::string m_methodName;
    // 6: domain and method only; 7: with the two flags; 8: with the sandbox type and
    // SWF version; 9: with one more number.
    int m_format = 0;
    bool m_exact = false;
    bool m_https = true;
    int m_sandboxType = 1;
    int m_swfVersion = 0;
    std::string m_filePath;
    int m_extra = 0;
};

// The listening connection of an older-engine object.
class LocalConnectionNevik final : public LocalConnection {
public:
    LocalConnectionNevik(CorePlayer& player, ScriptObject* object, LocalConnectionNativeRecord* record,
                         std::string name);
    ~LocalConnectionNevik() override;

    const void* getScriptObject() const override;
    const char* getName() const override { return m_name.c_str(); }
    char getVersionChar() const override { return '3'; }
    void deliver(const uint8_t* body, size_t length, LocalFileFailure& failure) override;
    int securitySandboxType() const override;

    ScriptObject* object() const;
    SecurityContext* securityContext() const;
    CorePlayer& player() const { return m_player; }
    // The object is dying: the connection lets go of its record and counts as dead.
    void forgetRecord() { m_record = nullptr; }

private:
    CorePlayer& m_player;
    ScriptObjectHandle* m_handle = nullptr;
    Gelmo::GCRoot m_handleRoot;
    LocalConnectionNativeRecord* m_record;
    std::string m_name;
};

// A message of an older-engine object, waiting in its manager's queue.
class MsgQueueItemNevik final : public MsgQueueItem {
public:
    MsgQueueItemNevik(CorePlayer& player, ScriptObject* sender, std::vector<uint8_t> body, int version);

    const void* getScriptObject() const override;
    size_t getLength() const override { return m_body.size(); }
    const uint8_t* getBody() const override { return m_body.data(); }
    // "onStatus" on the sender with an object whose "level" is "status" or "error".
    void dispatchStatus(bool delivered) override;

private:
    CorePlayer& m_player;
    ScriptObjectHandle* m_handle = nullptr;
    Gelmo::GCRoot m_handleRoot;
    std::vector<uint8_t> m_body;
};

// Native 2200: 0 connect, 1 send, 2 close, 3 domain, 4 isPerUser's getter, 5 its
// setter, 6 the constructor. `installLocalConnectionNatives` puts it into the table.
void localConnectionNativeDispatch(NativeCallInfo* call);
void installLocalConnectionNatives();
// The object's death (the destructor of its native data, which may run after its player
// has gone): its connection leaves the manager, and the record is freed.
void localConnectionNativeDestructor(uintptr_t record);
// The object's native record, or null.
LocalConnectionNativeRecord* localConnectionRecordOf(ScriptObject* object);

// The domain a movie's connection names are qualified with: its decision callout's
// domain name when it has one, "localhost" for a file URL, else the URL's domain
// (exactly, or in its superdomain form).
std::string localConnectionDomain(const SecurityContext* context, bool exact);

// The message body of a call from `sender` (its context `context`) to `target`'s
// `method` for a listener of version `version`, with `argc` arguments (the first first);
// they are written last first.
std::vector<uint8_t> writeLocalConnectionBody(Script2Host& player, const SecurityContext* context, int version,
                                              const char* target, const char* method, const ScriptAtom* argv,
                                              int32_t argc);

// The bytes the header takes, 0 for a malformed one.
size_t parseLocalConnectionHeader(Script2Host& player, const uint8_t* body, size_t length,
                                  LocalConnectionHeader& header);
// Whether the sender may call the listening object; a refusal across the local-file
// boundary fills `failure`.
bool isLocalConnectionCallAllowed(LocalConnectionNevik& connection, LocalConnectionHeader& header,
                                  LocalFileFailure& failure, const SecurityContext* receiver);
// The arguments read one by one (the first ends on top of the stack), then the method.
void invokeLocalConnectionMethod(LocalConnectionNevik& connection, const LocalConnectionHeader& header,
                                 const uint8_t* arguments, size_t length);
// The values of the argument bytes, each read as a method's argument is; for tests and
// the fuzz target. Every value read is released.
size_t readLocalConnectionArguments(Script2Host& player, const uint8_t* arguments, size_t length);

} // namespace vello
