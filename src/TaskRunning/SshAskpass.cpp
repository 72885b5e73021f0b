#include "TaskRunning/SshAskpass.h"

#include "TaskRunning/SshCommand.h"

#include <CorvaneFoundation/Categories/LocalizedString.h>
#include <CorvaneFoundation/Platform/Bundle.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace corvane {
namespace {

Error askpassError(std::int64_t code, std::string description) {
    return Error::withDescription(std::string(kMachErrorDomain), code, std::move(description));
}

bool isCutBySsh(std::string_view password) {
    return password.size() > SshAskpass::kMaxPasswordBytes ||
           password.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

Result<std::filesystem::path> helperTool() {
    auto tool = Bundle::library().pathForResource("sshhelper", "");
    if (!tool || access(tool->c_str(), X_OK) != 0)
        return fail(askpassError(-50, CVFoundationLocalizedString("Could not find the sshhelper tool for use with SSH",
                                                                  "SSH askpass tool missing")));
    return *tool;
}

Error pipeError(int errnum) {
    return askpassError(
        -51, format(CVFoundationLocalizedString("Failed to create named pipe for SSH operation. retval=(%d) errno=(%d)",
                                                "SSH named pipe error"),
                    -1, errnum));
}

/// A folder that only this user can enter, under the temporary folder.
Result<std::filesystem::path> makePrivateFolder() {
    std::error_code error;
    auto base = std::filesystem::temp_directory_path(error);
    if (error) return fail(pipeError(error.value()));
    std::string path = (base / "corvane-ssh.XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) return fail(pipeError(errno));
    return std::filesystem::path(path);
}

}  // namespace

SshAskpass::SshAskpass(std::filesystem::path folder, std::string password)
    : folder_(std::move(folder)), fifo_(folder_ / "askpass"), password_(std::move(password)) {}

Result<std::unique_ptr<SshAskpass>> SshAskpass::configure(std::map<std::string, std::string>& environment,
                                                          std::string password) {
    if (isCutBySsh(password))
        return fail(
            askpassError(-53, CVFoundationLocalizedString("The password is too long for SSH or holds a line break",
                                                          "SSH password that ssh would cut")));
    auto tool = helperTool();
    if (!tool) return fail(tool.error());
    auto folder = makePrivateFolder();
    if (!folder) return fail(folder.error());

    std::unique_ptr<SshAskpass> askpass(new SshAskpass(std::move(*folder), std::move(password)));
    if (mkfifo(askpass->fifo_.c_str(), 0600) != 0) {
        const int errnum = errno;
        std::error_code ignored;
        std::filesystem::remove_all(askpass->folder_, ignored);
        return fail(pipeError(errnum));
    }
    try {
        askpass->writer_ = std::thread([raw = askpass.get()] { raw->writePassword(); });
    } catch (const std::system_error& error) {
        return fail(askpassError(
            -52, format(CVFoundationLocalizedString("Failed to create pthread for SSH operation. retval=(%d)",
                                                    "SSH writer thread error"),
                        error.code().value())));
    }
    environment["SSH_ASKPASS"] = tool->string();
    environment["SSH_ASKPASS_REQUIRE"] = "force";
    environment["DISPLAY"] = "0.0";
    environment["XYZZY"] = askpass->fifo_.string();
    return askpass;
}

void SshAskpass::writePassword() {
    // A reader that goes away early must give EPIPE here, not end the process. The signal stays pending
    // on this thread and goes with it.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);

    // Blocks until a reader comes: the askpass tool, or the destructor letting this thread go.
    const int fd = open(fifo_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    unlink(fifo_.c_str());
    if (!stopping_) {
        handedOver_ = true;
        std::size_t offset = 0;
        while (offset < password_.size()) {
            const ssize_t n = ::write(fd, password_.data() + offset, password_.size() - offset);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            offset += static_cast<std::size_t>(n);
        }
    }
    close(fd);
}

SshAskpass::~SshAskpass() {
    if (writer_.joinable()) {
        stopping_ = true;
        // While this end is open the writer's open cannot block; when the FIFO is gone the writer is
        // already past it.
        const int reader = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (reader >= 0) close(reader);
    }
    std::fill(password_.begin(), password_.end(), '\0');
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace corvane
