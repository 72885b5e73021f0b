#pragma once

namespace corvane {

/// For tests only: the default client drops its connection, forgets that the process authenticated
/// and ends every subscription, as if the process had just started.
void resetKRDClientForTesting();

}  // namespace corvane
