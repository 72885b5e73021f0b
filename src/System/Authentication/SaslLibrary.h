#pragma once

namespace corvane {

/// Starts Cyrus SASL's client and server halves once for the process (the library crashes when its
/// first calls race) and answers the outcome: SASL_OK, or the code of the call that failed.
/// Thread-safe.
int saslLibraryResult();

}  // namespace corvane
