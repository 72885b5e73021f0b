/*
 * Plays a supervisor daemon that manages named services in memory and keeps a log of the
 * well-formed requests it gets. Each message is parsed by requestOf(), recorded, checked for a
 * forced failure and for authorization, run by perform(), and packed by replyMessage(), all in
 * handle(). The whole path up to the reply runs under one mutex, so commands take effect one at a
 * time and in the order they are recorded. Tests steer it through failWith(), holdReplies() and
 * setStatus(), and synchronize with waitForRequests().
 */
#include "support/StandInSupervisor.h"

#include <CorvaneFoundation/Platform/Authorization.h>
#include <CorvaneFoundation/Platform/PropertyList.h>

namespace corvane::test {
namespace {

constexpr const char* kService = "com.tarvik.corvaned";
constexpr std::int64_t kRefused = 2;
constexpr std::int64_t kMalformed = 3;
constexpr std::int64_t kUnknownCommand = 4;

std::optional<std::string> textAt(const Dictionary& dictionary, const std::string& key) {
    const auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.isString()) return std::nullopt;
    return *found->second.string();
}

/// The reply message as the daemon writes it: the code, and with 0 the reply as a binary list.
Dictionary replyMessage(std::int64_t code, const Dictionary& reply) {
    Dictionary message{{"returnCodeInteger", code}};
    if (code != 0) return message;
    // An empty reply is still written, as an empty dictionary. If the writing fails, the message
    // carries code 0 without "replyData".
    if (auto bytes = writePropertyList(Value(reply), PropertyListFormat::Binary)) message.emplace("replyData", *bytes);
    return message;
}

/// The request as the daemon reads it; none when it is not one.
std::optional<StandInSupervisor::Request> requestOf(const Dictionary& body) {
    auto command = textAt(body, "commandString");
    if (!command) return std::nullopt;
    StandInSupervisor::Request request{*command, std::nullopt, std::nullopt};
    // Authorization and arguments may both be absent, but one that is present in the wrong form
    // makes the whole request malformed. Whether the authorization is valid is left to handle().
    if (const auto found = body.find("authorizationExternalFormData"); found != body.end()) {
        if (!found->second.isData()) return std::nullopt;
        request.authorization = *found->second.data();
    }
    if (const auto found = body.find("argumentsData"); found != body.end()) {
        if (!found->second.isData()) return std::nullopt;
        auto arguments = readPropertyList(*found->second.data());
        if (!arguments || !arguments->isDictionary()) return std::nullopt;
        request.arguments = *arguments->dictionary();
    }
    return request;
}

}  // namespace

StandInSupervisor::~StandInSupervisor() {
    stop();
}

Result<void> StandInSupervisor::start() {
    auto listener = LocalServiceListener::listen(
        kService, [this](const ClientPtr& client, const Dictionary& body, const LocalServiceListener::Reply& reply) {
            handle(client, body, reply);
        });
    if (!listener) return fail(listener.error());
    std::lock_guard guard(mutex_);
    listener_ = std::move(*listener);
    return {};
}

void StandInSupervisor::stop() {
    std::unique_ptr<LocalServiceListener> listener;
    {
        std::lock_guard guard(mutex_);
        // The listener is moved out so that it is destroyed without the lock, which a handler
        // still running may be waiting for. Held replies are dropped unsent, while services,
        // properties and recorded requests survive a stop.
        listener.swap(listener_);
        held_.clear();
    }
    listener.reset();
}

void StandInSupervisor::handle(const ClientPtr& client, const Dictionary& body,
                               const LocalServiceListener::Reply& reply) {
    std::unique_lock lock(mutex_);
    auto request = requestOf(body);
    // Malformed messages are answered at once with 3: they are not recorded, do not wake
    // waitForRequests(), and ignore both failWith() and holding.
    if (!request) {
        lock.unlock();
        return reply(replyMessage(kMalformed, {}));
    }
    requests_.push_back(*request);
    arrived_.notify_all();
    // A forced failure skips both the authorization check and perform(), so the command changes
    // nothing.
    std::int64_t code = failure_;
    Dictionary answer;
    if (code == 0 && request->command != "list" && request->command != "status") {
        // All three must hold: an authorization was sent, it parses, and the peer has the right.
        // This comes before the command is looked up, so an unknown command gives 2 without
        // authorization and 4 with it.
        const bool authorized = request->authorization && Authorization::fromExternalForm(*request->authorization) &&
                                authorizationPeerHoldsRight(client->peer(), "system.privilege.admin");
        if (!authorized) code = kRefused;
    }
    if (code == 0) std::tie(code, answer) = perform(request->command, request->arguments.value_or(Dictionary{}));
    Dictionary message = replyMessage(code, answer);
    // Only the reply is held. The command has already taken effect, so its result can be seen
    // through promoted() or a later "list" before the client hears of it.
    if (holding_) {
        held_.push_back([reply, message] { reply(message); });
        return;
    }
    lock.unlock();
    reply(message);
}

std::pair<std::int64_t, Dictionary> StandInSupervisor::perform(const std::string& command,
                                                               const Dictionary& arguments) {
    const auto service = textAt(arguments, "service");
    if (command == "create") {
        const auto found = arguments.find("serviceDictionary");
        if (found == arguments.end() || !found->second.isDictionary()) return {kMalformed, {}};
        const auto label = textAt(*found->second.dictionary(), "Label");
        if (!label) return {kMalformed, {}};
        // A new service starts disabled. emplace() leaves a known label as it is, so creating an
        // enabled service again does not disable it.
        services_.emplace(*label, false);
        return {0, {{"service", *label}}};
    }
    if (command == "destroy") {
        // Destroying an unknown service, or naming none, still gives 0; the missing "service" key
        // in the reply tells the difference.
        if (!service || services_.erase(*service) == 0) return {0, {}};
        return {0, {{"service", *service}}};
    }
    if (command == "list") {
        Array enabled, disabled;
        for (const auto& [label, on] : services_) (on ? enabled : disabled).emplace_back(label);
        return {0, {{"enabledServices", enabled}, {"disabledServices", disabled}}};
    }
    if (command == "enable" || command == "disable") {
        if (!service || !services_.count(*service)) return {kMalformed, {}};
        services_[*service] = command == "enable";
        // Labels are not taken out of this set by "disable" or "destroy", which is what lets
        // "restoreServices" bring them back.
        if (command == "enable") previouslyEnabled_.insert(*service);
        return {0, {{"service", *service}, {"enabled", command == "enable"}}};
    }
    if (command == "restoreServices") {
        Array restored;
        for (const std::string& label : previouslyEnabled_) {
            // Skips services destroyed since. After enabling "a" and "b", disabling "a" and
            // destroying "b", a restore enables and reports just "a".
            if (!services_.count(label)) continue;
            services_[label] = true;
            restored.emplace_back(label);
        }
        return {0, {{"restored", restored}}};
    }
    if (command == "programArguments" || command == "sockets" || command == "startCalendarIntervals") {
        // Service "web", job "http" and command "sockets" give the key "web/http/sockets". A
        // missing name counts as empty, so without both the key is "//sockets".
        const std::string key = service.value_or("") + "/" + textAt(arguments, "job").value_or("") + "/" + command;
        // The same command reads and writes: an argument named after the command stores its value,
        // and without one the stored value is returned, or an empty reply if there is none.
        if (const auto value = arguments.find(command); value != arguments.end()) {
            properties_[key] = value->second;
            return {0, {}};
        }
        const auto stored = properties_.find(key);
        if (stored == properties_.end()) return {0, {}};
        return {0, {{command, stored->second}}};
    }
    if (command == "status") {
        if (!status_) return {0, {}};
        return {0, {{"status", *status_}}};
    }
    if (command == "beginPromotion" || command == "endPromotion") {
        promoted_ = command == "beginPromotion";
        return {0, {}};
    }
    return {kUnknownCommand, {}};
}

std::vector<StandInSupervisor::Request> StandInSupervisor::requests() const {
    std::lock_guard guard(mutex_);
    return requests_;
}

// Counts the requests recorded since construction, not since this call, and returns at once if
// there are enough. There is no time limit.
void StandInSupervisor::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return requests_.size() >= count; });
}

void StandInSupervisor::failWith(std::int64_t code) {
    std::lock_guard guard(mutex_);
    failure_ = code;
}

void StandInSupervisor::holdReplies(bool hold) {
    std::vector<std::function<void()>> held;
    {
        std::lock_guard guard(mutex_);
        holding_ = hold;
        // Turning holding off also releases the queued replies, in order of arrival. They are
        // swapped out under the lock and sent after it is released.
        if (!hold) held.swap(held_);
    }
    for (auto& reply : held) reply();
}

void StandInSupervisor::setStatus(std::optional<std::string> status) {
    std::lock_guard guard(mutex_);
    status_ = std::move(status);
}

bool StandInSupervisor::promoted() const {
    std::lock_guard guard(mutex_);
    return promoted_;
}

}  // namespace corvane::test
