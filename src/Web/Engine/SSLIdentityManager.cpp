/*
 * Keeps the server's certificate identities in memory, finds one by identifier, fingerprint or
 * export path, and asks command-line tools for the default certificate. A push arrives on the
 * state's serial queue, where it replaces the list and rebuilds the indexes. Look-ups wait on that
 * same queue and take a copy of the record, so a later push cannot change what a caller holds. The
 * subscription is guarded by a mutex instead, because its setup finishes in a callback that may
 * run after cleanup.
 */
#include "Web/Engine/SSLIdentityManager.h"
#include "Web/Engine/SSLIdentityManagerTesting.h"

#include "Web/Engine/CommandRunning.h"
#include "Web/Engine/WebConfigLogger.h"

#include <CorvaneFoundation/Platform/Clock.h>
#include <CorvaneFoundation/Platform/KRDClient.h>
#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/Platform/SerialQueue.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace corvane::web {
namespace {

constexpr std::string_view kCertificateTool = "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/pemwarden";
constexpr std::string_view kAdminTool = "/Applications/Corvane.app/Contents/CorvaneRoot/usr/sbin/corvaneadmin";
constexpr std::string_view kIdentitiesTopic = "corvanemgr_certs.identities";
constexpr std::string_view kIdentityCertificatesKey = "identityCertificates";
constexpr int kDefaultPathRetries = 4;
constexpr auto kDefaultPathRetryPause = std::chrono::seconds(2);

RunCmdResult runTool(std::string_view tool, std::string argument) {
    return runCmd(underRoot(tool).string(), {.args = {std::move(argument)}});
}

std::string text(const Dictionary& identity, std::string_view key) {
    const auto found = identity.find(key);
    return found != identity.end() && found->second.string() ? *found->second.string() : std::string();
}

}  // namespace

std::string trimmedLineEnds(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) text.remove_prefix(1);
    return std::string(text);
}

std::string legacyIDOfFile(std::string_view path) {
    return std::filesystem::path(path).filename().stem().stem().string();
}

/// The identity list with its indexes, and the subscription. The list is touched only on `queue`;
/// the subscription's fields only under `mutex`. Handlers hold the state weakly.
class SSLIdentityManager::State {
public:
    std::shared_ptr<SerialQueue> queue = SerialQueue::make("subscriptionHandlerQ");

    Array identities;
    std::vector<CertificateIdentity> records;
    std::unordered_map<std::string, std::size_t> byIdentifier;
    std::unordered_map<std::string, std::size_t> byFingerprint;
    std::unordered_map<std::string, std::size_t> byExportPath;

    std::mutex mutex;
    KRDClient* client = nullptr;
    std::shared_ptr<KRDClientSubscription> subscription;
    bool ended = false;

    /// On `queue`.
    void replace(const Array& list) {
        identities = list;
        records.clear();
        byIdentifier.clear();
        byFingerprint.clear();
        byExportPath.clear();
        for (const auto& element : list) {
            const Dictionary* identity = element.dictionary();
            // A skipped element takes no position: a list of dictionary, number, dictionary gives
            // records 0 and 1, while `identities` keeps all three elements.
            if (!identity) continue;
            const std::size_t at = records.size();
            records.push_back({text(*identity, "identifier"), text(*identity, "exportPathForCertificate"),
                               text(*identity, "commonName"), text(*identity, "fingerprint")});
            // The first identity that matches wins, as a walk through the list would find it.
            byIdentifier.emplace(records.back().identifier, at);
            // Identities that lack a field share the key "" in that field's index; lookUp refuses
            // this key, so they are not found by it.
            byFingerprint.emplace(records.back().fingerprint, at);
            byExportPath.emplace(records.back().exportPathForCertificate, at);
        }
    }

    // `index` picks which of the maps is searched. The match is exact, so a fingerprint in another
    // letter case or a path spelled differently finds nothing.
    std::optional<CertificateIdentity> lookUp(std::unordered_map<std::string, std::size_t> State::*index,
                                              std::string_view key) {
        std::optional<CertificateIdentity> found;
        // The record is copied inside the block, since a later push clears `records` and a
        // reference into it would dangle.
        queue->sync([&] {
            const auto& map = this->*index;
            if (const auto at = map.find(std::string(key)); at != map.end() && !key.empty())
                found = records[at->second];
        });
        return found;
    }
};

namespace {

std::atomic<SSLIdentityManager*>& sharedManager() {
    static std::atomic<SSLIdentityManager*> shared{nullptr};
    return shared;
}

}  // namespace

SSLIdentityManager& SSLIdentityManager::sharedInstance() {
    // Made once and never destroyed, so that pushes arriving at exit find it intact.
    static std::once_flag once;
    std::call_once(once, [] {
        if (sharedManager().load()) return;  // a test put its own in place
        SSLIdentityManager* expected = nullptr;
        auto* made = new SSLIdentityManager(&KRDClient::defaultClient());
        // Making a manager can take seconds, and a test may store its own in the meantime. The
        // exchange then fails, the stored one stays, and the new one ends its subscription.
        if (!sharedManager().compare_exchange_strong(expected, made)) made->subscriptionCleanup();
    });
    return *sharedManager().load();
}

void setSharedSSLIdentityManagerForTesting(std::unique_ptr<SSLIdentityManager> manager) {
    // The one it replaces may still be in use: it is kept, as the shared one always is.
    sharedManager().store(manager.release());
}

// The subscription starts before the tools block, so pushes can fill the list meanwhile. The
// certificate ID is fetched before the path, because fetching it may create the default
// certificate whose path is then asked for.
SSLIdentityManager::SSLIdentityManager(KRDClient* client) : state_(std::make_shared<State>()) {
    if (client) subscriptionSetup(*client);
    defaultCertID_ = fetchDefaultCertID();
    defaultOldCertID_ = fetchDefaultOldCertID();
}

SSLIdentityManager::SSLIdentityManager(std::string defaultCertID, std::string defaultOldCertID)
    : state_(std::make_shared<State>()),
      defaultCertID_(std::move(defaultCertID)),
      defaultOldCertID_(std::move(defaultOldCertID)) {}

SSLIdentityManager::~SSLIdentityManager() {
    subscriptionCleanup();
}

// `client` is captured by reference and stored as a plain pointer, so it must outlive both the
// authentication callback and the manager.
void SSLIdentityManager::subscriptionSetup(KRDClient& client) {
    {
        std::lock_guard lock(state_->mutex);
        state_->client = &client;
    }
    std::weak_ptr<State> weak = state_;
    client.authenticateToCorvanemgrdWith(std::nullopt, [weak, &client](const std::optional<Error>& error) {
        auto state = weak.lock();
        if (!state) return;
        if (!client.isAuthenticated()) {
            webLogError("Authentication failed for identities subscription: %@.",
                        error ? error->localizedDescription() : std::string());
            return;
        }
        auto subscription = client.subscribeTo(
            std::string(kIdentitiesTopic), 0, state->queue,
            [weak](const Value& payload, const std::optional<Error>& pushError) {
                auto pushed = weak.lock();
                if (!pushed) return;
                // A push with an error, without the key or with something other than an array
                // leaves the former list in place; an empty array does empty it.
                if (pushError) {
                    webLogError("subscriptionHandle: subscriptionError = %@", pushError->localizedDescription());
                    return;
                }
                const Value* list = payload.find(kIdentityCertificatesKey);
                if (!list || !list->array()) return;
                // Called directly, as this handler already runs on `queue`; waiting for the queue
                // from inside it would not end.
                pushed->replace(*list->array());
                webLogInfo("subscriptionHandle: identities updated; count=%d", pushed->records.size());
            });
        // Cleanup may have run while authentication was pending and found no subscription to end.
        // Under the lock, either `ended` is set and the new subscription is ended here, or it is
        // stored where cleanup will find it.
        std::lock_guard lock(state->mutex);
        if (state->ended)
            client.unsubscribe(subscription);
        else
            state->subscription = std::move(subscription);
    });
}

// May run more than once, for instance by hand and then from the destructor: the move leaves the
// stored subscription null, so a second run ends nothing. Identities already received stay
// readable.
void SSLIdentityManager::subscriptionCleanup() {
    std::shared_ptr<KRDClientSubscription> subscription;
    KRDClient* client = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
        subscription = std::move(state_->subscription);
        client = state_->client;
    }
    if (subscription && client) client->unsubscribe(subscription);
}

Array SSLIdentityManager::identities() const {
    Array copy;
    state_->queue->sync([&] {
        copy = state_->identities;
        webLogDebug("inside sync: identities returning %d identities.", copy.size());
    });
    return copy;
}

void SSLIdentityManager::replaceIdentities(const Array& identities) {
    state_->queue->sync([&] { state_->replace(identities); });
}

std::optional<CertificateIdentity> SSLIdentityManager::identityWithIdentifier(std::string_view certID) const {
    return state_->lookUp(&State::byIdentifier, certID);
}

std::optional<CertificateIdentity> SSLIdentityManager::identityWithFingerprint(std::string_view fingerprint) const {
    return state_->lookUp(&State::byFingerprint, fingerprint);
}

std::optional<CertificateIdentity> SSLIdentityManager::identityWithExportPath(std::string_view path) const {
    return state_->lookUp(&State::byExportPath, path);
}

std::string SSLIdentityManager::fetchDefaultCertID() {
    (void)runTool(kCertificateTool, "--default-certificate-identifier");
    std::string certID = trimmedLineEnds(runTool(kCertificateTool, "--default-certificate-identifier").output);
    if (!certID.empty()) return certID;

    webLogWarning("No default SSL certificate; attempting to create one");
    (void)runTool(kAdminTool, "--create-default-self-signed-identity");
    // The admin tool's own result is not looked at; asking for the identifier again tells whether
    // a default certificate exists now.
    certID = trimmedLineEnds(runTool(kCertificateTool, "--default-certificate-identifier").output);
    if (certID.empty())
        webLogError("Failed to create and export default SSL certificate. Proceeding with disabled SSL virtual host.");
    return certID;
}

std::string SSLIdentityManager::fetchDefaultOldCertID() {
    RunCmdResult result = runTool(kCertificateTool, "--default-certificate-path");
    // An output of at most one character, such as a lone line end, counts as no answer even with
    // status 0. After the last retry the output is used as it stands, and an empty one gives the
    // ID "".
    for (int attempt = 0; attempt < kDefaultPathRetries && (result.status != 0 || result.output.size() <= 1);
         ++attempt) {
        currentClock().sleepFor(kDefaultPathRetryPause);
        result = runTool(kCertificateTool, "--default-certificate-path");
        webLogWarning("Could not get default cert; retried and got = \"%@\"", result.output);
    }
    return legacyIDOfFile(trimmedLineEnds(result.output));
}

}  // namespace corvane::web
