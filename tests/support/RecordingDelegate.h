/*
 * Keeps what an admin transaction tells its delegate, for a test to look at later. A response
 * fills `reply` and a server error fills `error`, and both then set `done`. Certificate questions
 * are counted and answered from `acceptsCertificates`, and leave `done` alone.
 */
#pragma once

#include <CorvaneFoundation/Admin/Session/CVAdminTransaction.h>
#include <CorvaneFoundation/Platform/Error.h>
#include <CorvaneFoundation/Platform/Value.h>

#include <atomic>
#include <optional>

namespace corvane::test {

/// Hears one transaction's outcome and, when asked, answers certificate questions.
class RecordingDelegate final : public CVAdminTransactionDelegateProtocol {
public:
    void gotResponseFromTransaction(CVAdminTransaction& transaction) override {
        // A transaction without a response dictionary still leaves an empty one here, so an
        // engaged `reply` always means that this callback ran.
        reply = transaction.responseDict().value_or(Dictionary{});
        done = true;
    }
    void gotServerError(const Value& value, CVAdminTransaction&) override {
        error = value;
        done = true;
    }
    bool adminTransactionDidReceiveCertificateError(CVAdminTransaction&, const Error& certificateError) override {
        ++certificateQuestions;
        lastCertificateError = certificateError;
        return acceptsCertificates;
    }

    std::optional<Dictionary> reply;
    std::optional<Value> error;
    bool done = false;
    std::atomic<bool> acceptsCertificates = false;
    std::atomic<int> certificateQuestions = 0;
    std::optional<Error> lastCertificateError;  // written on the sending thread before the outcome
};

}  // namespace corvane::test
