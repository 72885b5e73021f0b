/*
 * Runs Python scripts as child processes, exchanging data through files in a scratch folder. The
 * input is written before the launch, and the output and log are read after the child has ended,
 * just before the folder is removed.
 */
#include "support/PythonPeer.h"

#include "support/PeerLaunch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

/// A scratch folder, removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "corvane-python-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The path is empty when mkdtemp failed, and then there is nothing to remove.
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

Bytes readFile(const fs::path& path) {
    // A file that cannot be opened reads as empty, so a script that writes no output yields empty
    // bytes.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool havePython() {
    // Tried once per process; later calls reuse the result.
    static const bool found = runPython("open(__import__('sys').argv[2], 'w').write('ok')").status == 0;
    return found;
}

bool peerMissingIsFailure() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; "1" does not.
    return ci && std::strcmp(ci, "true") == 0;
}

PythonRun runPython(std::string_view script, std::span<const std::uint8_t> input) {
    PythonRun run;
    ScratchFolder scratch;
    if (scratch.path().empty()) return run;
    const fs::path in = scratch.path() / "input", out = scratch.path() / "output", log = scratch.path() / "log";
    {
        // The inner scope closes the file, flushing it before Python starts.
        std::ofstream file(in, std::ios::binary);
        file.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
    // With -c the script's own arguments begin at sys.argv[1], the input path; sys.argv[2] is the
    // output path. The -I option keeps PYTHON* variables and the user's site packages out.
    const pid_t pid = spawnLogged({"python3", "-I", "-c", std::string(script), in.string(), out.string()}, log);
    if (pid <= 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported as shells do: SIGKILL (9) gives 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = readFile(out);
    const Bytes messages = readFile(log);
    run.messages.assign(messages.begin(), messages.end());
    return run;
}

}  // namespace corvane::testing
