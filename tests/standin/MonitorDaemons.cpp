// corvane-standin-monitor: stand-ins for the events daemon and the alerts daemon, on their local
// services under the product root of CORVANE_ROOT. It prints "ready" once both listen and, for every
// request, "call METHOD ARGUMENTS" before it answers. It answers each method with a reply of the
// method's shape; a first argument "fail" gets an error, "late" no reply at all, "wrongclass" a
// reply holding log messages instead of alerts, and "die" ends the daemon mid-call. It stops when
// its standard input closes.

#include <CorvaneFoundation/Logging/CVLogMessage.h>
#include <CorvaneFoundation/Monitoring/Alerts/CVAlert.h>
#include <CorvaneFoundation/Monitoring/Daemons/CVAlertsDaemonProxy.h>
#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/KeyedArchive.h>
#include <CorvaneFoundation/Platform/LocalService.h>

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <string>

using namespace corvane;

namespace {

// The form of a method's normal result. Alerts is an array of alerts, Alert a single one.
enum class Shape { None, Array, Dictionary, Number, Alerts, Alert };

// Keys are full selector names, colons included. A method that is not listed gets an empty reply.
const std::map<std::string, Shape, std::less<>>& shapes() {
    static const std::map<std::string, Shape, std::less<>> table = {
        {"getBundlePathsWithCallback:", Shape::Array},
        {"getBundlesWithCallback:", Shape::Array},
        {"getAllMonitorBundleSettingsWithCallback:", Shape::Dictionary},
        {"getMonitorBundleSettings:callback:", Shape::Dictionary},
        {"getAttributesWithCallback:", Shape::Dictionary},
        {"getAlertsFromDate:toDate:callback:", Shape::Alerts},
        {"getAlertsOfType:callback:", Shape::Alerts},
        {"getAlertsOfBundle:callback:", Shape::Alerts},
        {"getLastAlertOfType:callback:", Shape::Alert},
        {"getLastAlertOfBundle:callback:", Shape::Alert},
        {"deleteAlertsBeforeDate:callback:", Shape::Number},
        {"deleteUnsupportedAlertsWithCallback:", Shape::Number},
        {"getAlertBundleNamesWithCallback:", Shape::Array},
        {"getAlertBundleSettingsWithCallback:", Shape::Dictionary},
        {"getMailRecipientsWithCallback:", Shape::Array},
        {"getPushRecipientsWithCallback:", Shape::Array},
    };
    return table;
}

// Arrays are written recursively with a comma after each element, the last one too: two elements
// give "[a,b,]" and none gives "[]". Tests that compare "call" lines depend on this exact form.
std::string describe(const Value& value) {
    if (auto alert = value.objectAs<CVAlert>())
        return format("alert:%@:%@:%@:%@", alert->className(), alert->type(), alert->bundle(), alert->identifier());
    if (const auto* array = value.array()) {
        std::string text = "[";
        for (const auto& element : *array) text += describe(element) + ",";
        return text + "]";
    }
    return format("%@", value);
}

// The result travels as archived bytes under "result", not as a plain value. If archiving fails,
// the reply has no such key.
Dictionary archivedResult(const Value& result) {
    auto bytes = KeyedArchiver::archive(result, {.requiresSecureCoding = true});
    return bytes ? Dictionary{{"result", *bytes}} : Dictionary{};
}

// The identifier follows from the type, so a client can predict it: type "T" gives "id-T".
Value alertOfType(const std::string& type) {
    auto alert = CVAlert::alertWithType(type, "StandInBundle");
    alert->setIdentifier("id-" + type);
    return Value(std::shared_ptr<const CodedObject>(alert));
}

// The order of the steps matters. The call is printed first, so "die" and "late" calls are logged
// too; "die", "late" and "fail" then work for any method, while "wrongclass" needs one from the
// table, whose shape it copies.
void answer(const Dictionary& body, const LocalServiceListener::Reply& reply) {
    // One mutex for both services, which share this function, so that their lines do not mix.
    static std::mutex outputMutex;
    auto method = body.count("method") && body.at("method").string() ? *body.at("method").string() : "";
    Array arguments;
    if (body.count("arguments") && body.at("arguments").data()) {
        // Only arrays and alerts are named as classes to decode. When decoding fails the arguments
        // stay empty, and the call is logged and answered as one without arguments.
        auto decoded = KeyedUnarchiver::unarchive(*body.at("arguments").data(), {"NSArray", CVAlert::kClassName});
        if (decoded && decoded->array()) arguments = *decoded->array();
    }
    // A first argument that is not a string counts as empty, so it selects none of the special
    // cases.
    auto first = !arguments.empty() && arguments[0].string() ? *arguments[0].string() : "";
    {
        std::lock_guard guard(outputMutex);
        // The flush by endl is needed: _exit below does not write out buffered output, and the
        // line of a "die" call would be lost.
        std::cout << "call " << method << " " << describe(Value(arguments)) << std::endl;
    }
    if (first == "die") _exit(0);
    if (first == "late") return;
    if (first == "fail") {
        auto error = KeyedArchiver::archiveError(Error::withDescription("StandIn", 5, "refused"), {});
        return reply(error ? Dictionary{{"error", *error}} : Dictionary{});
    }
    auto shape = shapes().find(method);
    if (shape == shapes().end()) return reply({});
    if (first == "wrongclass") {
        auto message = std::make_shared<CVLogMessage>(CVLogMessage::Fields{.message = "not an alert"});
        Value logMessage{std::shared_ptr<const CodedObject>(message)};
        // Keeps the outer form that the client expects, a single object for Alert and an array for
        // the rest, so that only the class of the object is wrong.
        return reply(archivedResult(shape->second == Shape::Alert ? logMessage : Value(Array{logMessage})));
    }
    switch (shape->second) {
        case Shape::Array:
            return reply(archivedResult(Value(Array{"one", "two"})));
        case Shape::Dictionary:
            return reply(archivedResult(Value(Dictionary{{"method", method}})));
        case Shape::Number:
            return reply(archivedResult(Value(7)));
        case Shape::Alerts:
            // Without a string as first argument the type is "T", so the reply holds one alert
            // with the identifier "id-T".
            return reply(archivedResult(Value(Array{alertOfType(first.empty() ? "T" : first)})));
        case Shape::Alert:
            return reply(archivedResult(alertOfType(first)));
        case Shape::None:
            return reply({});
    }
}

}  // namespace

int main() {
    // Both classes are registered before the services open, so that the first request already
    // finds them when alerts and log messages are archived or decoded.
    CVAlert::registerClasses();
    CVLogMessage::registerClasses();
    auto handler = [](const std::shared_ptr<LocalServiceListener::Client>&, const Dictionary& body,
                      LocalServiceListener::Reply reply) { answer(body, reply); };
    // The two listeners are locals of main and live until standard input closes.
    auto events = LocalServiceListener::listen(CVEventsdXPCServiceName, handler);
    auto alerts = LocalServiceListener::listen(CVAlertsXPCServiceName, handler);
    if (!events || !alerts) {
        std::cerr << "cannot listen" << std::endl;
        return 1;
    }
    std::cout << "ready" << std::endl;
    // Lines are read and dropped; only the end of the input matters.
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
