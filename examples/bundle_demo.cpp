// Shows where the library finds its resources: its bundle beside the library, one text of its string
// tables in English and in German, and the two tools in the bundle's Resources. Exits with 1 when the
// bundle or a tool is missing.
//
//     corvane-bundle-demo

#include <CorvaneFoundation/Categories/TimeFormatting.h>
#include <CorvaneFoundation/Platform/Bundle.h>

#include <unistd.h>

#include <cstdio>

using namespace corvane;

int main() {
    const Bundle& bundle = Bundle::library();
    bool complete = !bundle.identifier().empty();
    std::printf("bundle          %s\n", bundle.bundlePath().c_str());
    std::printf("identifier      %s\n", bundle.identifier().c_str());

    // Two hours and a minute, in each language: the German words come from the bundle's de.lproj.
    for (const char* language : {"en", "de"}) {
        setPreferredLanguages({language});
        std::printf("%-15s %s\n", language, CVStringFromTimeInterval(2 * 3600 + 60).c_str());
    }
    setPreferredLanguages({});

    for (const char* tool : {"sshhelper", "zudidiriradado"}) {
        const auto path = bundle.pathForResource(tool, "");
        const bool runnable = path && ::access(path->c_str(), X_OK) == 0;
        complete = complete && runnable;
        std::printf("%-15s %s\n", tool, runnable ? path->c_str() : "(missing)");
    }
    return complete ? 0 : 1;
}
