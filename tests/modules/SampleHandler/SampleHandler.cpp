// A sample event handler bundle for disk events: its principal class, registered by name, is the
// handler that the bundle's configuration describes.

#include <CorvaneFoundation/Monitoring/Handlers/CVEventHandler.h>

namespace {

class SampleDiskHandler final : public corvane::CVEventHandler {
public:
    static constexpr const char* kClassName = "SampleDiskHandler";
    std::string className() const override { return kClassName; }
};

[[maybe_unused]] const bool registered = [] {
    corvane::CVEventHandler::registerClass(SampleDiskHandler::kClassName,
                                           [] { return std::make_shared<SampleDiskHandler>(); });
    return true;
}();

}  // namespace
