/*
 * Converts between an Options line's words and five flags. fromArgs looks each word up in a table
 * that names the flag to set, and reconstruct writes the flags back, giving Indexes, ExecCGI,
 * Includes and MultiViews an explicit sign.
 */
#include "Web/Engine/OptionsConfig.h"

#include <CorvaneFoundation/Platform/Format.h>
#include <CorvaneFoundation/Platform/Unicode.h>

#include <string_view>

namespace corvane::web {
namespace {

struct OptionWord {
    std::string_view word;
    bool OptionsConfig::*flag;
    bool value;
};

// Words are lowered before the comparison, so entries must be in lower case. A bare "Indexes"
// without a sign matches no entry and changes nothing.
constexpr OptionWord kOptionWords[] = {
    {"+indexes", &OptionsConfig::allowFolderListing, true},
    {"-indexes", &OptionsConfig::allowFolderListing, false},
    {"+execcgi", &OptionsConfig::allowCGIExecution, true},
    {"-execcgi", &OptionsConfig::allowCGIExecution, false},
    {"+includes", &OptionsConfig::enableServerSideIncludes, true},
    {"-includes", &OptionsConfig::enableServerSideIncludes, false},
    {"+multiviews", &OptionsConfig::enableMultiViews, true},
    {"-multiviews", &OptionsConfig::enableMultiViews, false},
    {"all", &OptionsConfig::all, true},
};

const char* sign(bool on) {
    return on ? "+" : "-";
}

}  // namespace

OptionsConfig OptionsConfig::fromArgs(const std::vector<std::string>& words) {
    OptionsConfig options;
    for (const auto& word : words) {
        const std::string lower = toLower(word);
        for (const auto& option : kOptionWords)
            if (lower == option.word) options.*option.flag = option.value;
    }
    return options;
}

std::string OptionsConfig::reconstruct() const {
    // The defaults give "Options", two blanks, then "-Indexes -ExecCGI -Includes +MultiViews".
    return format("\t\tOptions %@ %@Indexes %@ExecCGI %@Includes %@MultiViews\n", all ? "All" : "",
                  sign(allowFolderListing), sign(allowCGIExecution), sign(enableServerSideIncludes),
                  sign(enableMultiViews));
}

}  // namespace corvane::web
