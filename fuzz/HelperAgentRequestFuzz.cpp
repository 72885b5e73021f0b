// The helper agent's message reader, from the socket's bytes on: the stream is cut into frames as
// its bytes arrive (in pieces whose size the first byte sets), each request is read from its frame
// and handled, and its reply written and read back. Any input gives requests that are handled, code
// 42000 or a stream that fails, never a crash. The peer is root, so that requests get past the
// right to the arguments.

#include "Platform/LocalServiceFrames.h"

#include <CorvaneFoundation/System/Helper/CVHelperAgentRun.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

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

void handle(CVHelperAgentDelegate& delegate, const Dictionary& body) {
    const CVHelperAgentRequest request = CVHelperAgentDeserializeRequest(&body);
    if (request.code == 0) {
        const LocalServicePeer root{.pid = 1, .uid = 0, .gid = 0, .groups = {}, .process = nullptr};
        const CVHelperAgentHandled handled = CVHelperAgentHandleRequest(
            delegate, request.command, request.externalForm ? &*request.externalForm : nullptr, root,
            request.arguments);
        const Dictionary reply = CVHelperAgentSerializeReply(handled.code, handled.reply);
        (void)CVHelperAgentDeserializeReply(&reply);
    }
    (void)CVHelperAgentDeserializeReply(&body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static auto* const delegate = new FuzzDelegate;
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0];
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    LocalServiceFrameReader reader;
    for (std::size_t at = 0; at < stream.size() && !reader.failure(); at += piece) {
        reader.append(stream.subspan(at, std::min(piece, stream.size() - at)));
        while (auto envelope = reader.next()) {
            if (envelope->kind == "request") handle(*delegate, envelope->body);
        }
    }
    return 0;
}
