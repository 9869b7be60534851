// The native half of a script's shared object: one `SharedObject` per live object, with
// its identity (key, name, paths), the link to its script object, the dirty state that
// decides when the data is written, and the reading and writing of its file (the image
// of SolImage.h at the paths of SolPaths.h). The older engine uses it directly; the
// newer engine's subclass keeps the data in its script instance (its peer) and writes
// its own records.
//
// `SharedObjectRegistry` is the player's list of live objects, newest first, with the
// creation counter and the two storage roots cached for the player. The player makes it
// through its `sharedObjects` factory, services it every frame (no flush) and writes
// every persistent object at the movie's teardown; the script operations reach it by
// index (`sharedObjectOperation`).
//
// A remote object keeps a server's copy of `data` in step over a net connection
// (RemoteConnection.h): it sends local changes in batches, at most one per sync period
// and none while a batch awaits its acknowledgement, and applies the server's events,
// reporting them to "onSync" as change records.
#pragma once

#include "storage/sharedobjects/SolImage.h"
#include "storage/sharedobjects/SolPaths.h"

#include "net/amf/ScriptVariableParser.h"

#include "player/objects/ScriptAtom.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vello {

class CoreFileManager;
class CorePlayer;
class QKDataParser;
class RemoteConnection;
class ScriptObject;
class SecurityContext;
class SharedObjectOwnership;
class SharedObjectRegistry;
struct NativeCallInfo;

// The newer engine's script instance behind an object: what its change writer asks
// (ScriptVariableParser.h), and the kept copy of the last image.
class SharedObjectPeer : public SharedObjectInstance {
public:
    // The kept image, or none.
    virtual std::optional<std::span<const uint8_t>> keptImage() const = 0;
    virtual void keepImage(std::span<const uint8_t> image) = 0;
};

// The object type codes of the older engine's objects a shared object marks.
inline constexpr uint8_t kSharedObjectType = 19;
inline constexpr uint8_t kSharedObjectDataType = 20;

class SharedObject : public SharedObjectBody {
public:
    // Bits of `m_kindFlags`.
    static constexpr uint16_t kPersistentOnClient = 1;
    static constexpr uint16_t kPersistentOnServer = 2;
    static constexpr uint16_t kLocal = 4;
    static constexpr uint16_t kSecure = 8;
    // The attribute word of the "data" member: hidden, not deletable, read-only.
    static constexpr uint16_t kDataAttributes = 70;

    explicit SharedObject(SharedObjectRegistry& registry);
    // Closes the object first.
    virtual ~SharedObject();
    SharedObject(const SharedObject&) = delete;
    SharedObject& operator=(const SharedObject&) = delete;

    // ---- The operations a subclass may replace, in their order.
    // The final write and release, then the detachment from the script object.
    virtual void close();
    // The newer engine's instance served by this object; null for the older engine's.
    SharedObjectPeer* getAS3Peer() override { return nullptr; }
    // A new empty "data" object in place of the old one.
    virtual void resetData(bool newData);
    // Calls the script object's method `name` with `argc` arguments; true when one ran.
    virtual bool invokeHandler(const char* name, const ScriptAtom* args, int32_t argc);
    // The body word and the records of `data`; true when a record was written, false
    // without writing anything when there is no data object.
    virtual bool writeData(QKDataParser& out, bool clearReferences);
    // The body word and the records up to `end`.
    virtual void readData(QKDataParser& in, int32_t end, bool clearReferences);
    // Registers the nested objects of `data` as owned by this object.
    virtual void adoptDataObjects();
    // A remote object's server message of `messageType`: its events from the reader's
    // position up to `end`, applied and reported to "onSync" (outside data: every read
    // is bounded by `end` and each event's length).
    virtual void dispatchSync(QKDataParser& in, int32_t end, int32_t messageType);
    // The change events of the members waiting to be sent (each then sent); true when
    // one was written.
    virtual bool writeChangeEvents(QKDataParser& out);
    // A "send" event's data: the arguments, one value each.
    virtual void writeSendArguments(QKDataParser& out, const ScriptAtom* args, int32_t argc);
    // An info object with "code" and "level" (and the texts given) to "onStatus".
    virtual void dispatchStatus(const char* code, const char* level, const char* description = nullptr,
                                const char* details = nullptr);

    // ---- The image (SolImage.cpp).
    // The whole image into `out`; its length. `empty` tells that no record was written.
    int32_t writeSolHeader(QKDataParser& out, bool& empty);
    // Refreshes the peer's kept image; a change marks the object dirty.
    void updateSolImage();
    // Reads the file into `data`: the current path, else the legacy one (`wasLegacy`).
    // `found` tells that a file was read; the result is the container's verdict (a stub
    // of a file and a missing one count as another object's).
    SolContainer readSolFile(const std::string& legacyPath, bool& wasLegacy, bool& found);
    // The checks and the body of a file read whole (outside data: every read is bounded
    // by it).
    SolContainer readSolImage(std::span<const uint8_t> image);

    // ---- The lifecycle.
    // Loading after creation: the file, a legacy file's migration, the kept image.
    void load(const std::string& legacyPath);
    // Writes the data when it changed; false when not persistent, without a path, or
    // when the write fails (the object stays dirty).
    bool flush(int32_t minimumDiskSpace, bool force);
    // The image to the destination through a temporary file; an empty one deletes it.
    bool writeFile(std::span<const uint8_t> image, bool empty);
    // The size scripts read: the image length, 0 without records.
    int32_t size();
    // New empty data, written at once (a local object's file goes).
    void clear();
    // While a handler of the object runs, deferred to the next service pass.
    void requestClose();
    // The final flush and a remote object's release: the last batch, the release
    // message, the disconnection.
    void release();

    // ---- The remote object's exchange (RemoteSharedObject.cpp).
    // The server URI inside `text`: the last "rtmp", "rtmps" or "rtmpt" address ("://"
    // following), an address in a query winning over the one before it, up to its "?";
    // the whole text when it holds none.
    static std::string extractServerUri(std::string_view text);
    // Operation 0: released first; then, for a remote object and a connection object,
    // the use message. False when nothing was connected.
    bool connect(const ScriptAtom* args, int32_t argc);
    // Operation 1: the "send" event with every argument.
    void send(const ScriptAtom* args, int32_t argc);
    // Operation 5: the period from updates per second, then a forced update.
    void setFps(double perSecond);
    // The batch of local changes, when one is due (always with `force`).
    void sendUpdates(bool force);
    // Not connected any more: sent members go back to waiting.
    void disconnect();
    // A message of `type` (15, 16 or 19) the connection received: the object it names
    // applies its events when it is connected to `connection`; anything else is dropped.
    static void deliverMessage(SharedObjectRegistry& registry, const uint8_t* data, int32_t length, int32_t type,
                               RemoteConnection& connection);
    // The connection is closing: its objects disconnect without a release message.
    static void detachConnection(SharedObjectRegistry& registry, RemoteConnection& connection);
    // The message header (name, version, flags, header word) into `out`.
    void writeMessageHeader(QKDataParser& out, const std::string& name) const;
    // Sends `out` as this object's message.
    void sendMessage(const QKDataParser& out);
    // The message with the single release event.
    void sendReleaseMessage();
    // The script object is going (its destructor runs): detached without a write when
    // the heap has aborted.
    void scriptObjectGone();

    // ---- The older engine's dirty tracking.
    // After a member of `object` was set or deleted: the shared objects reachable
    // upwards from it are marked.
    static void markOwnersDirty(SharedObjectRegistry& registry, ScriptObject* object, StringRep16* member);

    bool isLocal() const override { return (m_kindFlags & kLocal) != 0; }
    bool isPersistentOnClient() const { return (m_kindFlags & kPersistentOnClient) != 0; }
    bool isSecure() const { return (m_kindFlags & kSecure) != 0; }
    // The script object's "data" member, or null.
    ScriptObject* dataObject() const override;
    // The stored body's encoding word.
    uint32_t objectEncodingField() const override { return m_version; }
    void setObjectEncodingField(uint32_t encoding) override { m_version = encoding; }
    void markUnsentChanges() override { m_unsentChanges = true; }
    SharedObjectRegistry& registry() const { return m_registry; }

    CorePlayer* m_player = nullptr;
    std::string m_key;
    std::string m_name;
    std::string m_remoteUri;
    std::string m_longPath;
    std::string m_altPath;
    std::string m_primaryPath;
    std::string m_currentPath;
    std::string m_altFolder;
    std::string m_primaryFolder;
    uint32_t m_version = 0;
    uint32_t m_headerWord = 0;
    std::string m_swfUrl;
    SharedObject* m_next = nullptr;
    double m_lastSyncTime = 0;
    double m_syncPeriod = 0;
    int32_t m_sequence = 0;
    RemoteConnection* m_connection = nullptr;
    ScriptObject* m_scriptObject = nullptr;
    bool m_awaitingAck = false;
    uint16_t m_kindFlags = 0;
    bool m_awaitingFirstSync = false;
    bool m_dirty = false;
    bool m_unsentChanges = false;
    bool m_inDispatch = false;
    bool m_closeRequested = false;

private:
    // Whether writes are skipped: the heap aborted after an out-of-memory failure.
    bool heapAborted() const;
    // The manager that writes this object's file.
    CoreFileManager& writeManager() const;

    SharedObjectRegistry& m_registry;
};

// The settings of the deployment: the runtime maker's own domain and its reserved
// settings folder (two components).
struct SharedObjectSettings {
    std::string makerDomain = "tarmo.invalid";
    std::string settingsPrefix = "velloplayer/settings";
};

class SharedObjectRegistry {
public:
    // Where the 8-character folder name's bytes come from.
    using SeedSource = std::function<void(std::span<uint8_t> bytes)>;

    explicit SharedObjectRegistry(CorePlayer& player);
    // Deletes the objects still listed.
    ~SharedObjectRegistry();
    SharedObjectRegistry(const SharedObjectRegistry&) = delete;
    SharedObjectRegistry& operator=(const SharedObjectRegistry&) = delete;

    CorePlayer& player() const { return m_player; }
    // The player's first file manager (every operation but the sandboxed content's
    // writes) and its second.
    CoreFileManager& files() const;
    CoreFileManager& secondFiles() const;
    SecurityContext* playerUiContext() const;
    const SharedObjectSettings& settings() const { return m_settings; }
    SharedObjectSettings& settings() { return m_settings; }
    void setSeedSource(SeedSource source) { m_seed = std::move(source); }
    void seedBytes(std::span<uint8_t> bytes) const;

    // Which older-engine objects the shared objects reach (installed as the player's
    // watcher of owned objects while the registry lives).
    SharedObjectOwnership& ownership() const { return *m_ownership; }

    SharedObject* first() const { return m_first; }
    // At the head of the list, with the next creation number.
    void insert(SharedObject& object);
    void remove(SharedObject& object);
    // The first local object whose key equals `key` (ASCII case ignored) and whose
    // secure bit is `secure`.
    SharedObject* findInRegistry(std::string_view key, bool secure) const;
    // The object whose script object is `object`, or null.
    SharedObject* findByScriptObject(const void* object) const;
    // The first remote object whose key and server URI equal these (ASCII case ignored)
    // and whose server-persistence and secure bits are these.
    SharedObject* findRemote(std::string_view key, std::string_view serverUri, bool serverPersistent,
                             bool secure) const;

    // Per object in list order: mode bit 0 flushes the persistent ones; a pending close
    // is carried out.
    void serviceAll(int32_t mode, bool force);
    // Deletes every object (each closes first).
    void destroyAll();

    // The cached roots (empty until computed).
    std::string m_firstRoot;
    std::string m_secondRoot;

private:
    CorePlayer& m_player;
    SharedObject* m_first = nullptr;
    int32_t m_nextSequence = 0;
    SharedObjectSettings m_settings;
    SeedSource m_seed;
    std::unique_ptr<SharedObjectOwnership> m_ownership;
};

// ---- The script operations by index (the older engine's shared-object natives, also
// what the newer engine's natives invoke).
namespace sharedobjectop {
inline constexpr int32_t kConnect = 0;
inline constexpr int32_t kSend = 1;
inline constexpr int32_t kFlush = 2;
inline constexpr int32_t kClose = 3;
inline constexpr int32_t kGetSize = 4;
inline constexpr int32_t kSetFps = 5;
inline constexpr int32_t kClear = 6;
inline constexpr int32_t kLookUpLocal = 202;
inline constexpr int32_t kLookUpRemote = 203;
inline constexpr int32_t kCreateLocal = 204;
inline constexpr int32_t kCreateRemote = 205;
inline constexpr int32_t kDeleteAll = 206;
inline constexpr int32_t kGetDiskUsage = 207;
inline constexpr int32_t kCreateLocalAS3 = 302;
inline constexpr int32_t kCreateRemoteAS3 = 303;
} // namespace sharedobjectop

// Runs operation `index` with the call's arguments ("this" the shared object's script
// object for 0-6) and sets its result. Creation makes the older engine's object; 302
// makes the one `newSharedObject` answers for the AS3 object recorded on its first
// argument (the new peer).
void sharedObjectOperation(SharedObjectRegistry& registry, int32_t index, NativeCallInfo& call);
// The shared object attached to a script object (`self` of operations 0-6), or null.
SharedObject* sharedObjectOf(const ScriptAtom& self);


// The object operation 302 makes for `as3Object`: the newer engine's subclass when its
// maker is installed (by the newer engine's SharedObject class), else the base.
using AS3SharedObjectMaker = std::unique_ptr<SharedObject> (*)(SharedObjectRegistry& registry, void* as3Object);
void installAS3SharedObjectMaker(AS3SharedObjectMaker maker);
std::unique_ptr<SharedObject> newSharedObject(SharedObjectRegistry& registry, void* as3Object);

// Passes "SharedObject.Failed" to the global System object's "onStatus".
void reportCreateFailure(SharedObjectRegistry& registry);

// ---- The site operations (SiteStorage.cpp).
// The bytes the site's shared objects occupy, 0 to 2^31-1.
int32_t siteUsage(SharedObjectRegistry& registry, const std::string& siteUrl);
// Deletes the site's folders; live objects of the site are marked dirty.
void deleteSite(SharedObjectRegistry& registry, const std::string& siteUrl);
// The bytes in `folder` (every file at least 1,024), recursively when asked, without
// the file `excluded`; a protected folder counts 0.
int64_t folderUsage(SharedObjectRegistry& registry, const std::string& folder, const std::string* excluded,
                    bool recursive);
// Deletes the files of `folder` (and of its subfolders when asked), then the folder;
// true when it was removed or a file went. A protected folder is left alone.
bool deleteFolderTree(SharedObjectRegistry& registry, const std::string& folder, bool recursive);
// Operations 206 and 207: nothing unless the current content is the player's own
// interface and `siteUrl` is a string; the usage after an optional deletion.
std::optional<int32_t> siteStorageOperation(SharedObjectRegistry& registry, int32_t index, const ScriptAtom& siteUrl);

// The player's factory: makes the registry and installs the player's per-frame and
// teardown calls and the collector hooks.
SharedObjectRegistry* makeSharedObjectRegistry(CorePlayer& player);
// The older engine's "SharedObject" natives (SharedObjectNatives.cpp), installed by the
// first registry.
void installSharedObjectEntries();
void destroySharedObjectRegistry(SharedObjectRegistry* registry);

} // namespace vello
