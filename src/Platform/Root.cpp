/*
 * Decides which directory the library's fixed paths lie under: the chosen root, else CORVANE_ROOT,
 * else "/".
 */
#include <CorvaneFoundation/Platform/Root.h>

#include <cstdlib>
#include <mutex>

namespace corvane {
namespace {

std::mutex& rootMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::filesystem::path& chosenRoot() {
    static auto* root = new std::filesystem::path;
    return *root;
}

}  // namespace

std::filesystem::path productRoot() {
    {
        std::lock_guard guard(rootMutex());
        // The copy is made under the lock. An empty choice counts as none.
        if (!chosenRoot().empty()) return chosenRoot();
    }
    const char* fromEnvironment = secure_getenv("CORVANE_ROOT");
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    return "/";
}

void setProductRoot(const std::filesystem::path& root) {
    std::lock_guard guard(rootMutex());
    chosenRoot() = root;
}

// Leading slashes go first, since joining an absolute path would discard the root: "/a/b" under
// "/r" gives "/r/a/b".
std::filesystem::path underRoot(std::string_view fixedPath) {
    std::filesystem::path root = productRoot();
    while (!fixedPath.empty() && fixedPath.front() == '/') fixedPath.remove_prefix(1);
    return fixedPath.empty() ? root : root / fixedPath;
}

}  // namespace corvane
