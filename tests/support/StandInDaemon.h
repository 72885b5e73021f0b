#pragma once

// A stand-in for the management daemon, for tests and the example: it answers admin requests over
// HTTPS (or HTTP) on loopback and over the local service, as docs/admin-protocols.md describes, from
// plug-in handlers that a test installs, and can be told to misbehave.

#include <CorvaneFoundation/Platform/Value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

/// One request as the daemon received it.
struct StandInRequest {
    std::string transport;  ///< "remote" or "local"
    std::string plugin;
    Dictionary request;
    std::optional<std::string> user;  ///< the authenticated user, if any
    std::optional<std::string> sessionID;
    std::string contentType;  ///< remote: "binary/plist" or "text/plist"
    Bytes rawBody;            ///< remote: the body as it came
};

/// How the daemon answers: a reply dictionary, or one of the misbehaviours.
struct StandInReply {
    enum class Kind {
        reply,           ///< status 200 with `body` as a property list
        status,          ///< `status` with no body
        emptyBody,       ///< status 200 and no body
        rawBody,         ///< status 200 with `raw` as the body, as it is
        dropConnection,  ///< close the connection without answering (remote: after half of a body)
        largeBody        ///< status 200 and `largeBodySize` bytes, made as they are sent
    };
    Kind kind = Kind::reply;
    Dictionary body{};
    int status = 200;
    Bytes raw{};
    std::size_t largeBodySize = 0;
    std::vector<std::pair<std::string, std::string>> headers{};

    static StandInReply of(Dictionary body) { return {.kind = Kind::reply, .body = std::move(body)}; }
};

using StandInHandler = std::function<StandInReply(const StandInRequest&)>;

/// What the daemon knows and does, shared by its front ends. Thread-safe.
class StandInDaemon {
public:
    struct User {
        std::string password;
        bool mayAdminister = true;
    };

    void addUser(std::string name, User user);
    /// The handler for `plugin`; without one, a plug-in answers {"error" = "CANNOT_LOAD_BUNDLE_ERR"}.
    void setHandler(std::string plugin, StandInHandler handler);
    /// Remote: answer "SupportsBinaryPlist: YES" from now on.
    void setSupportsBinaryPlist(bool supports);
    /// Remote: the session identifier handed out after a log-in (none: no header).
    void setSessionID(std::optional<std::string> identifier);
    /// Remote: require a Basic credential on every request, answering 401 with a challenge without one.
    void setRequiresBasicAuthentication(bool required);

    /// Every request received so far, in order.
    std::vector<StandInRequest> requests() const;
    /// Posts an event to every subscriber of `topic` (both transports).
    void publish(const std::string& topic, const Value& payload);

    // For the front ends.
    /// Checks a name and password: 0 for success, else a KRDErrorDomain code (13 wrong, 14 not allowed).
    int authenticate(const std::string& user, const std::string& password) const;
    /// Records `request` and answers it from its plug-in's handler; the batch request
    /// {"command" = "batchRequest", "requestsArray" = [{"name", "request"}, ...]} to "corvanemgr_info"
    /// is answered with {"responsesArray"} from the handlers of its entries.
    StandInReply answer(StandInRequest request);
    bool supportsBinaryPlist() const;
    std::optional<std::string> sessionID() const;
    bool requiresBasicAuthentication() const;
    using Subscriber = std::function<void(const std::string& topic, const Value& payload)>;
    /// Registers a front end's subscriber sink; returns an id for removeSubscriberSink.
    int addSubscriberSink(Subscriber sink);
    void removeSubscriberSink(int id);

private:
    mutable std::mutex mutex_;
    std::map<std::string, User> users_;
    std::map<std::string, StandInHandler> handlers_;
    std::vector<StandInRequest> requests_;
    bool supportsBinaryPlist_ = false;
    bool requiresBasicAuthentication_ = false;
    std::optional<std::string> sessionID_;
    std::map<int, Subscriber> sinks_;
    int nextSink_ = 1;
};

}  // namespace corvane::test
