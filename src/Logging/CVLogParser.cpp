/*
 * Defines the log parser's destructor, which adds no cleanup of its own.
 */
#include <CorvaneFoundation/Logging/CVLogParser.h>

namespace corvane {

CVLogParser::~CVLogParser() = default;

}  // namespace corvane
