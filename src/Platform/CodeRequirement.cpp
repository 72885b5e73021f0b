/*
 * Compiles a textual code requirement into clauses and checks a peer process against them. The
 * text is one or more clauses joined by "or", each a quoted absolute path or a SHA-256 digest, and
 * a peer passes when one clause matches. Scanner hands compile the tokens from left to right;
 * check later fetches the peer's executable and leaves the decision to isSatisfiedBy.
 */
#include <CorvaneFoundation/Platform/CodeRequirement.h>
#include <CorvaneFoundation/Platform/Crypto.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace corvane {
namespace {

Error unparsable(std::string_view why) {
    return errorFromErrno(EINVAL, std::string("code requirement: ") + std::string(why));
}

/// Reads the requirement's tokens from the front of a text.
class Scanner final {
public:
    explicit Scanner(std::string_view text) : rest_(text) {}

    bool atEnd() {
        skipSpace();
        return rest_.empty();
    }

    /// A word of letters and digits, or none.
    std::string_view word() {
        skipSpace();
        std::size_t length = 0;
        while (length < rest_.size() && isWordCharacter(rest_[length])) ++length;
        // A view into the scanned text, valid as long as that text is. It is empty when the next
        // character after the space is no letter or digit.
        const std::string_view found = rest_.substr(0, length);
        rest_.remove_prefix(length);
        return found;
    }

    /// A quoted text with its escapes undone, or none when it is not well formed.
    std::optional<std::string> quoted() {
        skipSpace();
        if (rest_.empty() || rest_.front() != '"') return std::nullopt;
        std::string text;
        for (std::size_t i = 1; i < rest_.size(); ++i) {
            const char c = rest_[i];
            if (c == '"') {
                rest_.remove_prefix(i + 1);
                return text;
            }
            if (c == '\\') {
                // A backslash may stand just before a quote or another backslash; at the end of
                // the text or before another character it makes the quoted text malformed.
                if (++i == rest_.size() || (rest_[i] != '"' && rest_[i] != '\\')) return std::nullopt;
                text += rest_[i];
            } else {
                text += c;
            }
        }
        return std::nullopt;
    }

private:
    static bool isWordCharacter(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    void skipSpace() {
        while (!rest_.empty() && (rest_.front() == ' ' || rest_.front() == '\t' || rest_.front() == '\n'))
            rest_.remove_prefix(1);
    }
    std::string_view rest_;
};

// Takes exactly 64 digits of either case, two for each of the 32 bytes.
std::optional<Bytes> hexDigest(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Bytes digest;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int value = 0;
        for (const char c : text.substr(i, 2)) {
            int nibble = -1;
            if (c >= '0' && c <= '9') nibble = c - '0';
            if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
            if (nibble < 0) return std::nullopt;
            // For "a7", the value goes from 0 to 10 and then to 10 * 16 + 7 = 167.
            value = value * 16 + nibble;
        }
        digest.push_back(static_cast<std::uint8_t>(value));
    }
    return digest;
}

}  // namespace

Result<CodeRequirement> CodeRequirement::compile(std::string_view text) {
    Scanner scanner(text);
    std::vector<Clause> clauses;
    // Each round reads one clause and succeeds if the text ends there. An empty text and a
    // trailing "or" both fail, because the round that follows finds no clause kind.
    do {
        const std::string_view kind = scanner.word();
        Clause clause;
        if (kind == "path") {
            auto path = scanner.quoted();
            if (!path || path->empty() || path->front() != '/') return fail(unparsable("a path must be absolute"));
            clause.byPath = true;
            clause.path = std::move(*path);
        } else if (kind == "sha256") {
            auto digest = hexDigest(scanner.word());
            if (!digest) return fail(unparsable("a digest must be 64 hexadecimal digits"));
            clause.digest = std::move(*digest);
        } else {
            return fail(unparsable("expected \"path\" or \"sha256\""));
        }
        clauses.push_back(std::move(clause));
        if (scanner.atEnd()) return CodeRequirement(std::move(clauses));
    } while (scanner.word() == "or");
    return fail(unparsable("expected \"or\""));
}

bool CodeRequirement::isSatisfiedBy(const PeerExecutable& executable) const {
    for (const Clause& clause : clauses_) {
        // Paths are compared as exact text. A digest of another length, such as an empty one, does
        // not match the 32 bytes of a clause.
        if (clause.byPath ? clause.path == executable.path : constantTimeEqual(clause.digest, executable.sha256))
            return true;
    }
    return false;
}

Result<void> CodeRequirement::check(const PeerProcess& process) const {
    // The digest is requested when some clause compares it; with path clauses alone, isSatisfiedBy
    // does not look at it.
    const bool needsDigest =
        std::any_of(clauses_.begin(), clauses_.end(), [](const Clause& clause) { return !clause.byPath; });
    auto executable = process.executable(needsDigest);
    if (!executable) return fail(executable.error());
    if (!isSatisfiedBy(*executable)) return fail(errorFromErrno(EPERM, "the peer does not meet the code requirement"));
    return {};
}

}  // namespace corvane
