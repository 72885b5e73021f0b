// The helper agent's message reader: any message body gives a request that is handled, or code
// 42000, never a crash. The peer is root, so that requests get past the right to the arguments.

#include <CorvaneFoundation/Platform/PropertyList.h>
#include <CorvaneFoundation/System/Helper/CVHelperAgentRun.h>

#include <cstddef>
#include <cstdint>

namespace {

using namespace corvane;

class FuzzDelegate final : public CVHelperAgentDelegate {
public:
    std::string label() override { return "com.tarvik.fuzz"; }
    std::optional<Dictionary> authorizationRightsForCommands() override {
        return Dictionary{{"echo", "com.tarvik.fuzz.echo"}, {"nil", "com.tarvik.fuzz.echo"}, {"odd", 7}};
    }
    std::optional<Dictionary> requirementsForCommands() override {
        return Dictionary{{"byPath", "path \"/nowhere\""}, {"unparsable", "sha256 ("}};
    }
    CommandMethod methodForCommand(const std::string& command) override {
        if (command == "echo" || command == "byPath" || command == "odd")
            return [](const std::optional<Value>& arguments) { return arguments.value_or(Value(Dictionary{})); };
        if (command == "nil") return [](const std::optional<Value>&) { return std::optional<Value>(); };
        return {};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* const delegate = new FuzzDelegate;
    auto message = readPropertyList({data, size});
    if (!message || !message->isDictionary()) return 0;
    const CVHelperAgentRequest request = CVHelperAgentDeserializeRequest(message->dictionary());
    if (request.code == 0) {
        const LocalServicePeer root{.pid = 1, .uid = 0, .gid = 0, .groups = {}, .process = nullptr};
        const CVHelperAgentHandled handled = CVHelperAgentHandleRequest(
            *delegate, request.command, request.externalForm ? &*request.externalForm : nullptr, root,
            request.arguments);
        const Dictionary reply = CVHelperAgentSerializeReply(handled.code, handled.reply);
        (void)CVHelperAgentDeserializeReply(&reply);
    }
    (void)CVHelperAgentDeserializeReply(message->dictionary());
    return 0;
}
