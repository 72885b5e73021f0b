#pragma once

#include <CorvaneFoundation/System/Authentication/CVNegotiateUtilities.h>

#include <string_view>

namespace corvane {

/// Readies a new `context` to initiate towards the HTTP service of `host` (a host name, without port)
/// as `userName` ("name" in the default realm, or "name@REALM"), with a credential that the KDC grants
/// for `password` and that lives in the context alone: tickets the process already holds are neither
/// used nor changed. CVNegotiateUtilitiesGetClientChallenge then makes the token. False, with the GSS
/// statuses in the context, when the name cannot be read or the KDC refuses the password. Blocks on
/// the KDC; one thread at a time per context.
bool negotiateWithPassword(CVNegotiateGSSContext& context, std::string_view host, std::string_view userName,
                           std::string_view password);

}  // namespace corvane
