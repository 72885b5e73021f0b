#pragma once

#include <CorvaneFoundation/System/Authentication/CVAuthenticator.h>

namespace corvane {

/// New authenticators of variant Automatic, for each scheme and role.
CORVANE_EXPORT std::shared_ptr<CVAuthenticator> serverBasicAuthenticator();
CORVANE_EXPORT std::shared_ptr<CVAuthenticator> clientBasicAuthenticator();
CORVANE_EXPORT std::shared_ptr<CVAuthenticator> serverDigestAuthenticator();
CORVANE_EXPORT std::shared_ptr<CVAuthenticator> clientDigestAuthenticator();
CORVANE_EXPORT std::shared_ptr<CVAuthenticator> serverNegotiateAuthenticator();
CORVANE_EXPORT std::shared_ptr<CVAuthenticator> clientNegotiateAuthenticator();

}  // namespace corvane
