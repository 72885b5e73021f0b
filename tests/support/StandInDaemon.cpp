/*
 * Decides the answers of a pretend management daemon, apart from any transport. Tests set users,
 * handlers and switches; front ends check a credential, pass a request to `answer` and register
 * sinks through which `publish` reaches their subscribers. One mutex guards all of the state.
 * Handlers and sinks are copied under it and called after it is released, so they may call back
 * into the daemon without a deadlock.
 */
#include "StandInDaemon.h"

namespace corvane::test {
namespace {

constexpr std::string_view kBatchPlugin = "corvanemgr_info";
constexpr std::string_view kLogInPlugin = "dummy";

StandInReply missingPlugin() {
    return StandInReply::of({{"error", "CANNOT_LOAD_BUNDLE_ERR"}});
}

}  // namespace

void StandInDaemon::addUser(std::string name, User user) {
    std::lock_guard guard(mutex_);
    users_[std::move(name)] = std::move(user);
}

void StandInDaemon::setHandler(std::string plugin, StandInHandler handler) {
    std::lock_guard guard(mutex_);
    handlers_[std::move(plugin)] = std::move(handler);
}

void StandInDaemon::setSupportsBinaryPlist(bool supports) {
    std::lock_guard guard(mutex_);
    supportsBinaryPlist_ = supports;
}

void StandInDaemon::setSessionID(std::optional<std::string> identifier) {
    std::lock_guard guard(mutex_);
    sessionID_ = std::move(identifier);
}

void StandInDaemon::setRequiresBasicAuthentication(bool required) {
    std::lock_guard guard(mutex_);
    requiresBasicAuthentication_ = required;
}

std::vector<StandInRequest> StandInDaemon::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

void StandInDaemon::publish(const std::string& topic, const Value& payload) {
    std::vector<Subscriber> sinks;
    {
        std::lock_guard guard(mutex_);
        for (const auto& [id, sink] : sinks_) sinks.push_back(sink);
    }
    for (const auto& sink : sinks) sink(topic, payload);
}

// An unknown name and a wrong password both give 13, so the caller cannot tell them apart. Only a
// correct password gets as far as the permission check and its 14.
int StandInDaemon::authenticate(const std::string& user, const std::string& password) const {
    std::lock_guard guard(mutex_);
    const auto found = users_.find(user);
    if (found == users_.end() || found->second.password != password) return 13;
    return found->second.mayAdminister ? 0 : 14;
}

StandInReply StandInDaemon::answer(StandInRequest request) {
    StandInHandler handler;
    std::map<std::string, StandInHandler> handlers;
    {
        std::lock_guard guard(mutex_);
        // Recorded before any handler runs, so requests that fail are listed too. A batch is
        // listed once, as it came, and its entries are not listed separately.
        requests_.push_back(request);
        const auto found = handlers_.find(request.plugin);
        if (found != handlers_.end()) handler = found->second;
        // The whole table is copied because a batch may need several handlers, which are looked up
        // after the lock is gone.
        handlers = handlers_;
    }
    const Value* command = request.request.count("command") ? &request.request.at("command") : nullptr;
    const bool isBatch =
        request.plugin == kBatchPlugin && command && command->string() && *command->string() == "batchRequest";
    // The log-in plug-in succeeds with an empty reply unless a test installs a handler for it,
    // which then takes over.
    if (!isBatch && !handler && request.plugin == kLogInPlugin) return StandInReply::of({});
    if (!isBatch) return handler ? handler(request) : missingPlugin();

    Array responses;
    const Value* entries = request.request.count("requestsArray") ? &request.request.at("requestsArray") : nullptr;
    if (entries && entries->array()) {
        for (const Value& entry : *entries->array()) {
            const Value* name = entry.find("name");
            const Value* inner = entry.find("request");
            // Copying the outer request gives each entry the same transport, user and session;
            // only the plug-in and its dictionary are replaced.
            StandInRequest member = request;
            member.plugin = name && name->string() ? *name->string() : std::string();
            member.request = inner && inner->dictionary() ? *inner->dictionary() : Dictionary{};
            const auto found = handlers.find(member.plugin);
            const StandInReply reply = found != handlers.end() ? found->second(member) : missingPlugin();
            // An entry can only contribute a dictionary. Other kinds of reply, such as a dropped
            // connection, have no place inside a batch and turn into an error entry, so responses
            // stay in step with the entries, one for one.
            responses.emplace_back(
                reply.kind == StandInReply::Kind::reply ? reply.body : Dictionary{{"error", "kReceivedUnknownError"}});
        }
    }
    return StandInReply::of({{"responsesArray", std::move(responses)}});
}

bool StandInDaemon::supportsBinaryPlist() const {
    std::lock_guard guard(mutex_);
    return supportsBinaryPlist_;
}

std::optional<std::string> StandInDaemon::sessionID() const {
    std::lock_guard guard(mutex_);
    return sessionID_;
}

bool StandInDaemon::requiresBasicAuthentication() const {
    std::lock_guard guard(mutex_);
    return requiresBasicAuthentication_;
}

int StandInDaemon::addSubscriberSink(Subscriber sink) {
    std::lock_guard guard(mutex_);
    // Ids start at 1 and are not reused, so a front end can take 0 to mean that it has no sink.
    const int id = nextSink_++;
    sinks_[id] = std::move(sink);
    return id;
}

void StandInDaemon::removeSubscriberSink(int id) {
    std::lock_guard guard(mutex_);
    sinks_.erase(id);
}

}  // namespace corvane::test
