#pragma once

#include <CorvaneFoundation/Platform/Root.h>
#include <CorvaneFoundation/TaskRunning/CVRunTask.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace corvane::testing {

/// A scratch product root with the web configuration folder in it; the product root while it lives.
class WebScratchRoot {
public:
    WebScratchRoot() {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvane-web-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        root_ = pattern;
        std::filesystem::create_directories(configDirectory() / "sites");
        setProductRoot(root_);
    }
    ~WebScratchRoot() {
        setProductRoot({});
        std::error_code ignored;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(root_, ignored);
    }
    WebScratchRoot(const WebScratchRoot&) = delete;
    WebScratchRoot& operator=(const WebScratchRoot&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path configDirectory() const { return root_ / "Library/Corvane/Web/Config/apache2"; }

    /// Writes `text` to `path` (relative paths lie under the root), making its folders.
    std::filesystem::path write(const std::filesystem::path& path, std::string_view text) const {
        const auto full = path.is_absolute() ? path : root_ / path;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream(full, std::ios::binary | std::ios::trunc) << text;
        return full;
    }

    /// A shell script at `path`, executable.
    std::filesystem::path writeScript(const std::filesystem::path& path, std::string_view body) const {
        const auto full = write(path, "#!/bin/sh\n" + std::string(body) + "\n");
        std::filesystem::permissions(full, std::filesystem::perms::owner_all);
        return full;
    }

    /// Lays out the sample product tree under the root; the layout script's errors when it fails.
    ::testing::AssertionResult layOutProductTree() const {
        const auto layout = CVRunTask(
            "/bin/bash", {(std::filesystem::path(CORVANE_SOURCE_DIR) / "devroot/layout").string(), root_.string()});
        if (layout.status == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "devroot/layout: " << layout.standardError.value_or("");
    }

    /// Lets the web server's children, which run as www-data, reach the tree.
    void openToTheServer() const {
        using std::filesystem::perms;
        std::filesystem::permissions(
            root_, perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path root_;
};

}  // namespace corvane::testing
