/*
 * Checks that property lists are read and written correctly as XML and binary, and that bad input
 * ends in an error. One sample value runs through the round trip, the truncation test and the
 * exchange with Python's plistlib, so its entries are tied to the assertions in the Python script.
 * Binary input that the writer would not produce is assembled byte by byte by rawBinary, and
 * expectReadError checks the domain and code of each refusal. Most tests use the public read and
 * write functions; the scan and real-number tests call the codec underneath directly.
 */
#include <CorvaneFoundation/Platform/PropertyList.h>

#include "Platform/PropertyListCodec.h"
#include "support/PythonPeer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>

namespace corvane {
namespace {

// Dates count seconds from 2001-01-01T00:00:00Z. From 1900 to that day there are 101 years with 25
// leap days, so 36890 days of 86400 seconds.
constexpr double kStartOf1900 = -3187296000.0;        // 1900-01-01T00:00:00Z
// One second before the year 4002: 2001 years with 485 leap days are 730850 days, or 63145440000
// seconds.
constexpr double kEndOf4001 = 63145439999.0;          // 4001-12-31T23:59:59Z
const std::string kClef = "G clef \xF0\x9D\x84\x9E";  // U+1D11E, beyond the basic plane

Bytes bytesOf(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

std::string textOf(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// Holds the kinds a property list can carry, with values at the edges where an encoding changes.
// The Python script in PythonReadsWhatWeWriteAndWeReadWhatItWrites asserts these entries by name,
// so a change here usually needs one there.
Value sample() {
    Dictionary d;
    d["negative"] = -42;
    d["min"] = INT64_MIN;
    d["max"] = INT64_MAX;
    // Does not fit a signed 64-bit integer, so it must come back as an unsigned kind and not as
    // -1.
    d["umax"] = UINT64_MAX;
    d["zero"] = 0;
    // This and the next two sit at width edges: 255 is the largest one-byte value, 65535 the
    // largest two-byte value, and 4294967296 the first that needs more than four bytes.
    d["byte"] = 255;
    d["word"] = 65535;
    d["long"] = std::int64_t{4294967296};
    d["real"] = 0.1;
    d["big"] = 1e300;
    d["old"] = Date{kStartOf1900};
    d["future"] = Date{kEndOf4001};
    d["clef"] = kClef;
    d["accent"] = "caf\xC3\xA9";
    d["empty"] = "";
    // Holds the characters XML must escape, and a carriage return, which an XML parser turns into
    // a line feed unless it is written as a character reference.
    d["markup"] = "a < b & c > d\r\n\ttab";
    d["bytes"] = Bytes{0, 1, 2, 255};
    d["nothing"] = Bytes{};
    d["flag"] = true;
    d["off"] = false;
    // Mixes kinds and includes an empty array and an empty dictionary, which must stay distinct
    // from each other.
    d["list"] = Array{1, "two", 3.5, false, Array{}, Dictionary{}};
    Dictionary nested;
    nested["inner"] = Array{Dictionary{{"k", "v"}}};
    d["nested"] = std::move(nested);
    return Value(std::move(d));
}

// Expects the read to fail with the one domain and code used for unreadable input. A failed ASSERT
// leaves only this helper, so the calling test goes on to its next case; callers add a
// SCOPED_TRACE where the case would otherwise be unclear.
void expectReadError(std::span<const std::uint8_t> bytes, const PropertyListLimits& limits = {}) {
    auto read = readPropertyList(bytes, nullptr, limits);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().domain(), kCocoaErrorDomain);
    EXPECT_EQ(read.error().code(), 3840);
}

TEST(PropertyList, RoundTripsEveryKindInBothFormats) {
    const Value value = sample();
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        auto written = writePropertyList(value, format);
        ASSERT_TRUE(written) << written.error().description();
        PropertyListFormat detected{};
        auto read = readPropertyList(*written, &detected);
        ASSERT_TRUE(read) << read.error().description();
        EXPECT_EQ(detected, format);
        EXPECT_EQ(*read, value);
        EXPECT_EQ(read->find("umax")->kind(), Value::Kind::UnsignedInteger);
        EXPECT_EQ(read->find("min")->int64Value(), INT64_MIN);
        // The clef takes four bytes in UTF-8, so the text is 7 + 4 = 11 bytes long; a reader that
        // mishandled the surrogate pair in the binary form would change that.
        EXPECT_EQ(read->find("clef")->string()->size(), kClef.size());
        // "a < b & c > d" is 13 characters, so the carriage return is at index 13. Finding it
        // there shows that it survived XML line-end handling.
        EXPECT_EQ(read->find("markup")->string()->find('\r'), 13u);
    }
}

TEST(PropertyList, OutputIsTheSameForEqualValues) {
    Dictionary a{{"b", 1}, {"a", Array{"x", "y"}}};
    Dictionary b;
    // The same pairs are inserted in the opposite order, so the bytes below agree only if the
    // order of insertion does not reach the output.
    b["a"] = Array{"x", "y"};
    b["b"] = 1;
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        EXPECT_EQ(*writePropertyList(Value(a), format), *writePropertyList(Value(b), format));
    }
}

TEST(PropertyList, XmlIsWrittenInTheUsualForm) {
    auto written =
        writePropertyList(Value(Dictionary{{"name", "x"}, {"list", Array{}}, {"n", 1}}), PropertyListFormat::Xml);
    ASSERT_TRUE(written);
    // Keys come out sorted, not in the order given: list, n, name. The top dictionary is not
    // indented under plist, its contents take one tab, and an empty array becomes a single
    // self-closed tag.
    EXPECT_EQ(textOf(*written),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>list</key>\n"
              "\t<array/>\n"
              "\t<key>n</key>\n"
              "\t<integer>1</integer>\n"
              "\t<key>name</key>\n"
              "\t<string>x</string>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PropertyList, RealsAreWrittenAsTheShortestTextThatReadsBack) {
    std::vector<double> reals{0.5,    -0.5, 0.001,  -0.001,       0.125, 1e-3, 123456.789, 0.1, 0.2, 0.3, 1.0 / 3,
                              2.5e-7, 1e21, 5e-324, 8.0e12 - 0.5, 1e300, -0.0, 0.0,        7.0, 1e6, 2e5};
    // Quarters from -1000 to 1000, then thousandths from -3 to 3 in steps of 0.007: short decimals
    // of the kind a fast path might treat specially.
    for (int i = -4000; i <= 4000; ++i) reals.push_back(i * 0.25);
    for (int i = -3000; i <= 3000; i += 7) reals.push_back(i / 1000.0);
    // A fixed seed with wrapping unsigned arithmetic gives the same numbers on each run, so a
    // failure can be repeated.
    std::uint64_t seed = 42;
    for (int i = 0; i < 2000; ++i) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        // The shift leaves 53 bits, which a double holds exactly; the result lies between about -4
        // million and 5 million with many fraction digits.
        reals.push_back(static_cast<double>(seed >> 11) / 1e9 - 4e6);
        // Reads raw bits as a double. The shift clears the sign bit and the top exponent bit, so
        // the value is finite, not negative and below 2, and it reaches down to very small
        // exponents.
        reals.push_back(std::bit_cast<double>(seed >> 2));
    }
    for (double d : reals) {
        if (!std::isfinite(d)) continue;
        char ours[64], theirs[64];
        const std::size_t n = plist::formatReal(d, ours);
        // Without a format argument, to_chars gives the shortest text that reads back to the same
        // double, which makes it the reference for formatReal, down to the choice between plain
        // and exponent form.
        auto [end, ec] = std::to_chars(theirs, theirs + sizeof theirs, d);
        ASSERT_EQ(std::string_view(ours, n), std::string_view(theirs, static_cast<std::size_t>(end - theirs))) << d;
    }
}

TEST(PropertyList, BinaryWriterWritesEachTextOnce) {
    Array many;
    // The text is 27 bytes long, so 1000 separate copies would take 27000 bytes and break the size
    // bound of 10200 below.
    for (int i = 0; i < 1000; ++i) many.push_back(Dictionary{{"identifier", "a rather long repeated text"}});
    auto written = writePropertyList(Value(many), PropertyListFormat::Binary);
    ASSERT_TRUE(written);
    // 1000 dictionaries of one pair each, but one key and one value object.
    EXPECT_LT(written->size(), 1000u * 10 + 200);
    std::string text = textOf(*written);
    // The first and the last occurrence are the same one, so the text is stored once.
    EXPECT_EQ(text.find("a rather long repeated text"), text.rfind("a rather long repeated text"));
    EXPECT_EQ(*readPropertyList(*written), Value(many));
}

TEST(PropertyList, ReadsWhatOtherWritersWrite) {
    // Gathers forms our writer does not use: a byte order mark, a comment, a hexadecimal integer,
    // base64 broken over lines, a shortened date, an infinite real and a character reference. The
    // data under the first "a" must still parse, although the later "a" replaces it.
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<!-- a comment -->\n"
        "<plist version=\"1.0\"><dict>\n"
        "  <key>z</key><integer>0x1F</integer>\n"
        "  <key>a</key><data>\n\tAAEC\n\t/w==\n</data>\n"
        "  <key>d</key><date>2004-02Z</date>\n"
        "  <key>r</key><real>-infinity</real>\n"
        "  <key>s</key><string>&lt;&#x1D11E;&amp;</string>\n"
        "  <key>a</key><integer>-7</integer>\n"
        "</dict></plist>";
    auto read = readPropertyList(bytesOf(xml));
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(read->find("z")->int64Value(), 31);
    EXPECT_EQ(read->find("a")->int64Value(), -7);  // the last of a repeated key wins
    // Missing parts of a date take their lowest value, so 2004-02Z means 2004-02-01T00:00:00Z.
    // That is 3 * 365 + 31 = 1126 days after the reference day, or 97286400 seconds.
    EXPECT_EQ(read->find("d")->date()->secondsSinceReference, 97286400.0);
    EXPECT_EQ(read->find("r")->doubleValue(), -HUGE_VAL);
    EXPECT_EQ(*read->find("s")->string(), "<\xF0\x9D\x84\x9E&");

    // The plist element, the XML declaration and the document type may all be left out.
    auto bare = readPropertyList(bytesOf("<array><true/><false/></array>"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, Value(Array{true, false}));
}

// The reader scans the plain form itself and leaves everything else to expat: both must agree on
// every input, in the value or in the message.
TEST(PropertyList, QuickScanReadsAsExpatDoes) {
    // The usual opening of a file, kept apart so that one input below can repeat it, which is not
    // well-formed.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    // The table gives no expected results; an entry only has to read alike both ways. Near misses
    // sit next to the plain form: odd spacing in tags, line ends, CDATA, ill-formed UTF-8 and
    // strange character references. For example, 4294967361 is 2^32 + 65 and would turn into "A"
    // if the number wrapped at 32 bits. The text with a NUL is given its length of 20, since it
    // would otherwise end at the NUL.
    const std::string inputs[] = {
        textOf(*writePropertyList(sample(), PropertyListFormat::Xml)),
        head + "<plist version=\"1.0\">\n<dict>\n\t<key>a</key>\n\t<string>x</string>\n</dict>\n</plist>\n",
        "<?xml version=\"1.0\"?><plist version='1.0'><array><string/><dict/><array/></array></plist>",
        "\xEF\xBB\xBF<plist><string>&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1D11E;&#13;&#9;</string></plist>",
        "<plist><string>caf\xC3\xA9 \xF0\x9D\x84\x9E \xE2\x82\xAC</string></plist>",
        "<array ><true /><false></false><integer> 0x1F </integer><real>-infinity</real></array >",
        "<array><data>\n\tAAEC\n\t/w==\n</data><date>2004-02Z</date></array>",
        "<plist>\r\n<array>\r\n<string>a\r\nb\rc</string>\r\n</array>\r\n</plist>\r\n",
        "<string>a <!-- within --> b</string>",
        "<string><![CDATA[<&>]]></string>",
        "<string>]]></string>",
        "<string>]] ></string>",
        "<string>a > b ] c</string>",
        "<string>\xC2\x85 \xC2\xA0 \x7F</string>",
        "<string>\xEF\xBF\xBE</string>",
        "<string>\xEF\xBF\xBD</string>",
        "<string>\xED\xA0\x80</string>",
        "<string>\xC0\xAF</string>",
        "<string>\xF4\x90\x80\x80</string>",
        "<string>\xE2\x82</string>",
        "<string>a\x01</string>",
        std::string("<string>a\0b</string>", 20),
        "<string>&#0;</string>",
        "<string>&#xD800;</string>",
        "<string>&#xFFFE;</string>",
        "<string>&#X41;</string>",
        "<string>&#x;</string>",
        "<string>&#00000000065;</string>",
        "<string>&#4294967361;</string>",
        "<string>&nbsp;</string>",
        "<string>&amp</string>",
        "<string>a</strin>",
        "<string>a</string",
        "<string>a</String>",
        "<String>a</String>",
        "<array><true/></array><array/>",
        "<array><true/></array>x",
        "<array>x<true/></array>",
        "<array>&#32;<true/></array>",
        "<plist version=\"1.0\" version=\"1.1\"><true/></plist>",
        "<plist a=\"1\" b=\"2\"><true/></plist>",
        "<plist version=\"1<0\"><true/></plist>",
        "<plist version=\"1.0\"b=\"2\"><true/></plist>",
        "<plist version = \"1.0\"><true/></plist>",
        "<plist version=1.0><true/></plist>",
        "<plist:x><true/></plist:x>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><string>caf\xE9</string>",
        " <?xml version=\"1.0\"?><true/>",
        "<?xml version=\"1.0\"?><?pi here?><true/>",
        "<!DOCTYPE plist><plist><true/></plist>",
        head + head + "<true/>",
        "<true/><!-- after -->",
        "<plist><dict><key>a</key><string>1</string><key>a</key><string>2</string></dict></plist>",
        "<dict><key>a</key></dict>",
        "<dict><string>a</string></dict>",
        "<dict><key>a<true/></key><true/></dict>",
        "<plist></plist>",
        "",
        "   ",
        "<array><true/>",
        "<integer>12x</integer>",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const Bytes bytes = bytesOf(input);
        // readXml may take the quick scan, while the next call goes through expat for the same
        // bytes.
        auto value = plist::readXml(bytes, {});
        auto byExpat = plist::readXmlWithExpat(bytes, {});
        // When the two disagree exactly one has failed, and the conditional picks that one, since
        // only it has an error to describe.
        ASSERT_EQ(value.has_value(), byExpat.has_value()) << (value ? byExpat : value).error().description();
        if (value) {
            EXPECT_EQ(*value, *byExpat);
        } else {
            // Messages are compared as well, so a change in what the scan accepts must not alter
            // what a caller reads.
            EXPECT_EQ(value.error().description(), byExpat.error().description());
        }
    }
    // Limits hold for both ways of reading.
    const PropertyListLimits tight{.maxDepth = 2, .maxObjects = 3};
    // Each input breaks one limit only. The first nests three arrays, one deeper than allowed, but
    // holds just three objects; the second has a single array level but counts four objects, the
    // array and its three members.
    for (const char* input : {"<array><array><array/></array></array>", "<array><true/><true/><true/></array>"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(plist::readXml(bytesOf(input), tight));
        EXPECT_FALSE(plist::readXmlWithExpat(bytesOf(input), tight));
    }
}

TEST(PropertyList, DatesCoverAnyYearInXml) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "2001-01-01T00:00:00Z"},
        {kStartOf1900, "1900-01-01T00:00:00Z"},
        {kEndOf4001, "4001-12-31T23:59:59Z"},
        {-1, "2000-12-31T23:59:59Z"},
        {-63113904000.0, "0001-01-01T00:00:00Z"},
        {252423993599.0, "9999-12-31T23:59:59Z"},
        {951782400.0 - 978307200.0, "2000-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto written = writePropertyList(Value(Date{c.seconds}), PropertyListFormat::Xml);
        ASSERT_TRUE(written);
        EXPECT_NE(textOf(*written).find(std::string("<date>") + c.text + "</date>"), std::string::npos)
            << textOf(*written);
        EXPECT_EQ(readPropertyList(*written)->date()->secondsSinceReference, c.seconds);
    }
    // Years before the common era and after 9999 come back as they went.
    for (double seconds : {-1e11, -2e12, 1e12}) {
        // Only the round trip is checked for these, not the text. They lie thousands of years
        // outside the four-digit range, for instance 1e12 seconds is past the year 33000.
        auto written = writePropertyList(Value(Date{seconds}), PropertyListFormat::Xml);
        ASSERT_TRUE(written);
        EXPECT_EQ(readPropertyList(*written)->date()->secondsSinceReference, seconds) << textOf(*written);
    }
    // 2001 has no 29 February, hour 24 is not accepted, and the third date lacks both the T and
    // the Z.
    expectReadError(bytesOf("<date>2001-02-29T00:00:00Z</date>"));
    expectReadError(bytesOf("<date>2001-01-01T24:00:00Z</date>"));
    expectReadError(bytesOf("<date>2001-01-01 00:00:00</date>"));
}

TEST(PropertyList, RefusesWhatAPropertyListCannotHold) {
    struct Case {
        const char* name;
        Value value;
        // Left empty when both formats must refuse the value, and set when only one of them has
        // to.
        std::optional<PropertyListFormat> only;
    } cases[] = {
        {"null", Value(), std::nullopt},
        {"null inside", Value(Array{1, Value()}), std::nullopt},
        {"set", Value(ValueSet{1}), std::nullopt},
        {"index set", Value(IndexSet{1, 2}), std::nullopt},
        {"URL", Value(Url{"http://x"}), std::nullopt},
        {"ill-formed UTF-8", Value(std::string("\xC3(")), std::nullopt},
        {"ill-formed UTF-8 key", Value(Dictionary{{std::string("\xFF"), 1}}), std::nullopt},
        {"control character", Value(std::string("a\x01")), PropertyListFormat::Xml},
        {"date beyond reach", Value(Date{1e300}), PropertyListFormat::Xml},
    };
    for (const auto& c : cases) {
        for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
            if (c.only && *c.only != format) continue;
            SCOPED_TRACE(std::string(c.name) + (format == PropertyListFormat::Xml ? " xml" : " binary"));
            auto written = writePropertyList(c.value, format);
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().domain(), kCocoaErrorDomain);
            EXPECT_EQ(written.error().code(), 3851);
        }
    }
    // Binary lists carry control characters.
    auto binary = writePropertyList(Value(std::string("a\x01")), PropertyListFormat::Binary);
    ASSERT_TRUE(binary);
    EXPECT_EQ(*readPropertyList(*binary), Value(std::string("a\x01")));
}

// ---- Hostile input

/// A binary property list made of raw objects, with references of `refSize` bytes.
Bytes rawBinary(const std::vector<Bytes>& objects, unsigned refSize = 1, std::uint64_t top = 0) {
    // Objects start right after this header of 8 bytes, so the first one is at offset 8. The bytes
    // given are not checked, which lets a test place any malformed object in an otherwise proper
    // file.
    Bytes out = bytesOf("bplist00");
    std::vector<std::uint64_t> offsets;
    for (const Bytes& o : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), o.begin(), o.end());
    }
    const std::uint64_t table = out.size();
    // The table starts after the last object, so an offset width that can hold its position can
    // hold the objects' offsets too.
    const unsigned offsetSize = table < 0x100 ? 1 : table < 0x10000 ? 2 : 4;
    auto putBE = [&](std::uint64_t v, unsigned width) {
        // Most significant byte first: 0x0102 in a width of 2 is written as 01, then 02.
        for (unsigned i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * (width - 1 - i))));
    };
    for (auto o : offsets) putBE(o, offsetSize);
    // The trailer is 32 bytes: these six, the two widths, then three 8-byte numbers. Counted from
    // the end of the file, the offset width is at 26, the object count starts at 24 and the table
    // position ends at 1. Tests below overwrite bytes by these distances, so the layout must not
    // shift.
    for (int i = 0; i < 6; ++i) out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(offsetSize));
    out.push_back(static_cast<std::uint8_t>(refSize));
    putBE(objects.size(), 8);
    putBE(top, 8);
    putBE(table, 8);
    return out;
}

// Gives each array one member, the next object, and closes the chain with an empty array. A depth
// of 3 gives objects 0 and 1 pointing to 1 and 2, and object 2 is empty. References take three
// bytes because 200,000 objects do not fit in two.
Bytes nestedBinaryArrays(std::size_t depth) {
    std::vector<Bytes> objects;
    for (std::size_t i = 0; i + 1 < depth; ++i) {
        const std::size_t next = i + 1;
        objects.push_back({0xA1, static_cast<std::uint8_t>(next >> 16), static_cast<std::uint8_t>(next >> 8),
                           static_cast<std::uint8_t>(next)});
    }
    objects.push_back({0xA0});
    return rawBinary(objects, 3);
}

std::string repeated(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

/// An array of `count` references to one data object of a megabyte: a terabyte if copied each time.
Bytes repeatedLongData(std::uint32_t count) {
    // The low half F in the marker says that a length follows as an integer object, and 0x12 opens
    // one of four bytes. The length is spelled out for any count, even one that would fit in the
    // marker.
    Bytes array{0xAF,
                0x12,
                static_cast<std::uint8_t>(count >> 24),
                static_cast<std::uint8_t>(count >> 16),
                static_cast<std::uint8_t>(count >> 8),
                static_cast<std::uint8_t>(count)};
    // Each reference is object 1, the data below, in three bytes to match the reference size
    // passed to rawBinary.
    for (std::uint32_t i = 0; i < count; ++i) array.insert(array.end(), {0, 0, 1});
    // The length 0x00100000 is 1048576, the number of bytes appended next. With 300,000 references
    // the whole file stays just under two million bytes, so its size does not show what expanding
    // it would cost.
    Bytes data{0x4F, 0x12, 0x00, 0x10, 0x00, 0x00};
    data.resize(data.size() + (1u << 20), 'x');
    return rawBinary({array, data}, 3);
}

TEST(PropertyList, HostileInputGivesAnErrorQuickly) {
    std::vector<Bytes> twice;  // 40 arrays, each holding the next one twice: 2^40 values if expanded
    for (std::uint8_t i = 0; i < 40; ++i)
        twice.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    // Object 40 ends the chain; the entry for object 39 refers to it twice.
    twice.push_back({0xA0});
    const Bytes shared = rawBinary(twice);
    // The file is 8 bytes of header, 121 of objects, 41 of offsets and 32 of trailer, 202 in all,
    // which keeps the contrast with 2^40 values honest.
    ASSERT_LE(shared.size(), 210u);

    // Each entity repeats the one before it ten times, so lol9 stands for 10^9 copies of a
    // three-letter text, about three billion characters from a short document.
    const std::string laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n<!ENTITY lol \"lol\">\n"
        "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        "<!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
        "<!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
        "<!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
        "<!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
        "<!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
        "<!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
        "]>\n<plist><string>&lol9;</string></plist>";

    // Each case must fail with the read error. In the longer cycle an array holds a dictionary
    // whose value is the array again, so checking an object only against itself would miss it. The
    // huge lengths would overflow if multiplied by an item size before being compared with the
    // file size. The XML integers lie one step outside the range: 2^64 above, and one less than
    // INT64_MIN below.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"not a property list", bytesOf("hello")},
        {"old-style text", bytesOf("{ a = b; }")},
        {"header only", bytesOf("bplist00")},
        {"unknown binary version",
         [] {
             // The lone object 0x09 is the value true, so before a byte is changed the file is
             // valid and only the change can cause the error. Here the header becomes bplist01.
             Bytes b = rawBinary({{0x09}});
             b[7] = '1';
             return b;
         }()},
        {"offset table out of range",
         [] {
             Bytes b = rawBinary({{0x09}});
             // The table really starts at 9, after 8 header bytes and one object byte; 0xF0 is
             // 240, far past the 42 bytes of the file.
             b[b.size() - 1] = 0xF0;
             return b;
         }()},
        {"object offset out of range",
         [] {
             Bytes b = rawBinary({{0x09}});
             b[9] = 0xFF;  // the one offset
             return b;
         }()},
        {"object offset into the header",
         [] {
             Bytes b = rawBinary({{0x09}});
             // Offset 2 is inside the file but within the header text, so a check against the file
             // size alone would accept it.
             b[9] = 0x02;
             return b;
         }()},
        {"top object out of range", rawBinary({{0x09}}, 1, 5)},
        {"huge object count",
         [] {
             Bytes b = rawBinary({{0x09}});
             // The highest byte of the object count, which makes it larger than any table the file
             // could contain.
             b[b.size() - 24] = 0x7F;
             return b;
         }()},
        {"bad trailer sizes",
         [] {
             Bytes b = rawBinary({{0x09}});
             // The width of the offsets becomes zero, so the table would have no entries to read.
             b[b.size() - 26] = 0;
             return b;
         }()},
        {"reference out of range", rawBinary({{0xA1, 0x07}})},
        {"reference cycle", rawBinary({{0xA1, 0x00}})},
        {"longer cycle", rawBinary({{0xA1, 0x01}, {0xD1, 0x02, 0x00}, {0x51, 'k'}})},
        {"dictionary key that is no text", rawBinary({{0xD1, 0x01, 0x01}, {0x10, 0x01}})},
        {"truncated text", rawBinary({{0x5F, 0x10, 0xFF, 'a'}})},
        {"huge text length", rawBinary({{0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"huge array length", rawBinary({{0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}})},
        {"huge dictionary length", rawBinary({{0xDF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0}})},
        {"bad length marker", rawBinary({{0x4F, 0x22, 0x00}})},
        {"bad integer size", rawBinary({{0x15, 0, 0, 0}})},
        {"integer beyond 64 bits", rawBinary({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}})},
        {"unknown object type", rawBinary({{0xE0}})},
        {"null object", rawBinary({{0x00}})},
        {"set", rawBinary({{0xC1, 0x01}, {0x09}})},
        {"truncated real", rawBinary({{0x23, 0x00}})},
        {"200,000 nested binary arrays", nestedBinaryArrays(200000)},
        {"40 arrays referring twice to the next", shared},
        {"one megabyte of data referred to 300,000 times", repeatedLongData(300000)},
        {"200,000 nested XML arrays", bytesOf(repeated("<array>", 200000) + repeated("</array>", 200000))},
        {"billion laughs", bytesOf(laughs)},
        {"internal entity", bytesOf("<!DOCTYPE plist [<!ENTITY a \"b\">]><plist><string>&a;</string></plist>")},
        {"internal subset", bytesOf("<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>")},
        {"external entity",
         bytesOf("<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><plist><string>&e;</string></plist>")},
        {"undefined entity", bytesOf("<!DOCTYPE plist SYSTEM \"x.dtd\"><plist><string>&nope;</string></plist>")},
        {"unknown element", bytesOf("<plist><nope/></plist>")},
        {"two roots", bytesOf("<plist><true/><false/></plist>")},
        {"value without key", bytesOf("<dict><string>a</string></dict>")},
        {"key without value", bytesOf("<dict><key>a</key></dict>")},
        {"element in a text", bytesOf("<string><true/></string>")},
        {"text between values", bytesOf("<array>x<true/></array>")},
        {"bad integer", bytesOf("<integer>12x</integer>")},
        {"integer too large", bytesOf("<integer>18446744073709551616</integer>")},
        {"integer too small", bytesOf("<integer>-9223372036854775809</integer>")},
        {"bad real", bytesOf("<real>1.5.5</real>")},
        {"bad base64", bytesOf("<data>!!!!</data>")},
        {"unclosed", bytesOf("<plist><array><true/>")},
        {"nothing inside", bytesOf("<plist></plist>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = std::chrono::steady_clock::now();
        // The default limits apply, so these cases also show that a caller who passes none is
        // protected from deep nesting and repeated references.
        expectReadError(c.bytes);
        EXPECT_LT(std::chrono::steady_clock::now() - started,
                  std::chrono::seconds(30));  // a hang guard, generous for sanitizer builds
    }
}

TEST(PropertyList, EveryTruncationIsAnError) {
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        const Bytes whole = *writePropertyList(sample(), format);
        // Stops two bytes short of the full length. The XML form ends in a line feed, and without
        // that last byte alone the document would still be complete.
        for (std::size_t n = 0; n + 1 < whole.size(); ++n) {
            SCOPED_TRACE(n);
            // A view of the first bytes of the same buffer; a length of zero covers empty input.
            expectReadError(std::span(whole.data(), n));
        }
    }
}

TEST(PropertyList, LimitsBoundDepthAndCount) {
    Value deep = Value(Array{});
    // Wraps the empty array 20 times, giving 21 levels and 21 objects. Both limits are inclusive:
    // 21 passes and 20 fails.
    for (int i = 0; i < 20; ++i) deep = Value(Array{deep});
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        const Bytes written = *writePropertyList(deep, format);
        EXPECT_TRUE(readPropertyList(written, nullptr, {.maxDepth = 21}));
        expectReadError(written, {.maxDepth = 20});
        EXPECT_TRUE(readPropertyList(written, nullptr, {.maxObjects = 21}));
        expectReadError(written, {.maxObjects = 20});
    }
    // Shared references within the limit are expanded; each reference counts.
    const Bytes shared = rawBinary({{0xA3, 0x01, 0x01, 0x01}, {0xA2, 0x02, 0x02}, {0x51, 'x'}});
    auto read = readPropertyList(shared);
    ASSERT_TRUE(read) << read.error().description();
    EXPECT_EQ(*read, Value(Array{Array{"x", "x"}, Array{"x", "x"}, Array{"x", "x"}}));
    expectReadError(shared, {.maxObjects = 9});
    EXPECT_TRUE(readPropertyList(shared, nullptr, {.maxObjects = 10}));
    // Deeper than a list can be read is refused on writing too.
    Value tooDeep = Value(Array{});
    // Makes 601 levels. The writer must refuse them with its own code, because the reader would
    // not take such a list back under the default limits.
    for (int i = 0; i < 600; ++i) tooDeep = Value(Array{tooDeep});
    EXPECT_EQ(writePropertyList(tooDeep, PropertyListFormat::Binary).error().code(), 3851);
    EXPECT_EQ(writePropertyList(tooDeep, PropertyListFormat::Xml).error().code(), 3851);
}

// ---- Python's plistlib as a peer

TEST(PropertyList, PythonReadsWhatWeWriteAndWeReadWhatItWrites) {
    CORVANE_REQUIRE_PYTHON();
    // Python checks each entry itself, then writes the value again in the format it was given, so
    // one run tests both directions. A failed assertion shows up as a nonzero status with its text
    // in the messages. The UTF-16 check applies to the binary form only, where text beyond ASCII
    // is stored that way.
    const char* script = R"(
import datetime, plistlib, sys
data = open(sys.argv[1], 'rb').read()
fmt = plistlib.FMT_BINARY if data.startswith(b'bplist') else plistlib.FMT_XML
v = plistlib.loads(data)
assert v['negative'] == -42, v['negative']
assert v['min'] == -2**63 and v['max'] == 2**63 - 1 and v['umax'] == 2**64 - 1, (v['min'], v['umax'])
assert v['byte'] == 255 and v['word'] == 65535 and v['long'] == 2**32
assert v['real'] == 0.1 and v['big'] == 1e300
assert v['old'] == datetime.datetime(1900, 1, 1), v['old']
assert v['future'] == datetime.datetime(4001, 12, 31, 23, 59, 59), v['future']
assert v['clef'] == 'G clef \U0001D11E', ascii(v['clef'])
assert v['accent'] == 'caf\u00e9' and v['empty'] == ''
assert v['markup'] == 'a < b & c > d\r\n\ttab', ascii(v['markup'])
assert v['bytes'] == bytes([0, 1, 2, 255]) and v['nothing'] == b''
assert v['flag'] is True and v['off'] is False
assert v['list'] == [1, 'two', 3.5, False, [], {}], v['list']
assert v['nested'] == {'inner': [{'k': 'v'}]}
if fmt == plistlib.FMT_BINARY:
    assert 'G clef \U0001D11E'.encode('utf-16be') in data, 'texts beyond ASCII are UTF-16'
open(sys.argv[2], 'wb').write(plistlib.dumps(v, fmt=fmt, sort_keys=False))
)";
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        const Bytes ours = *writePropertyList(sample(), format);
        auto run = testing::runPython(script, ours);
        ASSERT_EQ(run.status, 0) << run.messages;
        PropertyListFormat detected{};
        auto theirs = readPropertyList(run.output, &detected);
        ASSERT_TRUE(theirs) << theirs.error().description();
        EXPECT_EQ(detected, format);
        // Built afresh for each format, so the adjustment made for XML does not carry over into
        // the binary round.
        Value expected = sample();
        if (format == PropertyListFormat::Xml) {
            *expected.dictionary()->at("markup").string() = "a < b & c > d\n\ttab";  // plistlib writes \r\n as \n
        }
        EXPECT_EQ(*theirs, expected);
        // The comparison above only says that something differs; this one names the key.
        for (const auto& [key, value] : *expected.dictionary()) EXPECT_EQ(*theirs->find(key), value) << key;
    }
}

TEST(PropertyList, PythonReadsLargeLists) {
    CORVANE_REQUIRE_PYTHON();
    // Enough objects for two-byte references and offsets beyond 64 KiB.
    Array list;
    // The names and indexes differ from item to item, so sharing equal texts cannot shrink the
    // list below the sizes wanted here. The halves alternate between whole and fractional reals.
    for (int i = 0; i < 5000; ++i) {
        list.push_back(Dictionary{{"name", "item " + std::to_string(i)}, {"index", i}, {"half", i * 0.5}});
    }
    const char* script = R"(
import plistlib, sys
data = open(sys.argv[1], 'rb').read()
fmt = plistlib.FMT_BINARY if data.startswith(b'bplist') else plistlib.FMT_XML
v = plistlib.loads(data)
assert len(v) == 5000 and v[4999] == {'name': 'item 4999', 'index': 4999, 'half': 2499.5}, v[4999]
open(sys.argv[2], 'wb').write(plistlib.dumps(v, fmt=fmt))
)";
    for (auto format : {PropertyListFormat::Xml, PropertyListFormat::Binary}) {
        SCOPED_TRACE(format == PropertyListFormat::Xml ? "xml" : "binary");
        const Bytes ours = *writePropertyList(Value(list), format);
        if (format == PropertyListFormat::Binary) {
            // Makes sure the file is really large enough for offsets that do not fit in two bytes;
            // otherwise the test could pass without reaching that case.
            EXPECT_GT(ours.size(), 65536u);
        }
        auto run = testing::runPython(script, ours);
        ASSERT_EQ(run.status, 0) << run.messages;
        auto theirs = readPropertyList(run.output);
        ASSERT_TRUE(theirs) << theirs.error().description();
        EXPECT_EQ(*theirs, Value(list));
    }
}

TEST(PropertyList, WeReadWhatPythonBuilds) {
    CORVANE_REQUIRE_PYTHON();
    // Keys in an order of Python's choosing (not sorted), a shared list, texts beyond the basic plane.
    const char* script = R"(
import datetime, plistlib, sys
fmt = plistlib.FMT_BINARY if open(sys.argv[1]).read() == 'binary' else plistlib.FMT_XML
shared = ['\U0001F600 smile', -1]
v = {'zeta': -2**63, 'alpha': 2**64 - 1, 'mid': [shared, shared],
     'when': [datetime.datetime(1900, 1, 1), datetime.datetime(4001, 12, 31, 23, 59, 59)],
     'blob': bytes(range(256)), 'pi': 3.25, 'yes': True}
open(sys.argv[2], 'wb').write(plistlib.dumps(v, fmt=fmt, sort_keys=False))
)";
    // Mirrors the dictionary built in the script, entry by entry, so the two must be changed
    // together.
    Dictionary expected;
    expected["zeta"] = INT64_MIN;
    expected["alpha"] = UINT64_MAX;
    const Value shared(Array{"\xF0\x9F\x98\x80 smile", -1});
    // Python puts the same list object in twice; the reader must give two equal arrays, whether
    // the file repeats the list or refers to it twice.
    expected["mid"] = Array{shared, shared};
    expected["when"] = Array{Date{kStartOf1900}, Date{kEndOf4001}};
    Bytes blob;
    // All 256 byte values, so nothing is lost to text handling or base64 on the way.
    for (int i = 0; i < 256; ++i) blob.push_back(static_cast<std::uint8_t>(i));
    expected["blob"] = blob;
    expected["pi"] = 3.25;
    expected["yes"] = true;
    for (const char* format : {"xml", "binary"}) {
        SCOPED_TRACE(format);
        // The input is just the name of the format: the script compares it with "binary" and
        // writes XML for anything else.
        auto run = testing::runPython(script, bytesOf(format));
        ASSERT_EQ(run.status, 0) << run.messages;
        auto read = readPropertyList(run.output);
        ASSERT_TRUE(read) << read.error().description();
        EXPECT_EQ(*read, Value(expected));
    }
}

}  // namespace
}  // namespace corvane
