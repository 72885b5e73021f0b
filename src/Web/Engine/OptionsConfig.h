#pragma once

#include <string>
#include <vector>

namespace corvane::web {

/// The Options line of a site's document-root block. A plain value; any thread that owns it.
struct OptionsConfig {
    bool all = false;
    bool allowFolderListing = false;
    bool allowCGIExecution = false;
    bool enableServerSideIncludes = false;
    bool enableMultiViews = true;

    /// The flags that an Options line's words give, starting from the defaults: "+indexes" and
    /// "-indexes", "+execcgi", "+includes", "+multiviews" (and their "-" forms) in any case, and "all";
    /// a later word overrides an earlier one, any other word is ignored. No words give the defaults.
    static OptionsConfig fromArgs(const std::vector<std::string>& words);

    /// "\t\tOptions All +Indexes -ExecCGI -Includes +MultiViews\n"; without `all` the first value is
    /// empty, which leaves two blanks after Options.
    std::string reconstruct() const;

    friend bool operator==(const OptionsConfig&, const OptionsConfig&) = default;
};

}  // namespace corvane::web
