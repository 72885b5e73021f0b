#pragma once

// The scratch product root of the web fuzz targets, and the one site file in it that they read.

#include <CorvaneFoundation/Platform/Root.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace corvane::fuzzing {

/// The path of a site file in a scratch product root, made on first use with the web configuration's
/// folders and removed when the process exits; the product root from then on. It lies in memory where
/// there is some: every write syncs the file and its folder.
inline const std::filesystem::path& scratchSiteFile() {
    static const std::filesystem::path path = [] {
        std::error_code ignored;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ignored)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "corvane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        const std::filesystem::path root = pattern;
        std::filesystem::create_directories(root / "Library/Corvane/Web/Config/apache2/sites");
        setProductRoot(root);
        std::atexit([] { std::filesystem::remove_all(productRoot()); });
        return root / "Library/Corvane/Web/Config/apache2/sites/0000_any_34580_shop.conf";
    }();
    return path;
}

/// Makes `text` the whole of the file at `path`.
inline void put(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace corvane::fuzzing
