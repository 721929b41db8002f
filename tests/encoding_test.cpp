// Documents in encodings other than UTF-8: detection, decoding, errors, and saving them back.
//
// Fixtures are made at test time with the iconv command from UTF-8 text written here, so the
// library's own decoders and encoders are checked against an independent converter.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quillon.h"

using namespace quillon;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Converts text with the iconv command; "<failed>" when it cannot.
std::string Iconv(const std::string& text, const char* from, const char* to) {
    std::string input = testing::TempDir() + "quillon_iconv_XXXXXX";
    const int fd = mkstemp(&input[0]);
    if (fd < 0) return "<failed>";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    std::string result = "<failed>";
    if (written) {
        const std::string command =
            std::string("iconv -f ") + from + " -t " + to + " " + input + " 2>/dev/null";
        if (FILE* pipe = popen(command.c_str(), "r")) {
            std::string out;
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
                out.append(buffer, n);
            if (pclose(pipe) == 0) result = out;
        }
    }
    std::remove(input.c_str());
    return result;
}

std::string FromUtf8(const std::string& text, const char* to) {
    return Iconv(text, "UTF-8", to);
}

// Whether this build, on this machine, reads and writes the encoding: the built-in ones always,
// the others where the platform's iconv has them (a cross-built test run under an emulator may
// find no conversion modules).
bool Supported(const char* name) {
    XMLDocument probe;
    return probe.SetEncoding(name) == XML_SUCCESS;
}

std::string Compact(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.OutputText();
}

class EncodingTest : public testing::Test {
  protected:
    void SetUp() override {
        if (FromUtf8("a", "UTF-16LE") != std::string("a\0", 2)) {
            GTEST_SKIP() << "the iconv command is not available";
        }
        std::string pattern = testing::TempDir() + "quillon_encoding_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string PathOf(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

struct EncodingCase {
    const char* converter;  // the iconv command's name for the encoding
    const char* declared;   // the declaration's encoding
    const char* mark;       // byte-order mark put before the converted text
    const char* reported;   // what Encoding() says
    const char* name;       // element name, attribute value and text, in UTF-8
    const char* value;
    const char* text;
    const char* lacking;  // a character the encoding cannot hold, or ""
};

const EncodingCase kCases[] = {
    {"UTF-8", "UTF-8", "", "UTF-8", "caf\u00E9", "na\u00EFve \u20AC", "\u4E2D ok", ""},
    {"UTF-16LE", "UTF-16", "\xFF\xFE", "UTF-16LE", "\u65E5\u672C", "\U0001F600", "\u00E9\u4E2D",
     ""},
    {"UTF-16BE", "UTF-16", "\xFE\xFF", "UTF-16BE", "\u65E5\u672C", "\U0001F600 x", "\u00E9", ""},
    {"UTF-16LE", "UTF-16LE", "", "UTF-16LE", "n\u00E4me", "\U00010348", "t\u00E9xt", ""},
    {"UTF-32BE", "UTF-32BE", "", "UTF-32BE", "n\u00E4me", "\U00010348", "t\u00E9xt", ""},
    {"ISO-8859-1", "ISO-8859-1", "", "ISO-8859-1", "fa\u00E7ade", "\u00F1", "\u00FF\u00E9",
     "\u4E2D"},
    {"ISO-8859-1", "latin1", "", "ISO-8859-1", "fa\u00E7ade", "\u00F1", "\u00C0", "\u20AC"},
    {"US-ASCII", "US-ASCII", "", "US-ASCII", "plain", "value", "text", "\u00E9"},
    {"WINDOWS-1252", "windows-1252", "", "windows-1252", "\u0152uvre", "\u201Cq\u201D", "\u20AC5",
     "\u4E2D"},
    {"WINDOWS-1252", "CP1252", "", "windows-1252", "\u0152uvre", "\u2122", "\u00E9", "\u0100"},
    {"ISO-8859-2", "ISO-8859-2", "", "ISO-8859-2", "\u0142\u00F3d\u017A", "\u0158", "\u017E",
     "\u4E2D"},
    // Converters that hold each character back until they know no combining mark follows.
    {"WINDOWS-1255", "windows-1255", "", "windows-1255", "\u05E9\u05DD", "\u05E2\u05E8\u05DA",
     "\u05E9\u05DC\u05D5\u05DD", "\u4E2D"},
    {"WINDOWS-1258", "windows-1258", "", "windows-1258", "t\u00E2n", "\u0111", "\u01B0\u01A1",
     "\u4E2D"},
    // EBCDIC: known by its "<?xm", read in the code page the declaration names.
    {"IBM037", "IBM037", "", "IBM037", "caf\u00E9", "[x]", "\u00E9t\u00E9", "\u4E2D"},
    {"IBM500", "IBM500", "", "IBM500", "n\u00E4me", "[x]", "t\u00E9xt", "\u20AC"},
    {"KOI8-R", "KOI8-R", "", "KOI8-R", "\u0438\u043C\u044F", "\u0434\u0430",
     "\u0442\u0435\u043A\u0441\u0442", "\u00E9"},
    {"SHIFT_JIS", "Shift_JIS", "", "Shift_JIS", "\u540D\u524D", "\u5024", "\u65E5\u672C\u8A9E",
     "\u00E9"},
    {"EUC-JP", "EUC-JP", "", "EUC-JP", "\u540D\u524D", "\u5024", "\u65E5\u672C\u8A9E", "\uD55C"},
    {"ISO-2022-JP", "ISO-2022-JP", "", "ISO-2022-JP", "\u540D\u524D", "\u5024",
     "\u65E5\u672C\u8A9E", "\u00E9"},
    {"ISO-2022-KR", "ISO-2022-KR", "", "ISO-2022-KR", "\uC774\uB984", "\uAC12",
     "\uD55C\uAD6D\uC5B4", "\u00E9"},
    {"BIG5", "Big5", "", "Big5", "\u540D\u5B57", "\u503C", "\u81FA\u7063", "\u00E9"},
    {"GB18030", "GB18030", "", "GB18030", "\u540D\u5B57", "\u00E9", "\U0001F600", ""},
};

// The document as the printer writes it indented, so that a save gives back the same bytes.
std::string DocumentText(const EncodingCase& c) {
    return std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\"?>\n<" + c.name +
           " a=\"" + c.value + "\">" + c.text + "</" + c.name + ">\n";
}

std::string HexReference(const char* utf8) {
    // The one character of utf8, decoded by the converter.
    const std::string wide = FromUtf8(utf8, "UTF-32BE");
    unsigned cp = 0;
    for (unsigned char ch : wide)
        cp = cp << 8 | ch;
    char reference[16];
    std::snprintf(reference, sizeof reference, "&#x%X;", cp);
    return reference;
}

TEST_F(EncodingTest, EachEncodingReadsAndSavesTextAttributesAndNames) {
    for (const EncodingCase& c : kCases) {
        SCOPED_TRACE(c.declared);
        if (!Supported(c.declared)) continue;
        const std::string bytes = c.mark + FromUtf8(DocumentText(c), c.converter);
        ASSERT_NE(bytes, std::string(c.mark) + "<failed>");

        // Parse and LoadFile give the same tree.
        XMLDocument parsed;
        ASSERT_EQ(parsed.Parse(bytes.data(), bytes.size()), XML_SUCCESS) << parsed.ErrorStr();
        const std::string path = PathOf("in.xml");
        std::ofstream(path, std::ios::binary) << bytes;
        XMLDocument doc;
        ASSERT_EQ(doc.LoadFile(path.c_str()), XML_SUCCESS) << doc.ErrorStr();
        EXPECT_EQ(Compact(doc), Compact(parsed));

        EXPECT_STREQ(doc.Encoding(), c.reported);
        EXPECT_EQ(doc.ByteOrderMark(), c.mark[0] != '\0');
        const XMLElement* root = doc.RootElement();
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->Name(), c.name);
        EXPECT_STREQ(root->Attribute("a"), c.value);
        EXPECT_STREQ(root->GetText(), c.text);
        EXPECT_EQ(root->LineNumber(), 2);

        // Saved as it came: the same bytes, mark and declaration included.
        const std::string saved = PathOf("saved.xml");
        ASSERT_EQ(doc.SaveFile(saved.c_str()), XML_SUCCESS) << doc.ErrorStr();
        EXPECT_EQ(ReadFile(saved), bytes);

        if (!*c.lacking) continue;
        // A character the encoding lacks: a reference in text and attribute values...
        doc.RootElement()->SetText((std::string(c.text) + c.lacking).c_str());
        doc.RootElement()->SetAttribute("b", c.lacking);
        ASSERT_EQ(doc.SaveFile(saved.c_str()), XML_SUCCESS) << doc.ErrorStr();
        const std::string written = ReadFile(saved);
        const std::string asUtf8 = Iconv(written, c.converter, "UTF-8");
        EXPECT_NE(asUtf8.find(">" + std::string(c.text) + HexReference(c.lacking) + "<"),
                  std::string::npos)
            << asUtf8;
        EXPECT_NE(asUtf8.find("b=\"" + HexReference(c.lacking) + "\""), std::string::npos);
        XMLDocument back;
        ASSERT_EQ(back.LoadFile(saved.c_str()), XML_SUCCESS);
        EXPECT_STREQ(back.RootElement()->GetText(), (std::string(c.text) + c.lacking).c_str());
        EXPECT_STREQ(back.RootElement()->Attribute("b"), c.lacking);

        // ...and a failed save where no reference can stand, with the file left as it was.
        doc.RootElement()->InsertEndChild(doc.NewComment(c.lacking));
        const std::string fresh = PathOf("fresh.xml");
        EXPECT_EQ(doc.SaveFile(fresh.c_str()), XML_ERROR_ENCODING);
        EXPECT_FALSE(std::filesystem::exists(fresh));
        EXPECT_NE(std::string(doc.ErrorStr()).find("inside a comment"), std::string::npos)
            << doc.ErrorStr();
        EXPECT_EQ(doc.SaveFile(saved.c_str()), XML_ERROR_ENCODING);
        EXPECT_EQ(ReadFile(saved), written);
    }
}

TEST_F(EncodingTest, EncodingsThroughIconvAreThereWhereBuiltWithIt) {
    for (const char* name : {"UTF-16", "latin1", "cp1252", "US-ASCII", "UTF-32LE"})
        EXPECT_TRUE(Supported(name)) << name;
    for (const char* name : {"Shift_JIS", "KOI8-R", "EUC-JP", "ISO-2022-JP", "Big5"})
        EXPECT_EQ(Supported(name), QUILLON_TEST_EXPECT_ICONV == 1) << name;
    for (const char* name : {"x-foo", "UTF-8//IGNORE", "../../etc/passwd", "", "1252"})
        EXPECT_FALSE(Supported(name)) << name;
}

TEST_F(EncodingTest, CharactersWithoutAPlaceForAReferenceFailTheSave) {
    struct Case {
        const char* document;  // UTF-8
        const char* message;
    } cases[] = {
        {"<r>\n<n\u00E9/></r>",
         "Error=XML_ERROR_ENCODING ErrorID=20 (0x14) Line number=3: character U+00E9 cannot be "
         "written in US-ASCII inside a name"},
        {"<r a='1'><![CDATA[\n\u00E9]]></r>",
         "Error=XML_ERROR_ENCODING ErrorID=20 (0x14) Line number=3: character U+00E9 cannot be "
         "written in US-ASCII inside a CDATA section"},
        {"<?pi \u00E9?><r/>",
         "Error=XML_ERROR_ENCODING ErrorID=20 (0x14) Line number=2: character U+00E9 cannot be "
         "written in US-ASCII inside a processing instruction"},
        {"<!DOCTYPE r [<!ENTITY e '\u00E9'>]><r/>",
         "Error=XML_ERROR_ENCODING ErrorID=20 (0x14) Line number=2: character U+00E9 cannot be "
         "written in US-ASCII inside markup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.document), XML_SUCCESS);
        ASSERT_EQ(doc.SetEncoding("ascii"), XML_SUCCESS);
        std::ostringstream out;
        EXPECT_EQ(doc.SaveFile(out), XML_ERROR_ENCODING);
        EXPECT_STREQ(doc.ErrorStr(), c.message);
        EXPECT_EQ(out.str(), "");
    }
    // Text that is not UTF-8 (a UTF-8 document passes bytes through unchecked) cannot be
    // converted either.
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r>\xFF</r>"), XML_SUCCESS);
    ASSERT_EQ(doc.SetEncoding("UTF-16LE"), XML_SUCCESS);
    std::ostringstream out;
    EXPECT_EQ(doc.SaveFile(out), XML_ERROR_ENCODING);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_ENCODING ErrorID=20 (0x14) Line number=2: byte 0xFF is not "
                 "UTF-8 and cannot be written in UTF-16LE");
}

// glibc's Shift_JIS writes U+005C and U+007E as the bytes 0x5C and 0x7E, which read back as
// U+00A5 and U+203E: such characters are written as references where one can stand, and fail
// the save elsewhere, so that what is saved reads back as what was there.
TEST_F(EncodingTest, CharactersThatWouldReadBackAsOthersAreWrittenAsReferences) {
    if (!Supported("Shift_JIS")) GTEST_SKIP() << "built without iconv";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r a='x\\y'>C:\\dir ~ \u65E5</r>"), XML_SUCCESS);
    ASSERT_EQ(doc.SetEncoding("Shift_JIS"), XML_SUCCESS);
    std::ostringstream out;
    ASSERT_EQ(doc.SaveFile(out, true), XML_SUCCESS);
    const std::string saved = out.str();
    EXPECT_NE(saved.find("a=\"x&#x5C;y\">C:&#x5C;dir &#x7E; \x93\xFA</r>"), std::string::npos)
        << saved;
    XMLDocument back;
    ASSERT_EQ(back.Parse(saved.data(), saved.size()), XML_SUCCESS);
    EXPECT_STREQ(back.RootElement()->Attribute("a"), "x\\y");
    EXPECT_STREQ(back.RootElement()->GetText(), "C:\\dir ~ \u65E5");

    XMLDocument comment;
    ASSERT_EQ(comment.Parse("<r><!--C:\\dir--></r>"), XML_SUCCESS);
    ASSERT_EQ(comment.SetEncoding("Shift_JIS"), XML_SUCCESS);
    std::ostringstream failed;
    EXPECT_EQ(comment.SaveFile(failed), XML_ERROR_ENCODING);
    EXPECT_NE(std::string(comment.ErrorStr())
                  .find("U+005C cannot be written in Shift_JIS inside a comment"),
              std::string::npos)
        << comment.ErrorStr();
}

std::string Utf16LE(const std::string& utf8) {
    return FromUtf8(utf8, "UTF-16LE");
}

// The declaration is read to its end, however long: the same declaration, shortened by a print
// (its line ends), must name the same encoding.
TEST_F(EncodingTest, LongDeclarationIsReadToItsEnd) {
    const std::string text =
        "<?xml version='1.0'" + std::string(2000, ' ') + "encoding='ISO-8859-1'?><r>\xE9</r>";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.data(), text.size()), XML_SUCCESS) << doc.ErrorStr();
    EXPECT_STREQ(doc.Encoding(), "ISO-8859-1");
    EXPECT_STREQ(doc.RootElement()->GetText(), "\xC3\xA9");
}

// The declarations most documents open with, and near misses of them, which a shortcut for the
// common forms must leave to the full reading of the declaration.
TEST_F(EncodingTest, CommonDeclarationsAndTheirNearMisses) {
    struct Case {
        const char* bytes;
        XMLError code;
        const char* encoding;
    } cases[] = {
        {"<?xml version=\"1.0\"?><r>\xC3\xA9</r>", XML_SUCCESS, "UTF-8"},
        {"<?xml version='1.1' encoding='uTf-8'?><r>\xC3\xA9</r>", XML_SUCCESS, "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r/>", XML_SUCCESS, "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF8\"?><r/>", XML_SUCCESS, "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", XML_SUCCESS, "ISO-8859-1"},
        {"<?xml version=\"1.0\"  encoding=\"ISO-8859-1\"?><r>\xE9</r>", XML_SUCCESS, "ISO-8859-1"},
        {"<?xml version=\"1.0\"\tencoding = 'ISO-8859-1'?><r>\xE9</r>", XML_SUCCESS, "ISO-8859-1"},
        {"<?xml version=\"1.0\" standalone='no' encoding='ISO-8859-1'?><r>\xE9</r>", XML_SUCCESS,
         "ISO-8859-1"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8x\"?><r/>", XML_ERROR_ENCODING, "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><r/>", XML_ERROR_ENCODING, "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8'?><r/>", XML_SUCCESS, "UTF-8"},
        {"<?xml version=\"1.0\"encoding=\"ISO-8859-1\"?><r/>", XML_SUCCESS, "UTF-8"},
        {"<?xml version=\"10\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", XML_SUCCESS, "ISO-8859-1"},
        {"<?xml-model href='m'?><r/>", XML_SUCCESS, "UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"", XML_ERROR_PARSING_DECLARATION, "UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        XMLDocument doc;
        EXPECT_EQ(doc.Parse(c.bytes), c.code) << doc.ErrorStr();
        EXPECT_STREQ(doc.Encoding(), c.encoding);
        if (c.code == XML_SUCCESS && std::strcmp(c.encoding, "ISO-8859-1") == 0) {
            EXPECT_STREQ(doc.RootElement()->GetText(), "\xC3\xA9");
        }
    }
}

// A name that follows the grammar but is longer than any encoding this library can look up is
// an unsupported encoding in both modes (a strict parse must not accept what lenient refuses).
TEST_F(EncodingTest, OverlongEncodingNameIsUnsupportedInEveryMode) {
    const std::string text =
        "<?xml version='1.0' encoding='UTF" + std::string(100, 'F') + "-7'?><doc/>";
    for (bool strict : {false, true}) {
        XMLDocument doc;
        doc.SetStrict(strict);
        EXPECT_EQ(doc.Parse(text.c_str()), XML_ERROR_ENCODING) << "strict=" << strict;
        EXPECT_EQ(doc.ErrorLine(), 1);
    }
}

TEST_F(EncodingTest, InvalidInputIsAnErrorWithItsLine) {
    struct Case {
        std::string bytes;
        const char* detail;
        int line;
        const char* needs = "UTF-8";  // the encoding the case needs
    } cases[] = {
        {"<?xml version='1.0' encoding='x-foo'?><r/>", "encoding=x-foo", 1},
        // After white space the parser skips, a form feed too.
        {"\f\v <?xml version='1.0' encoding='x-foo'?><r/>", "encoding=x-foo", 1},
        // Not even a name (a strict parse reports that as a fault of the declaration).
        {"<?xml version='1.0' encoding='8bit'?><r/>", "encoding=8bit", 1},
        {"<?xml version='1.0'\n encoding=\"no/such\"?><r/>", "encoding=no/such", 2},
        {"<?xml version='1.0' encoding='UTF-16'?><r/>",
         "encoding=UTF-16 (the text is in an 8-bit encoding)", 1},
        {Utf16LE("<r>\n\n") + std::string("\x00\xD8", 2) + Utf16LE("</r>"),
         "unpaired surrogate U+D800 in UTF-16LE", 3},
        {Utf16LE("<r>") + std::string("\x00\xDC", 2) + Utf16LE("</r>"),
         "unpaired surrogate U+DC00 in UTF-16LE", 1},
        {Utf16LE("<r/>") + std::string("\x3D\xD8", 2),
         "truncated sequence: U+D83D at the end of the UTF-16LE text", 1},
        {Utf16LE("<r/>") + "\n",
         "truncated sequence: 1 byte left over at the end of the UTF-16LE text", 1},
        {FromUtf8("<r/>", "UTF-32LE") + "ab",
         "truncated sequence: 2 bytes left over at the end of the UTF-32LE text", 1},
        {FromUtf8("<r>", "UTF-32LE") + std::string("\x00\x00\x11\x00", 4),
         "invalid code point 0x110000 in UTF-32LE", 1},
        {"<?xml version='1.0' encoding='us-ascii'?>\n<r>\n\xE9</r>",
         "unmapped byte 0xE9 in US-ASCII", 3},
        {"<?xml version='1.0' encoding='windows-1252'?><r>\x81</r>",
         "unmapped byte 0x81 in windows-1252", 1},
        {"<?xml version='1.0' encoding='Shift_JIS'?>\n<r>\x82\x20</r>",
         "unmapped byte 0x82 in Shift_JIS", 2, "Shift_JIS"},
        {FromUtf8("<?xml version='1.0'?><r/>", "IBM037"),
         "the text is in EBCDIC, and its XML declaration names no encoding", 1, "IBM037"},
        {FromUtf8("<?xml version='1.0' encoding='UTF-8'?><r/>", "IBM037"),
         "encoding=UTF-8 (the text is in EBCDIC)", 1, "IBM037"},
        {FromUtf8("<?xml version='1.0' encoding='ISO-8859-2'?><r/>", "IBM037"),
         "encoding=ISO-8859-2 (the text is in EBCDIC)", 1, "IBM037"},
        {"<?xml version='1.0' encoding='EUC-JP'?><r/>\xA4",
         "truncated sequence: 1 byte left over "
         "at the end of the EUC-JP text",
         1, "EUC-JP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.detail);
        if (!Supported(c.needs)) continue;
        XMLDocument doc;
        EXPECT_EQ(doc.Parse(c.bytes.data(), c.bytes.size()), XML_ERROR_ENCODING);
        EXPECT_EQ(doc.ErrorLine(), c.line);
        EXPECT_EQ(doc.ErrorColumn(), 0);
        EXPECT_EQ(doc.ErrorOffset(), 0u);
        char expected[300];
        std::snprintf(expected, sizeof expected,
                      "Error=XML_ERROR_ENCODING ErrorID=20 (0x14) Line number=%d: %s", c.line,
                      c.detail);
        EXPECT_STREQ(doc.ErrorStr(), expected);
        EXPECT_FALSE(doc.HasChildren());
    }
}

TEST_F(EncodingTest, MarksWinOverTheDeclarationAndTheDeclarationFollowsTheSave) {
    // A UTF-8 mark and a declaration that says otherwise: read as UTF-8, saved with the
    // declaration corrected.
    XMLDocument doc;
    ASSERT_EQ(
        doc.Parse("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xC3\xA9</r>"),
        XML_SUCCESS);
    EXPECT_STREQ(doc.Encoding(), "UTF-8");
    EXPECT_STREQ(doc.RootElement()->GetText(), "\xC3\xA9");
    std::ostringstream out;
    ASSERT_EQ(doc.SaveFile(out, true), XML_SUCCESS);
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xC3\xA9</r>");

    // Bytes that are not UTF-8 stay as they are in UTF-8 output, as printing keeps them.
    ASSERT_EQ(doc.Parse("\xEF\xBB\xBF<?xml version='1.0' encoding='latin1'?><r>\xFF</r>"),
              XML_SUCCESS);
    out.str("");
    ASSERT_EQ(doc.SaveFile(out, true), XML_SUCCESS);
    EXPECT_EQ(out.str(), "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><r>\xFF</r>");

    // A UTF-16 mark wins over a declaration of ISO-8859-1.
    const std::string wide =
        "\xFF\xFE" + Utf16LE("<?xml version='1.0' encoding='ISO-8859-1'?><r>\u00E9</r>");
    ASSERT_EQ(doc.Parse(wide.data(), wide.size()), XML_SUCCESS);
    EXPECT_STREQ(doc.Encoding(), "UTF-16LE");
    EXPECT_STREQ(doc.RootElement()->GetText(), "\xC3\xA9");
    out.str("");
    ASSERT_EQ(doc.SaveFile(out, true), XML_SUCCESS);
    EXPECT_EQ(out.str(),
              "\xFF\xFE" + Utf16LE("<?xml version='1.0' encoding='UTF-16'?><r>\u00E9</r>"));

    // Conversions chosen by the caller: the declaration is rewritten, completed or added.
    struct Case {
        const char* document;
        const char* encoding;
        bool mark;
        const char* converter;
        const char* written;     // UTF-8, before conversion
        const char* needs = "";  // an encoding the document is read in, if not built in
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\u00E9</r>", "latin1", false, "ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\u00E9</r>"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><r/>", "KOI8-R", false, "KOI8-R",
         "<?xml version=\"1.0\" encoding=\"KOI8-R\" standalone=\"yes\"?><r/>"},
        {"<r a=\"\u00E9\"/>", "utf16", false, "UTF-16BE",
         "<?xml version=\"1.0\" encoding=\"UTF-16BE\"?><r a=\"\u00E9\"/>"},
        {"<r/>", "UTF-16LE", true, "UTF-16LE", "\uFEFF<r/>"},
        {"<r/>", "UTF-32LE", true, "UTF-32LE",
         "\uFEFF<?xml version=\"1.0\" encoding=\"UTF-32\"?><r/>"},
        {"<r/>", "ISO-8859-1", true, "ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><r>a</r>", "UTF-8", false, "UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>a</r>", "Shift_JIS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        if (!Supported(c.encoding) || (*c.needs && !Supported(c.needs))) continue;
        ASSERT_EQ(doc.Parse(c.document), XML_SUCCESS);
        ASSERT_EQ(doc.SetEncoding(c.encoding), XML_SUCCESS);
        doc.SetByteOrderMark(c.mark);
        out.str("");
        ASSERT_EQ(doc.SaveFile(out, true), XML_SUCCESS) << doc.ErrorStr();
        EXPECT_EQ(out.str(), FromUtf8(c.written, c.converter));
    }

    // An added declaration stands on its own line in indented output.
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    ASSERT_EQ(doc.SetEncoding("ISO-8859-1"), XML_SUCCESS);
    doc.SetByteOrderMark(false);
    out.str("");
    ASSERT_EQ(doc.SaveFile(out), XML_SUCCESS);
    EXPECT_EQ(out.str(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<r/>\n");

    // A name this build cannot write changes nothing and records no error.
    EXPECT_EQ(doc.SetEncoding("x-foo"), XML_ERROR_ENCODING);
    EXPECT_EQ(doc.SetEncoding("UTF-8//IGNORE"), XML_ERROR_ENCODING);
    EXPECT_EQ(doc.SetEncoding(nullptr), XML_ERROR_ENCODING);
    EXPECT_STREQ(doc.Encoding(), "ISO-8859-1");
    EXPECT_FALSE(doc.HasError());
}

// Detection without a mark, line numbers as written, and UTF-8 untouched.
TEST_F(EncodingTest, DetectionAndLines) {
    struct Case {
        std::string bytes;
        const char* encoding;
        const char* compact;
    } cases[] = {
        {FromUtf8("<r>\u00E9</r>", "UTF-16BE"), "UTF-16BE", "<r>\u00E9</r>"},
        {FromUtf8(" <r/>", "UTF-16LE"), "UTF-16LE", "<r/>"},
        {FromUtf8("<r/>", "UTF-32LE"), "UTF-32LE", "<r/>"},
        {std::string("\xFF\xFE\x00\x00", 4) + FromUtf8("<r/>", "UTF-32LE"), "UTF-32LE",
         "\xEF\xBB\xBF<r/>"},
        {std::string("\x00\x00\xFE\xFF", 4) + FromUtf8("<r/>", "UTF-32BE"), "UTF-32BE",
         "\xEF\xBB\xBF<r/>"},
        {"<?xml version='1.0' encoding='utf8'?><r>\xC3\xA9</r>", "UTF-8",
         "<?xml version='1.0' encoding='utf8'?><r>\u00E9</r>"},
        {"<r>\xFF</r>", "UTF-8", "<r>\xFF</r>"},
        {"  <?xml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>", "ISO-8859-1",
         "<?xml version='1.0' encoding='ISO-8859-1'?><r>\u00E9</r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compact);
        XMLDocument doc;
        ASSERT_EQ(doc.Parse(c.bytes.data(), c.bytes.size()), XML_SUCCESS) << doc.ErrorStr();
        EXPECT_STREQ(doc.Encoding(), c.encoding);
        EXPECT_EQ(Compact(doc), c.compact);
    }

    // Lines count as written: LF, CR LF, and a CR alone (which does not count).
    const std::string lines = FromUtf8("<a>\n<b/>\r\n<c/>\r<d/>\n<e></a>", "UTF-16LE");
    XMLDocument doc;
    EXPECT_EQ(doc.Parse(lines.data(), lines.size()), XML_ERROR_MISMATCHED_ELEMENT);
    EXPECT_EQ(doc.ErrorLine(), 4);
    const XMLError utf16Error = doc.ErrorCode();
    const int utf16Column = doc.ErrorColumn();
    EXPECT_GT(utf16Column, 0);
    // The same text in UTF-8 fails at the same place.
    const std::string asUtf8 = "<a>\n<b/>\r\n<c/>\r<d/>\n<e></a>";
    EXPECT_EQ(doc.Parse(asUtf8.data(), asUtf8.size()), utf16Error);
    EXPECT_EQ(doc.ErrorLine(), 4);
    EXPECT_EQ(doc.ErrorColumn(), utf16Column);
    const std::string ok = FromUtf8("<a>\n<b/>\r\n<c/>\r<d/>\n<e/></a>", "UTF-16LE");
    ASSERT_EQ(doc.Parse(ok.data(), ok.size()), XML_SUCCESS);
    EXPECT_EQ(doc.RootElement()->FirstChildElement("c")->LineNumber(), 3);
    EXPECT_EQ(doc.RootElement()->FirstChildElement("e")->LineNumber(), 4);

    // A mark alone is an empty document; every parse sets the encoding anew.
    EXPECT_EQ(doc.Parse("\xFE\xFF", 2), XML_ERROR_EMPTY_DOCUMENT);
    EXPECT_TRUE(doc.ByteOrderMark());
    EXPECT_STREQ(doc.Encoding(), "UTF-16BE");
    EXPECT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    EXPECT_STREQ(doc.Encoding(), "UTF-8");
}

// A character past ASCII at every place of the decoders' 16-byte blocks, and ASCII runs of
// every length before and after it, in the built-in decoders.
TEST_F(EncodingTest, NonAsciiAtEveryPlaceOfTheDecodersBlocks) {
    const auto utf16 = [](const std::u16string& units, bool bigEndian) {
        std::string bytes;
        for (char16_t unit : units) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            bytes += bigEndian ? high : low;
            bytes += bigEndian ? low : high;
        }
        return bytes;
    };
    for (size_t at = 0; at <= 40; ++at) {
        const std::string before(at, 'x');
        const std::string after(40 - at, 'y');
        const std::u16string before16(before.begin(), before.end());
        const std::u16string after16(after.begin(), after.end());
        const struct {
            std::string bytes;
            std::string text;
        } cases[] = {
            {utf16(u"\uFEFF<r>" + before16 + u"\u00E9" + after16 + u"</r>", false),
             before + "\u00E9" + after},
            {utf16(u"\uFEFF<r>" + before16 + u"\U0001F600" + after16 + u"</r>", true),
             before + "\U0001F600" + after},
            {"<?xml version='1.0' encoding='ISO-8859-1'?><r>" + before + "\xE9" + after + "</r>",
             before + "\u00E9" + after},
        };
        for (const auto& c : cases) {
            XMLDocument doc;
            ASSERT_EQ(doc.Parse(c.bytes.data(), c.bytes.size()), XML_SUCCESS)
                << at << ": " << doc.ErrorStr();
            EXPECT_STREQ(doc.RootElement()->GetText(), c.text.c_str()) << at;
        }
    }
}

#define REQUIRE_CONFORMANCE_DOCUMENTS()                       \
    do {                                                      \
        if (std::string(QUILLON_XMLCONF_DIR).empty())         \
            GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set"; \
    } while (0)

// The UTF-16 documents of the conformance suite parse, and save back to what they were read as.
TEST_F(EncodingTest, ConformanceDocumentsInUtf16RoundTrip) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    const std::string root = QUILLON_XMLCONF_DIR;
    const char* names[] = {"xmltest/valid/sa/049.xml", "xmltest/valid/sa/050.xml",
                           "xmltest/valid/sa/051.xml", "sun/invalid/utf16b.xml",
                           "sun/invalid/utf16l.xml"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string bytes = ReadFile(root + "/" + name);
        ASSERT_GE(bytes.size(), 2u);
        XMLDocument doc;
        ASSERT_EQ(doc.LoadFile((root + "/" + name).c_str()), XML_SUCCESS) << doc.ErrorStr();
        EXPECT_STREQ(doc.Encoding(), bytes[0] == '\xFF' ? "UTF-16LE" : "UTF-16BE");
        ASSERT_NE(doc.RootElement(), nullptr);

        std::ostringstream saved;
        ASSERT_EQ(doc.SaveFile(saved), XML_SUCCESS);
        EXPECT_EQ(saved.str().substr(0, 2), bytes.substr(0, 2));
        XMLDocument back;
        std::istringstream in(saved.str());
        ASSERT_EQ(back.LoadFile(in), XML_SUCCESS) << back.ErrorStr();
        EXPECT_EQ(Compact(back), Compact(doc));
        EXPECT_STREQ(back.Encoding(), doc.Encoding());
    }
    // 051 names its element in Japanese: the name reads as UTF-8.
    XMLDocument doc;
    ASSERT_EQ(doc.LoadFile((root + "/xmltest/valid/sa/051.xml").c_str()), XML_SUCCESS);
    const std::string expected =
        Iconv(ReadFile(root + "/xmltest/valid/sa/out/051.xml"), "UTF-8", "UTF-8");
    EXPECT_NE(expected.find(std::string("<") + doc.RootElement()->Name() + ">"), std::string::npos);
}

}  // namespace
