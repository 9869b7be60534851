// The player's policy-file manager: every policy file of every host in one list, newest
// first, and the decision of the requests the player's load check cannot answer itself
// (`checkRequest`). A request is answered at once when the files already read decide it;
// otherwise it waits on a file that is still loading and is decided again when that file
// is done. Files are made on demand or by content (`loadPolicyFile`) and loaded on the
// per-frame service pass, never inside the call that made them: HTTP files through the
// player's URL requests (their end comes back to `httpLoadComplete`), socket files
// through a `PolicyFileSocket`, at most two at a time. Failed files are purged 10,000 ms
// after their failure, so a later request tries again.
//
// A member of the security floor's host; everything runs on the main thread.
#pragma once

#include "net/http/security/PolicyFile.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace vello {

class HttpHeaders;
class PolicyFileSocket;
class SecurityCallbackData;
class SecurityContext;
class SecurityHost;

// A socket policy file content asked for (Security.loadPolicyFile of a socket URL).
struct SocketPolicyRequest {
    std::string m_url;
    std::string m_host;
    int32_t m_port = 0;
    std::unique_ptr<SocketPolicyRequest> m_next;
};

// Address states of a socket request.
constexpr int32_t kRequestAddressNone = 0;
constexpr int32_t kRequestAddressGiven = 1;
constexpr int32_t kRequestAddressFromDomain = 2;
constexpr int32_t kRequestAddressFromPolicySocket = 3;

class PolicyFileManager {
public:
    // Failed files are forgotten this long after their failure.
    static constexpr uint32_t kRetryDelayMilliseconds = 10000;
    // An implicit socket file's reply must arrive within this.
    static constexpr uint32_t kSocketTimeoutMilliseconds = 3000;
    static constexpr int32_t kMaxPolicySockets = 2;
    static constexpr int32_t kMasterSocketPort = 843;

    explicit PolicyFileManager(SecurityHost& player);
    ~PolicyFileManager();

    PolicyFileManager(const PolicyFileManager&) = delete;
    PolicyFileManager& operator=(const PolicyFileManager&) = delete;

    // Decides, or queues, one request; the answer goes through its `complete` (1 allow,
    // 0 deny), which deletes it.
    void checkRequest(SecurityCallbackData* request);
    // Applies the meta-policy to an HTTP file that has been read, then decides the
    // requests waiting on it and on its dependents.
    void finishPolicy(PolicyFile* file);
    // Decides the requests waiting on a file, in arrival order.
    void processWaiting(PolicyFile* file);
    // One line of the policy-file log: levels 0 OK, 2 warning, 3 error.
    void log(int32_t level, PolicyMessage id, std::initializer_list<const char*> arguments);

    // Once per frame: starts the loads of new files, times implicit socket files out and
    // makes socket files read on the last pass valid.
    void service();
    // The end of a policy file's HTTP load (the text NUL-terminated, the headers null
    // when the response had none).
    void httpLoadComplete(const char* requestedUrl, const char* finalUrl, bool success, const char* text,
                          const HttpHeaders* headers);
    void socketConnected(PolicyFile* file);
    void socketPolicyDone(PolicyFile* file, bool success, const char* text);
    // Security.loadPolicyFile of `context`: false when the URL is not one to load.
    bool loadPolicyFile(const char* url, SecurityContext* context);
    void loadHttpPolicyFile(const char* url, SecurityContext* context);
    PolicyFile* findOrCreateSocketMaster(const char* host, const platform::SocketAddress& address);
    void createRequestedSocketPolicies(const char* host, const platform::SocketAddress& address,
                                       PolicyFile* master);
    void purgeFailed();
    // The player shuts down: every file and every socket request goes.
    void shutdown();

    SecurityHost& player() const { return m_pCorePlayer; }
    PolicyFile* firstPolicy() const { return m_pFirstPolicy; }
    const SocketPolicyRequest* firstSocketRequest() const { return m_pFirstSocketRequest.get(); }
    int32_t openSockets() const { return m_netConnectionsOutstanding; }

private:
    void addPolicy(PolicyFile* file);
    void removePolicy(PolicyFile* file);
    PolicyFile* findByUrl(const std::string& url) const;
    PolicyFile* newHttpFile(SecurityDomain* domain, const char* url, bool required);
    PolicyFile* newSocketFile(SecurityDomain* domain, const std::string& url, const std::string& host, int32_t port,
                              const platform::SocketAddress& address, bool required);
    void startLoad(PolicyFile* file);
    // The Content-Type and the meta-policy header of an HTTP file's response: whether the
    // type is one a policy file may have.
    bool readHttpHeaders(PolicyFile* file, const HttpHeaders* headers, bool& noneThisResponse);
    // Waits a request on a file; a check-only request is left undecided instead.
    void waitOn(PolicyFile* file, SecurityCallbackData* request);
    void decideWithoutGrant(SecurityCallbackData* request, bool refusedByFile);
    void decideSocketWithoutGrant(SecurityCallbackData* request, const std::string& host,
                                  const std::string& requesterDomain, bool refusedByFile);
    void sweepSockets();

    SecurityHost& m_pCorePlayer;
    PolicyFile* m_pFirstPolicy = nullptr;
    std::unique_ptr<SocketPolicyRequest> m_pFirstSocketRequest;
    int32_t m_netConnectionsOutstanding = 0;
    bool m_bHeaderAbsenceLogged = false;
    std::vector<std::unique_ptr<PolicyFileSocket>> m_sockets;
    // While a service pass walks the list no file is destroyed under it.
    int32_t m_walkDepth = 0;
};

} // namespace vello
