// The askpass program that ssh runs for its password prompt. It reads the password from the FIFO
// named by XYZZY, which the library's writer removes as soon as this program has opened it, and prints
// it for ssh. Without a FIFO it fails at once, so a second prompt never waits.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

/// More than ssh takes from an askpass program: a longer answer is refused rather than cut.
constexpr std::size_t kMaxPassword = 4096;

bool readAll(int fd, std::string& text) {
    char buffer[512];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > kMaxPassword) return false;
    }
}

bool writeAll(int fd, const std::string& text) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const ssize_t n = write(fd, text.data() + offset, text.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main() {
    const char* fifo = secure_getenv("XYZZY");
    if (fifo == nullptr || *fifo == '\0') return 1;
    const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    std::string password;
    const bool read = readAll(fd, password);
    close(fd);
    if (!read) return 1;
    password += '\n';
    return writeAll(STDOUT_FILENO, password) ? 0 : 1;
}
