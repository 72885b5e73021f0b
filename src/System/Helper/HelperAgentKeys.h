#pragma once

#include "System/Helper/CommandEnvelope.h"

#include <CorvaneFoundation/System/Helper/CVHelperAgent.h>

namespace corvane {

inline constexpr CommandEnvelopeKeys kHelperAgentKeys{
    CVHelperAgentXPCRequestCommandString, CVHelperAgentXPCRequestAuthorizationExternalFormData,
    CVHelperAgentXPCRequestArgumentsData, CVHelperAgentXPCReplyReturnCodeInteger, CVHelperAgentXPCReplyData};

inline Error helperAgentError(std::int64_t code) {
    return Error(std::string(CVHelperAgentErrorDomain), code);
}

}  // namespace corvane
