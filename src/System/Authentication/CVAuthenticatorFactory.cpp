/*
 * Each function here hands out a shared authenticator for one pairing of scheme (Basic, Digest or
 * Negotiate) and side (server or client). They all go through
 * CVAuthenticator::authenticatorWithType and differ only in the type and role they pass. The
 * variant is Automatic in each case, so a caller who wants a particular one, such as a SASL form
 * of Digest, can name it to authenticatorWithType directly. For Digest, Automatic is only a
 * starting point: the authenticator settles on an RFC variant during the exchange.
 */
#include <CorvaneFoundation/System/Authentication/CVAuthenticatorFactory.h>

namespace corvane {

std::shared_ptr<CVAuthenticator> serverBasicAuthenticator() {
    return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeBasic, CVAuthenticatorVariantAutomatic,
                                                  CVAuthenticatorRoleServer);
}

std::shared_ptr<CVAuthenticator> clientBasicAuthenticator() {
    return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeBasic, CVAuthenticatorVariantAutomatic,
                                                  CVAuthenticatorRoleClient);
}

std::shared_ptr<CVAuthenticator> serverDigestAuthenticator() {
    return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, CVAuthenticatorVariantAutomatic,
                                                  CVAuthenticatorRoleServer);
}

std::shared_ptr<CVAuthenticator> clientDigestAuthenticator() {
    return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeDigest, CVAuthenticatorVariantAutomatic,
                                                  CVAuthenticatorRoleClient);
}

std::shared_ptr<CVAuthenticator> serverNegotiateAuthenticator() {
    return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeNegotiate, CVAuthenticatorVariantAutomatic,
                                                  CVAuthenticatorRoleServer);
}

std::shared_ptr<CVAuthenticator> clientNegotiateAuthenticator() {
    return CVAuthenticator::authenticatorWithType(CVAuthenticatorTypeNegotiate, CVAuthenticatorVariantAutomatic,
                                                  CVAuthenticatorRoleClient);
}

}  // namespace corvane
