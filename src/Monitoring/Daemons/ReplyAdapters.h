#pragma once

#include <CorvaneFoundation/Monitoring/Daemons/CVAlertsDaemonProxy.h>

namespace corvane {

// What each kind of reply may hold, and the adapters from a reply to the caller's typed callback.
// A reply of another shape than the method's is an error, so a callback never sees a wrong type.

inline const ClassNames kNoReplyClasses = {"NSNull"};
inline const ClassNames kArrayReply = {"NSArray"};
inline const ClassNames kDictionaryReply = {"NSDictionary"};
inline const ClassNames kNumberReply = {"NSNumber"};
inline const ClassNames kAlertsReply = {"NSArray", CVAlert::kClassName};
inline const ClassNames kAlertReply = {CVAlert::kClassName};

Error unexpectedReply();

CVDaemonProxy::ReplyCallback errorReply(CVDaemonErrorCallback callback);
CVDaemonProxy::ReplyCallback arrayReply(CVDaemonArrayCallback callback);
CVDaemonProxy::ReplyCallback dictionaryReply(CVDaemonDictionaryCallback callback);
CVDaemonProxy::ReplyCallback numberReply(CVDaemonNumberCallback callback);
CVDaemonProxy::ReplyCallback alertsReply(CVDaemonAlertsCallback callback);
CVDaemonProxy::ReplyCallback alertReply(CVDaemonAlertCallback callback);

}  // namespace corvane
