/*
 * Tests how one configuration line is split into indent, command and arguments, and how it is put
 * together again. Two ways of writing exist: reconstruct() always builds the line anew with single
 * blanks, while reconstructPreservingLayout() returns the original text until a real change is
 * made. The main table runs each kind of line through splitting, writing and splitting again, so
 * that what is written stays stable. The other tests cover word separators, edits, line feeds in
 * values and the pattern search of scanStr().
 */
#include "Web/Engine/ConfigException.h"
#include "Web/Engine/ParsedLine.h"

#include <gtest/gtest.h>

namespace corvane::web {
namespace {

// What a line should split into. The arguments keep their quotation marks. A directive that is
// commented out has both `active` and `commentedOut` set, whereas a plain comment has neither.
struct Split {
    std::string indent;
    std::string cmd;
    std::vector<std::string> args;
    bool active, commentedOut, opening, closing;
};

void expectSplit(const ParsedLine& line, const Split& want) {
    EXPECT_EQ(line.indent(), want.indent);
    EXPECT_EQ(line.cmd(), want.cmd);
    EXPECT_EQ(line.args(), want.args);
    EXPECT_EQ(line.isActiveDirective(), want.active);
    EXPECT_EQ(line.isCommentedOut(), want.commentedOut);
    EXPECT_EQ(line.isStartContainer(), want.opening);
    EXPECT_EQ(line.isCloseContainer(), want.closing);
}

TEST(ParsedLine, SplitsAndWritesBackEveryKindOfLine) {
    // A comment sign directly before a word marks a commented-out directive, so "#Listen 80" is
    // split, while "#   Listen 80" is kept whole as a comment. "</" with a name directly after it
    // closes a container, but "< /If>" opens one called "/If". Blanks inside quotation marks do
    // not separate words, and an opening quotation mark without its partner runs to the end of the
    // line, where trailing blanks are dropped.
    struct Case {
        std::string text;
        Split split;
        std::string written;
    } cases[] = {
        {"", {"", "", {}, false, false, false, false}, "\n"},
        {" \t ", {" \t ", "", {}, false, false, false, false}, " \t \n"},
        {"#", {"", "", {}, false, false, false, false}, "#\n"},
        {"#   Listen 80", {"", "", {}, false, false, false, false}, "#   Listen 80\n"},
        {"#Listen 80", {"", "Listen", {"80"}, true, true, false, false}, "#Listen 80\n"},
        {"##Listen##", {"", "Listen", {}, true, true, false, false}, "#Listen \n"},
        {"\tServerAdmin   webmaster@localhost  ",
         {"\t", "ServerAdmin", {"webmaster@localhost"}, true, false, false, false},
         "\tServerAdmin webmaster@localhost\n"},
        {"\tDocumentRoot   \"/a   b\"",
         {"\t", "DocumentRoot", {"\"/a   b\""}, true, false, false, false},
         "\tDocumentRoot \"/a   b\"\n"},
        {R"(LogFormat "%h \"%r\"  %>s" common)",
         {"", "LogFormat", {R"("%h \"%r\"  %>s")", "common"}, true, false, false, false},
         "LogFormat \"%h \\\"%r\\\"  %>s\" common\n"},
        {"Header set X 'a  b'",
         {"", "Header", {"set", "X", "'a  b'"}, true, false, false, false},
         "Header set X 'a  b'\n"},
        {"Foo \"open  end  ", {"", "Foo", {"\"open  end"}, true, false, false, false}, "Foo \"open  end\n"},
        {"<'If >", {"", "'If", {}, true, false, true, false}, "<'If >\n"},
        {"Foo \"a  b\">x  y", {"", "Foo", {"\"a  b\">x", "y"}, true, false, false, false}, "Foo \"a  b\">x y\n"},
        {"<VirtualHost 127.0.0.1:34580>",
         {"", "VirtualHost", {"127.0.0.1:34580"}, true, false, true, false},
         "<VirtualHost 127.0.0.1:34580>\n"},
        {"<VirtualHost  *:80   [::1]:80>",
         {"", "VirtualHost", {"*:80", "[::1]:80"}, true, false, true, false},
         "<VirtualHost *:80 [::1]:80>\n"},
        {"  <Directory \"/a b\">",
         {"  ", "Directory", {"\"/a b\""}, true, false, true, false},
         "  <Directory \"/a b\">\n"},
        {"<IfModule mod_dav.c>", {"", "IfModule", {"mod_dav.c"}, true, false, true, false}, "<IfModule mod_dav.c>\n"},
        {"<Foo>", {"", "Foo", {}, true, false, true, false}, "<Foo >\n"},
        {"\t</Directory>", {"\t", "Directory", {}, true, false, false, true}, "\t</Directory>\n"},
        {"</IfModule >", {"", "IfModule", {}, true, false, false, true}, "</IfModule>\n"},
        {"</>", {"", "/", {}, true, false, true, false}, "< / >\n"},
        {"< /If>", {"", "/If", {}, true, false, true, false}, "< /If >\n"},
        {"<>", {"", "<>", {}, true, false, false, false}, "#<> (Commented out because no args)\n"},
        {"#<Directory /x>", {"", "<Directory", {"/x>"}, true, true, false, false}, "#<Directory /x>\n"},
        // An argument-less command stays a directive when commented out: a site's regeneration drops
        // comment lines. One that would not read back as itself goes in double quotes.
        {"Odd#", {"", "Odd#", {}, true, false, false, false}, "#\"Odd#\" (Commented out because no args)\n"},
        {"  'a  b'", {"  ", "'a  b'", {}, true, false, false, false}, "  #'a  b' (Commented out because no args)\n"},
        {"\"no end>",
         {"", "\"no end>", {}, true, false, false, false},
         "#\"\\\"no end>\" (Commented out because no args)\n"},
        {"#'a  b' x", {"", "'a  b'", {"x"}, true, true, false, false}, "#'a  b' x\n"},
        {"\v#\"a\" x", {"", "\"a\"", {"x"}, true, true, false, false}, "#\"a\" x\n"},
        {"<Dir é>", {"", "Dir", {"é"}, true, false, true, false}, "<Dir é>\n"},
        {"<Dir éé", {"", "Dir", {"é"}, true, false, true, false}, "<Dir é>\n"},
        {"<é", {"", "<é", {}, true, false, false, false}, "#<é (Commented out because no args)\n"},
        {"</é>", {"", "é", {}, true, false, false, true}, "</é>\n"},
        {"RewriteEngine",
         {"", "RewriteEngine", {}, true, false, false, false},
         "#RewriteEngine (Commented out because no args)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedLine line(c.text);
        EXPECT_EQ(line.line(), c.text);
        expectSplit(line, c.split);
        // The expected text ends with a line feed, which has to be cut off before the line is
        // parsed a second time.
        EXPECT_EQ(line.reconstruct(), c.written);
        // What is written reads back as the same kind of line, and is written the same again.
        const ParsedLine again(c.written.substr(0, c.written.size() - 1));
        // Commands and arguments are not compared here, because they may differ: "RewriteEngine"
        // is written with a remark behind it, and that remark reads back as arguments. Being a
        // directive and the written text must stay the same.
        EXPECT_EQ(again.isActiveDirective(), line.isActiveDirective());
        EXPECT_EQ(again.reconstruct(), c.written);
    }
}

TEST(ParsedLine, EachSeparatorEndsAWordWhereverItStands) {
    // Long words are scanned eight bytes at a time: a separator at every place in such a run, and a
    // control character, which is no separator.
    for (const char separator : {' ', '\t', '\v', '\f', '\r'}) {
        // Starting at 1 keeps at least one letter before the separator, and ending at 17, the last
        // place in the word, covers more than two runs of eight bytes.
        for (std::size_t at = 1; at <= 17; ++at) {
            std::string word(18, 'w');
            word[at] = separator;
            // The control character belongs to the second argument. With the separator at 17
            // nothing of the word is left after it, so that argument is just the control character
            // and "tail".
            const ParsedLine line("Cmd " + word + "\x01tail");
            // Printed as a number, since the separators themselves would not be visible in a
            // failure message.
            SCOPED_TRACE(::testing::Message() << int(separator) << " at " << at);
            const std::vector<std::string> expected{word.substr(0, at), word.substr(at + 1) + "\x01tail"};
            EXPECT_EQ(line.args(), expected);
        }
    }
}

TEST(ParsedLine, ArgumentsAndChanges) {
    ParsedLine line("\tDocumentRoot \"/a b\" extra");
    EXPECT_EQ(line.argAsString(), "\"/a b\" extra");
    EXPECT_EQ(line.getArg(1), "extra");
    // An index past the end answers an empty string instead of failing.
    EXPECT_EQ(line.getArg(2), "");

    line.setArgs({"\"/c d\""});
    EXPECT_EQ(line.reconstruct(), "\tDocumentRoot \"/c d\"\n");
    // Only index 0 exists at this point, so index 1 is filled with an empty argument to make room
    // for index 2.
    line.setArg(2, "z");
    EXPECT_EQ(line.args(), (std::vector<std::string>{"\"/c d\"", "", "z"}));

    ParsedLine module("#LoadModule php7_module /usr/lib/php.so");
    // Only the comment sign goes; command and arguments are kept, so the module can be switched
    // off again below.
    module.setCommentedOut(false);
    EXPECT_EQ(module.reconstruct(), "LoadModule php7_module /usr/lib/php.so\n");
    module.setCommentedOut(true);
    module.setCmd("LoadModule");
    EXPECT_EQ(module.reconstruct(), "#LoadModule php7_module /usr/lib/php.so\n");
}

TEST(ParsedLine, AnUnchangedLineKeepsItsLayout) {
    ParsedLine aligned("AddCharset BRF              .brf");
    EXPECT_EQ(aligned.reconstructPreservingLayout(), "AddCharset BRF              .brf\n");
    // Setting equal values does not count as a change, so the wide gap before ".brf" survives.
    aligned.setArgs({"BRF", ".brf"});
    aligned.setCommentedOut(false);
    EXPECT_FALSE(aligned.isModified());
    EXPECT_EQ(aligned.reconstructPreservingLayout(), "AddCharset BRF              .brf\n");
    // A real change gives up the layout of the entire line, and the gap shrinks to one blank.
    aligned.setArg(1, ".braille");
    EXPECT_TRUE(aligned.isModified());
    EXPECT_EQ(aligned.reconstructPreservingLayout(), "AddCharset BRF .braille\n");

    // reconstruct() would comment out a command without arguments; this way of writing leaves an
    // unchanged one active.
    ParsedLine bare("\tClearModuleList");
    EXPECT_EQ(bare.reconstructPreservingLayout(), "\tClearModuleList\n");
    ParsedLine comment("#  a comment");
    // A plain comment has no directive to uncover, so clearing the flag must not remove its
    // comment sign.
    comment.setCommentedOut(false);
    EXPECT_EQ(comment.reconstructPreservingLayout(), "#  a comment\n");
}

TEST(ParsedLine, AValueWithALineFeedCannotStartALineOfItsOwn) {
    ParsedLine line("MaxRequestWorkers 150");
    // Setting the value is accepted; the line feed is caught when the line is written. Otherwise
    // the second half would become a LoadModule directive of its own.
    line.setArgs({"150\nLoadModule evil_module /tmp/evil.so"});
    try {
        (void)line.reconstruct();
        // Reached only if nothing was raised.
        FAIL() << "a line feed was written";
    } catch (const Exception& e) {
        EXPECT_TRUE(isConfigException(e));
    }
}

TEST(ParsedLine, ScanStrAnswersEveryWholeMatch) {
    // The anchor limits the search to the start of the text, so the quoted path after the blank
    // gives no second match.
    EXPECT_EQ(ParsedLine::scanStr("404 \"/x y.html\"", "^\\S*"), (std::vector<std::string>{"404"}));
    EXPECT_EQ(ParsedLine::scanStr("a1b22", "[0-9]+"), (std::vector<std::string>{"1", "22"}));
    // A search that finds nothing answers an empty list. Empty text and a pattern that does not
    // compile answer no list at all, and callers can tell the two apart.
    EXPECT_EQ(ParsedLine::scanStr("abc", "[0-9]+"), std::vector<std::string>{});
    EXPECT_EQ(ParsedLine::scanStr("", "a"), std::nullopt);
    EXPECT_EQ(ParsedLine::scanStr("abc", "(a"), std::nullopt);
}

}  // namespace
}  // namespace corvane::web
