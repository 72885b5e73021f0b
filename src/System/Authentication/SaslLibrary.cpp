/*
 * Lets a function-local static run server then client initialisation once; a server failure skips
 * the client.
 */
#include "System/Authentication/SaslLibrary.h"

#include <sasl/sasl.h>

namespace corvane {

int saslLibraryResult() {
    static const int result = [] {
        const int server = sasl_server_init(nullptr, "CorvaneFoundation");
        if (server != SASL_OK) return server;
        return sasl_client_init(nullptr);
    }();
    return result;
}

}  // namespace corvane
