// The local-connection mailbox: one shared segment holding a table of listening
// connection names and one message slot, guarded by a named semaphore, through which
// players of this process and of others call each other's methods.
//
// `CoreLcdAccessor` reads and writes the segment's layout; `OsXLocalConnectionManager`
// (OsXLocalConnectionManager.h) finds (or makes) the segment and the semaphore and gives
// the lock and the clock. The segment is written by any process of the machine, so every
// read stays inside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vello {

// The segment's layout. Words are native-endian 32-bit.
struct LcdLayout {
    static constexpr size_t kSegmentSize = 64528;
    static constexpr size_t kMarker = 0;
    static constexpr size_t kSecondWord = 4;
    static constexpr size_t kTimeStamp = 8;
    static constexpr size_t kLength = 12;
    static constexpr size_t kBody = 16;
    static constexpr size_t kBodySize = 40960;
    static constexpr size_t kTable = kBody + kBodySize;
    static constexpr size_t kTableSize = kSegmentSize - kTable;
};

// The listener's sandbox types, as the table's sandbox character counts them.
enum class LcdSandbox : uint8_t {
    Remote = 0,
    LocalWithFile = 1,
    LocalWithNetwork = 2,
    LocalTrusted = 3,
    Runtime = 4,
    Application = 5,
};

// Post results: the message is kept for later, the sender is told "status", or "error".
enum class LcdPostResult : int { Busy = 0, Status = 1, Error = 2 };

class ILcdAccessor {
public:
    virtual ~ILcdAccessor() = default;
    // The depth of this thread's hold on the mailbox; 0 when it could not be taken.
    virtual int lock() = 0;
    virtual void unlock() = 0;
    virtual uint32_t currentTick() = 0;
    virtual int getListenerVersion(const char* name, int sandbox) = 0;
    virtual std::vector<const char*> listListeners(const char* prefix, const char* suffix) = 0;
    virtual bool removeListener(const char* name, int sandbox) = 0;
    virtual bool addListener(const char* name, int sandbox, int sandboxType, char versionChar) = 0;
    virtual bool getMessageTarget(char* buffer, size_t size) = 0;
    virtual LcdPostResult postMessage(const uint8_t* body, size_t length, int senderSwfVersion,
                                      int expectedVersion, int senderSandbox) = 0;
    virtual bool clearMessage() = 0;
    virtual bool expireStaleMessage() = 0;
    virtual uint32_t staleTickLimit() = 0;
    virtual bool peekMessage(const uint8_t*& body, size_t& length) = 0;
};

// The segment's operations over an attached segment of `LcdLayout::kSegmentSize` bytes.
class CoreLcdAccessor : public virtual ILcdAccessor {
public:
    // Stores the address; with `initialise`, writes a fresh segment's words and empty table.
    void attach(uint8_t* memory, bool initialise);
    bool isValid() const;
    uint8_t* memory() const { return m_memory; }

    int getListenerVersion(const char* name, int sandbox) override;
    std::vector<const char*> listListeners(const char* prefix, const char* suffix) override;
    bool removeListener(const char* name, int sandbox) override;
    bool addListener(const char* name, int sandbox, int sandboxType, char versionChar) override;
    bool getMessageTarget(char* buffer, size_t size) override;
    LcdPostResult postMessage(const uint8_t* body, size_t length, int senderSwfVersion,
                              int expectedVersion, int senderSandbox) override;
    bool clearMessage() override;
    bool expireStaleMessage() override;
    bool peekMessage(const uint8_t*& body, size_t& length) override;

private:
    struct Found {
        size_t offset = 0; // within the table
        bool found = false;
        bool closed = false; // the walk ended at the table's closing empty string
    };
    Found find(const char* name, int sandbox) const;
    size_t stringLength(size_t offset) const;
    const char* tableString(size_t offset) const;
    // The slot's length when it is a body this reader takes (1 to the body's size), else 0.
    size_t readableLength() const;
    uint32_t word(size_t offset) const;
    void setWord(size_t offset, uint32_t value);

    uint8_t* m_memory = nullptr;
};

// Is a listener entry whose sandbox character is `sandboxChar` hidden from a caller of
// sandbox type `caller`? Local-with-file and network content keep apart.
bool lcdEntryInvisible(int caller, char sandboxChar);

// The key and the semaphore name of one mailbox.
struct LcdMailboxName {
    int32_t key = 0;
    std::string semaphore;
};

// The per-user mailbox's hash of a user id (never 0), and the name that goes with it.
uint32_t lcdUserHash(uint32_t userId);
LcdMailboxName lcdPerUserMailbox(uint32_t hash);
LcdMailboxName lcdSharedMailbox();

// A setting that puts both mailboxes of this process under other names (tests use
// their own, so none touches a user's mailbox); empty names give the usual ones.
struct LcdMailboxSetting {
    LcdMailboxName shared;
    LcdMailboxName perUser;
};
void setLcdMailboxSetting(const LcdMailboxSetting* setting);
LcdMailboxName lcdMailboxName(bool perUser);

} // namespace vello
