#include <CorvaneFoundation/Platform/MainBundle.h>

#include <filesystem>
#include <system_error>

namespace corvane {

std::shared_ptr<const Bundle> mainBundle() {
    static const auto* bundle = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        std::shared_ptr<const Bundle> found;
        if (!error) {
            const auto path = (program.parent_path() / ".." / "share" / program.filename()).lexically_normal();
            if (std::filesystem::is_directory(path, error))
                if (auto opened = Bundle::atPath(path)) found = std::move(*opened);
        }
        return new std::shared_ptr<const Bundle>(std::move(found));  // leaked on purpose
    }();
    return *bundle;
}

}  // namespace corvane
