#pragma once

#include <CorvaneFoundation/Admin/Factory/CVDNSActions.h>
#include <CorvaneFoundation/Admin/Factory/CVDirectoryActions.h>
#include <CorvaneFoundation/Admin/Factory/CVFileActions.h>
#include <CorvaneFoundation/Admin/Factory/CVNetworkActions.h>
#include <CorvaneFoundation/Admin/Factory/CVServiceActions.h>
#include <CorvaneFoundation/Admin/Factory/CVSystemActions.h>

namespace corvane {

/// The catalogue of ready-made administrative operations, gathered from its subjects: every entry is
/// reachable as `CVActionFactory::actionTo…`. It has no instances and no state. An entry builds a new
/// action that has not been started; the caller starts it and reads its `results` or `error`.
struct CVActionFactory : CVServiceActions,
                         CVSystemActions,
                         CVNetworkActions,
                         CVDirectoryActions,
                         CVFileActions,
                         CVDNSActions {
    CVActionFactory() = delete;
};

}  // namespace corvane
