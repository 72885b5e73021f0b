/*
 * Models one log record whose fields arrive together in the constructor and are only read
 * afterwards. An archive round trip runs from encode to decode, which must agree on the key names,
 * and registerClasses enters decode in the class registry. The number of display lines for a
 * column width is worked out on demand and kept in one atomic word, so const callers on several
 * threads can share it.
 */
#include <CorvaneFoundation/Logging/CVLogMessage.h>
#include <CorvaneFoundation/Logging/CVLogMessageSet.h>
#include <CorvaneFoundation/Platform/Format.h>

#include <mutex>

namespace corvane {

namespace {

enum class CharacterClass { Breakable, Newline, Other };

CharacterClass classify(std::uint8_t byte) {
    if (byte == ' ' || byte == '\t' || byte == '/') return CharacterClass::Breakable;
    if (byte == '\n') return CharacterClass::Newline;
    return CharacterClass::Other;
}

/// The wrapping walk of the viewer, over UTF-16 units: a character beyond the plane counts twice.
std::uint64_t countDisplayLines(std::string_view text, std::uint64_t width) {
    if (text.empty()) return 1;
    std::uint64_t count = 1, lineStart = 0, breakPosition = 0, i = 0;
    // Here i is the unit being walked, lineStart the start of the current line and breakPosition
    // the place where the next may start. With width 5, "ab cdef" sets breakPosition to 3 at the
    // space; at "e", i is 5, so the line wraps, lineStart becomes 3 and the count 2.
    auto step = [&](CharacterClass kind) {
        if (kind == CharacterClass::Breakable) breakPosition = i + 1;
        if (kind == CharacterClass::Newline) {
            lineStart = i + 1;
            ++count;
        }
        if (i >= lineStart + width) {
            lineStart = breakPosition;
            breakPosition = i;
            ++count;
        }
        ++i;
    };
    for (auto c : text) {
        auto byte = static_cast<std::uint8_t>(c);
        if ((byte & 0xC0) == 0x80) continue;  // continuation bytes belong to their lead
        step(classify(byte));
        if (byte >= 0xF0) step(CharacterClass::Other);
    }
    // A closing newline ends the last line and opens no further one: "a\n" reaches 2 in the walk
    // and returns 1.
    if (text.back() == '\n') --count;
    return count;
}

}  // namespace

CVLogMessage::CVLogMessage(Fields fields) : fields_(std::move(fields)) {
    registerClasses();
}

std::uint64_t CVLogMessage::numberOfLinesWithColumnWidthInCharacters(std::uint32_t width) const {
    auto cached = lineCache_.load(std::memory_order_relaxed);
    // The high half holds the width and the low half the count, so 3 lines at width 80 are
    // 0x5000000003. One word keeps the pair consistent under relaxed ordering; a thread that
    // misses the store merely counts again.
    if ((cached >> 32) == width) return cached & 0xFFFFFFFFu;
    auto count = countDisplayLines(fields_.message, width);
    lineCache_.store((std::uint64_t{width} << 32) | (count & 0xFFFFFFFFu), std::memory_order_relaxed);
    return count;
}

std::string CVLogMessage::description() const {
    Value date = fields_.date ? Value(*fields_.date) : Value();
    return format("%@ %@[%d]: %@", date, fields_.sender, fields_.processIdentifier, fields_.message);
}

void CVLogMessage::encode(KeyedArchiver& archiver) const {
    archiver.encode("messageIdentifier", fields_.messageIdentifier);
    archiver.encode("message", fields_.message);
    // An absent date writes no key, which decode reads back as an absent date.
    if (fields_.date) archiver.encode("date", *fields_.date);
    archiver.encode("sender", fields_.sender);
    archiver.encode("host", fields_.host);
    archiver.encode("processIdentifier", fields_.processIdentifier);
    archiver.encode("userIdentifier", fields_.userIdentifier);
    archiver.encode("groupIdentifier", fields_.groupIdentifier);
    archiver.encode("level", fields_.level);
}

bool CVLogMessage::isEqual(const CodedObject& other) const {
    // An object of another class is unequal, not an error. The cached line count takes no part,
    // since it derives from the message text.
    auto* message = dynamic_cast<const CVLogMessage*>(&other);
    if (!message) return false;
    const auto& a = fields_;
    const auto& b = message->fields_;
    return a.messageIdentifier == b.messageIdentifier && a.message == b.message && a.date == b.date &&
           a.sender == b.sender && a.processIdentifier == b.processIdentifier && a.host == b.host &&
           a.level == b.level && a.userIdentifier == b.userIdentifier && a.groupIdentifier == b.groupIdentifier;
}

std::shared_ptr<const CodedObject> CVLogMessage::decode(KeyedUnarchiver& coder) {
    Fields fields;
    // Integers are decoded as signed 64-bit values and cast back, so -1 becomes the largest
    // unsigned value here.
    fields.messageIdentifier = static_cast<std::uint64_t>(coder.decodeInt64("messageIdentifier"));
    fields.message = coder.decodeString("message").value_or("");
    fields.date = coder.decode("date").date();
    fields.sender = coder.decodeString("sender").value_or("");
    fields.host = coder.decodeString("host").value_or("");
    fields.processIdentifier = static_cast<std::int32_t>(coder.decodeInt64("processIdentifier"));
    fields.userIdentifier = static_cast<std::uint32_t>(coder.decodeInt64("userIdentifier"));
    fields.groupIdentifier = static_cast<std::uint32_t>(coder.decodeInt64("groupIdentifier"));
    fields.level = static_cast<std::uint64_t>(coder.decodeInt64("level"));
    return std::make_shared<CVLogMessage>(std::move(fields));
}

void CVLogMessage::registerClasses() {
    // Both constructors' classes are registered together and only once, however many messages or
    // sets are built on however many threads.
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry::registerClass(kClassName, &CVLogMessage::decode);
        ClassRegistry::registerClass(CVLogMessageSet::kClassName, &CVLogMessageSet::decode);
    });
}

}  // namespace corvane
