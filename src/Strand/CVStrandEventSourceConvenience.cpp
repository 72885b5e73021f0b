#include <CorvaneFoundation/Strand/CVStrandEventSource.h>

#include <CorvaneFoundation/Platform/Console.h>
#include <CorvaneFoundation/Platform/Exception.h>

#include <signal.h>
#include <unistd.h>

namespace corvane {

std::shared_ptr<CVStrand> CVStrandEventSource::asyncDelay(double seconds, EventHandler handler) {
    if (!handler) throw Exception(std::string(kInvalidArgumentException), "asyncDelay needs a handler");
    auto source = timerEventSource(seconds);
    // The handler holds its event source until it has cancelled it.
    return source->asyncHandleNextEvent(
        [source, handler = std::move(handler)](std::uint64_t data, const std::optional<Error>& error) {
            handler(data, error);
            source->cancel();
        });
}

std::shared_ptr<CVStrand> CVStrandEventSource::asyncHandleInterruptSignalAndExit(EventHandler handler) {
    // The source's catching handler keeps SIGINT from ending the process meanwhile: only the source
    // sees it. (Ignoring the signal would not do on Linux, where an ignored signal reaches no one.)
    auto source = signalEventSource(SIGINT);
    if (!source) {
        consoleLogFormat("Cannot handle the interrupt signal: %@", source.error().description());
        return nullptr;
    }
    return (*source)->asyncHandleNextEvent(
        [source = *source, handler = std::move(handler)](std::uint64_t data, const std::optional<Error>& error) {
            struct sigaction defaultAction {};
            defaultAction.sa_handler = SIG_DFL;
            sigemptyset(&defaultAction.sa_mask);
            ::sigaction(SIGINT, &defaultAction, nullptr);
            if (handler) handler(data, error);
            if (error) {
                source->cancel();
                return;
            }
            ::kill(::getpid(), SIGINT);
            for (;;) ::pause();  // until the default action ends the process
        });
}

}  // namespace corvane
