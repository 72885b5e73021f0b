#pragma once

// What every catalogue entry is built from: a request, an admin action that carries it, a localized
// description, and the reading of network services and directory templates.

#include <CorvaneFoundation/Admin/Actions/CVAdminAction.h>
#include <CorvaneFoundation/Categories/TextComponents.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::factory {

/// {"command" = `name`} and `keys`.
Dictionary command(std::string_view name, Dictionary keys = {});
/// Stores `value` under `key` when it is present.
void putIfPresent(Dictionary& dict, std::string_view key, const std::optional<std::string>& value);

/// The action that sends `request` to `plugin` on `session`, described as `description` when given.
std::shared_ptr<CVAdminAction> adminAction(std::string_view plugin, Dictionary request,
                                           std::optional<std::string> description,
                                           const std::shared_ptr<CVAdminSession>& session);

/// The library's text for `key`; with `argument`, the format `key` filled with it.
std::string localized(std::string_view key);
std::string localized(std::string_view key, std::string_view argument);

Array arrayOf(const std::vector<std::string>& texts);
/// The texts of the array at `keyPath`; empty when absent.
std::vector<std::string> textsAtKeyPath(const Dictionary& dict, std::string_view keyPath);
/// The service's user DNS servers followed by its DHCP ones (repeats stay).
std::vector<std::string> dnsServersOf(const Dictionary& service);
/// Stores `value` at the dotted `keyPath`, making the dictionaries on the way.
void setValueAtKeyPath(Dictionary& dict, std::string_view keyPath, Value value);

/// The four parts of a dotted IPv4 address (decimal, each 0 to 255); none for anything else.
std::optional<std::array<std::uint8_t, 4>> ipv4Octets(std::string_view address);

/// The directory template `name` of the library's bundle; none when it cannot be read.
std::optional<Dictionary> directoryTemplate(std::string_view name);

}  // namespace corvane::factory
