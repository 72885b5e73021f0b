#pragma once

#include "support/ChildProgram.h"

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

/// A network and process namespace of the test's own, with loopback up, held by a child process: every
/// server started in it ends with it, at the latest when this object ends. Needs root.
class ServingNamespace {
public:
    ServingNamespace();

    /// The process that nsenter enters; 0 when the namespace could not be made.
    pid_t pid();

    /// Moves the executable at `tool` aside and puts a script in its place that runs it inside the
    /// namespace with the same arguments; false when that cannot be done.
    bool runToolInside(const std::filesystem::path& tool);

    /// The HTTP status that `url` answers inside the namespace (curl, with `curlArgs` before the URL);
    /// 0 when nothing answers.
    int fetch(std::string_view url, const std::vector<std::string>& curlArgs = {});
    /// The same once something answers, trying for at most ten seconds.
    int fetchWhenServing(std::string_view url, const std::vector<std::string>& curlArgs = {});
    /// The body that `url` answers inside the namespace; "" when nothing answers.
    std::string fetchBody(std::string_view url, const std::vector<std::string>& curlArgs = {});

private:
    test::ChildProgram holder_;
    pid_t pid_ = -1;
};

}  // namespace corvane::testing
