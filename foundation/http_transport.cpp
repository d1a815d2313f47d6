#include "foundation/http_transport.h"

#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <array>
#include <cstdlib>
#include <mutex>

#include "platform/mutex.h"
#include "platform/sockets.h"
#include "platform/thread_safety.h"

namespace qn::http::transport {
namespace {

const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string lowerFirst(std::string text) {
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

CURLcode onSecureContext(CURL*, void* context, void* user) {
    std::string host = *static_cast<const std::string*>(user);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    X509_VERIFY_PARAM* checks = SSL_CTX_get0_param(static_cast<SSL_CTX*>(context));
    // An address is matched against the certificate's addresses, a name against its names.
    const bool set = X509_VERIFY_PARAM_set1_ip_asc(checks, host.c_str()) == 1 ||
                     X509_VERIFY_PARAM_set1_host(checks, host.c_str(), host.size()) == 1;
    return set ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

// What every request of the process shares (resolved names, TLS sessions). The handle is made at
// the first request; the record is made before main, so it outlives every request, the job
// runner's included, and lets the handle go after them.
struct Share {
    std::array<Mutex, CURL_LOCK_DATA_LAST> locks;  // one for each kind of data shared
    std::once_flag made;
    CURLSH* handle = nullptr;
    ~Share() {
        if (handle != nullptr) curl_share_cleanup(handle);
    }
};
Share theShare;

// The transport takes a lock in one call and lets it go in another, which the analysis cannot pair.
void lockShare(CURL*, curl_lock_data data, curl_lock_access, void*) QN_NO_THREAD_SAFETY_ANALYSIS {
    theShare.locks[data].lock();
}
void unlockShare(CURL*, curl_lock_data data, void*) QN_NO_THREAD_SAFETY_ANALYSIS { theShare.locks[data].unlock(); }

}  // namespace

bool ready() {
    static std::once_flag once;
    static bool done = false;
    std::call_once(once, [] { done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return done;
}

CURLSH* session() {
    std::call_once(theShare.made, [] {
        if (!ready()) return;
        CURLSH* handle = curl_share_init();
        if (handle == nullptr) return;
        const bool ok = curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, lockShare) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, unlockShare) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
        if (!ok) {
            curl_share_cleanup(handle);
            return;
        }
        theShare.handle = handle;
    });
    return theShare.handle;
}

void checkNameInHandshake(Options& o, const std::string& host) {
    o.set(CURLOPT_SSL_CTX_FUNCTION, onSecureContext);
    o.set(CURLOPT_SSL_CTX_DATA, const_cast<void*>(static_cast<const void*>(&host)));
}

bool isSecureFailure(CURLcode code) {
    switch (code) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return true;
        default:
            return false;
    }
}

void setReachOptions(Options& o, bool direct) {
    o.set(CURLOPT_SHARE, session());
    o.set(CURLOPT_NOSIGNAL, 1L);
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy's answer to CONNECT is not the server's reply, whatever its status.
    o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The transport carries the system's CA file as a built-in default, which hides OpenSSL's own
    // way of naming another store; honour that way here, for the server and for a secure proxy.
    if (const char* file = environmentValue("SSL_CERT_FILE")) {
        o.set(CURLOPT_CAINFO, file);
        o.set(CURLOPT_PROXY_CAINFO, file);
    }
    if (const char* folder = environmentValue("SSL_CERT_DIR")) {
        o.set(CURLOPT_CAPATH, folder);
        o.set(CURLOPT_PROXY_CAPATH, folder);
    }
    // An empty proxy turns off the one the environment names.
    if (direct) o.set(CURLOPT_PROXY, "");
}

CURLcode run(CURLM* multi, CURL* easy, const std::function<bool()>& cancelled, bool* wasCancelled) {
    *wasCancelled = false;
    for (;;) {
        int running = 0;
        const CURLMcode step = curl_multi_perform(multi, &running);
        if (step != CURLM_OK) return CURLE_OUT_OF_MEMORY;
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) return message->data.result;
        }
        if (cancelled()) {
            *wasCancelled = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
        if (curl_multi_poll(multi, nullptr, 0, kCancelPollMs, nullptr) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
        if (cancelled()) {
            *wasCancelled = true;
            return CURLE_ABORTED_BY_CALLBACK;
        }
    }
}

Failure classify(CURLcode code, CURL* easy, const std::string& host, bool reachedServer, std::string& why) {
    why.clear();
    if (isSecureFailure(code)) {
        long verified = 0;
        curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &verified);
        if (code != CURLE_PEER_FAILED_VERIFICATION) why = "secure connection failed";
        // The chain checks out but the names in it do not include the one asked for (the transport
        // reports its own name check as an unspecified error).
        else if (verified == X509_V_OK || verified == X509_V_ERR_UNSPECIFIED || verified == X509_V_ERR_HOSTNAME_MISMATCH)
            why = "certificate is not for " + host;
        else why = "certificate not trusted for " + host;
        return Failure::kSecure;
    }
    long osError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            why = "server name not found";
            return Failure::kConnect;
        case CURLE_COULDNT_CONNECT:
            why = osError != 0 ? lowerFirst(platform::socketErrorText(static_cast<int>(osError))) : "could not connect";
            return Failure::kConnect;
        case CURLE_OPERATION_TIMEDOUT:
            why = "timed out";
            return reachedServer ? Failure::kTimedOut : Failure::kConnect;
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
            why = "the transport failed";
            return Failure::kSetup;
        default:
            return Failure::kNoReply;
    }
}

}  // namespace qn::http::transport
