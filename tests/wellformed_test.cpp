// Strict parsing: the W3C conformance documents by their catalogued type, and a table of the
// faults strict mode names.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "quillon.h"

using namespace quillon;
using namespace std::string_view_literals;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct ConformanceCase {
    std::string id;
    std::string type;      // valid, invalid, not-wf, error
    std::string entities;  // none, general, parameter, both
    fs::path file;
};

// The cases of one catalog (xmltest.xml, sun-*.xml) that apply to XML 1.0 Fifth Edition.
std::vector<ConformanceCase> ReadCatalog(const fs::path& catalog) {
    std::vector<ConformanceCase> cases;
    const std::string text = ReadFile(catalog);
    XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) != XML_SUCCESS) {
        ADD_FAILURE() << catalog << ": " << doc.ErrorStr();
        return cases;
    }
    // xmltest.xml holds its cases in one element; the sun catalogs, meant to be included as
    // external entities, list them at the top level.
    const XMLElement* first = doc.FirstChildElement("TEST");
    if (!first) first = doc.RootElement()->FirstChildElement("TEST");
    for (const XMLElement* test = first; test; test = test->NextSiblingElement("TEST")) {
        const char* edition = test->Attribute("EDITION");
        if (edition && !std::strchr(edition, '5')) continue;
        const char* entities = test->Attribute("ENTITIES");
        const char* namespaces = test->Attribute("NAMESPACE");
        if (namespaces && std::string(namespaces) == "no") continue;
        cases.push_back({test->Attribute("ID"), test->Attribute("TYPE"),
                         entities ? entities : "none",
                         catalog.parent_path() / test->Attribute("URI")});
    }
    return cases;
}

std::vector<ConformanceCase> AllCases() {
    const fs::path root(QUILLON_XMLCONF_DIR);
    std::vector<ConformanceCase> all;
    for (const char* catalog : {"xmltest/xmltest.xml", "sun/sun-valid.xml", "sun/sun-invalid.xml",
                                "sun/sun-not-wf.xml", "sun/sun-error.xml"}) {
        const auto cases = ReadCatalog(root / catalog);
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

bool IsUtf16(const std::string& text) {
    return text.size() >= 2 &&
           ((text[0] == '\xFF' && text[1] == '\xFE') || (text[0] == '\xFE' && text[1] == '\xFF'));
}

XMLError ParseStrict(const std::string& text, XMLDocument* doc) {
    doc->SetStrict(true);
    return doc->Parse(text.data(), text.size());
}

#define REQUIRE_CONFORMANCE_DOCUMENTS()                                            \
    do {                                                                           \
        if (std::string(QUILLON_XMLCONF_DIR).empty())                              \
            GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";                      \
        ASSERT_TRUE(fs::is_directory(QUILLON_XMLCONF_DIR)) << QUILLON_XMLCONF_DIR; \
    } while (0)

// Documents that are not well-formed only because of what an external entity holds: strict
// mode reads nothing outside the document, so it cannot see the fault.
const std::map<std::string, std::string> kNeedsExternalEntity = {
    {"not-wf-not-sa-001", "an unterminated conditional section in the external subset"},
    {"not-wf-not-sa-003", "an unterminated conditional section in the external subset"},
    {"not-wf-not-sa-004", "an unterminated conditional section in the external subset"},
    {"not-wf-not-sa-006", "a conditional section without '[' in the external subset"},
    {"not-wf-not-sa-007", "a DOCTYPE at the start of the external subset"},
    {"not-wf-not-sa-008", "a stray '%' in the external subset"},
    {"not-wf-not-sa-009", "a parameter entity of the external subset that is no declaration"},
    {"not-wf-ext-sa-001", "an external entity that refers to itself"},
    {"not-wf-ext-sa-002", "a malformed text declaration in an external entity"},
    {"not-wf-ext-sa-003", "a second text declaration in an external entity"},
    {"cond01", "a conditional section's keyword from a parameter entity of the external subset"},
    {"cond02", "a conditional section's keyword from a parameter entity of the external subset"},
    {"decl01", "a standalone declaration in an external parameter entity"},
    {"dtd07", "a text declaration without encoding in an external parameter entity"},
    {"encoding07", "a text declaration without encoding in an external general entity"},
};

TEST(StrictConformance, EveryNotWellFormedDocumentIsRejected) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    int rejected = 0;
    std::vector<std::string> accepted;
    for (const ConformanceCase& c : AllCases()) {
        if (c.type != "not-wf") continue;
        const std::string text = ReadFile(c.file);
        XMLDocument doc;
        if (ParseStrict(text, &doc) != XML_SUCCESS) {
            ++rejected;
            if (doc.ErrorCode() != XML_ERROR_EMPTY_DOCUMENT) {
                EXPECT_NE(doc.ErrorLine(), 0) << c.id;
            }
            EXPECT_EQ(kNeedsExternalEntity.count(c.id), 0u) << c.id << " is rejected after all";
            continue;
        }
        if (kNeedsExternalEntity.count(c.id)) continue;
        accepted.push_back(c.id + " (" + c.file.string() + ")");
    }
    EXPECT_GT(rejected, 150);
    for (const std::string& id : accepted)
        ADD_FAILURE() << "accepted: " << id;
}

TEST(StrictConformance, EveryValidAndInvalidStandaloneDocumentIsAccepted) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    int accepted = 0;
    std::vector<std::string> utf16;
    for (const ConformanceCase& c : AllCases()) {
        if ((c.type != "valid" && c.type != "invalid") || c.entities != "none") continue;
        const std::string text = ReadFile(c.file);
        if (IsUtf16(text)) {
            // UTF-16 documents are not the parser's input.
            utf16.push_back(c.id);
            continue;
        }
        XMLDocument doc;
        EXPECT_EQ(ParseStrict(text, &doc), XML_SUCCESS)
            << c.id << " " << c.file << ": " << doc.ErrorStr();
        ++accepted;
    }
    EXPECT_GT(accepted, 100);
}

// A character XML does not allow, put into a well-formed document, is the fault, at its own
// byte and line: whatever comes before it is well formed so far, wherever it stands (text,
// tags, references, comments, declarations, the internal subset).
TEST(StrictConformance, ABadCharacterIsFaultedWhereItStands) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    const std::string_view inserted[] = {"\x01", "\xFF", "\xEF\xBF\xBE", "\x00"sv};
    int tried = 0;
    for (const ConformanceCase& c : AllCases()) {
        if ((c.type != "valid" && c.type != "invalid") || c.entities != "none") continue;
        const std::string text = ReadFile(c.file);
        if (IsUtf16(text) || text.find("encoding=") < text.find("?>")) continue;
        for (size_t at = 0; at <= text.size(); at += 5) {
            // Not inside a UTF-8 sequence, nor between the "--" and '>' that end a comment,
            // where the "--" is the fault.
            if (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
            if (at >= 2 && text.compare(at - 2, 2, "--") == 0) continue;
            std::string broken = text;
            broken.insert(at, inserted[at % 4]);
            XMLDocument doc;
            EXPECT_EQ(ParseStrict(broken, &doc), XML_ERROR_CHARACTER) << c.id << " at " << at;
            EXPECT_EQ(doc.ErrorOffset(), at) << c.id << ": " << doc.ErrorStr();
            int line = 1;
            for (size_t i = 0; i < at; ++i)
                line += broken[i] == '\n' || (broken[i] == '\r' && broken[i + 1] != '\n');
            EXPECT_EQ(doc.ErrorLine(), line) << c.id << " at " << at;
            ++tried;
        }
    }
    EXPECT_GT(tried, 1000);
}

// An error that XML does not make fatal leaves the document well formed.
TEST(StrictConformance, EveryStandaloneDocumentWithAnErrorIsAccepted) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    int accepted = 0;
    for (const ConformanceCase& c : AllCases()) {
        if (c.type != "error" || c.entities != "none") continue;
        const std::string text = ReadFile(c.file);
        XMLDocument doc;
        EXPECT_EQ(ParseStrict(text, &doc), XML_SUCCESS)
            << c.id << " " << c.file << ": " << doc.ErrorStr();
        ++accepted;
    }
    EXPECT_GT(accepted, 0);
}

}  // namespace

namespace {

struct StrictFault {
    std::string_view document;  // may hold zero bytes, so parsed with its length
    XMLError code;
    int line;
    const char* detail;  // a part of the message's detail
};

// Each document is accepted by the lenient parser and refused by the strict one.
const StrictFault kStrictFaults[] = {
    {"<a>x & y</a>", XML_ERROR_PARSING_TEXT, 1, "a bare '&' that starts no reference"},
    {"<a>\n&#0;</a>", XML_ERROR_CHARACTER, 2, "character reference"},
    {"<a>&#xFFFE;</a>", XML_ERROR_CHARACTER, 1, "character reference"},
    {"<a b=\"<\"/>", XML_ERROR_PARSING_ATTRIBUTE, 1, "'<' in an attribute value"},
    {"<a b='1'c='2'/>", XML_ERROR_PARSING_ATTRIBUTE, 1, "needs white space before it"},
    {"<a>x ]]> y</a>", XML_ERROR_PARSING_TEXT, 1, "']]>' in text"},
    {"<a/><b/>", XML_ERROR_PARSING, 1, "a second root element"},
    {"<a/>\ntext<!-- -->", XML_ERROR_PARSING_TEXT, 2, "text after the root element"},
    {"<a>\x01</a>", XML_ERROR_CHARACTER, 1, "control character 0x01"},
    {"\0<a/>"sv, XML_ERROR_CHARACTER, 1, "control character 0x00"},
    // A tag or declaration that breaks off at a character XML does not allow names it.
    {"<a\x01/>", XML_ERROR_CHARACTER, 1, "control character 0x01"},
    {"<!DOCTYPE\x0C"
     "a><a/>",
     XML_ERROR_CHARACTER, 1, "control character 0x0C"},
    {"<a>\n</a\xFF>", XML_ERROR_CHARACTER, 2, "not UTF-8"},
    {" \n\0"sv, XML_ERROR_CHARACTER, 2, "control character 0x00"},
    {"<a>\xEF\xBF\xBF</a>", XML_ERROR_CHARACTER, 1, "U+FFFF"},
    {"<a>\xED\xA0\x80</a>", XML_ERROR_CHARACTER, 1, "not UTF-8"},  // a surrogate
    {"<a>\xC0\xAF</a>", XML_ERROR_CHARACTER, 1, "not UTF-8"},      // overlong '/'
    {"<a>\n\n\xFF</a>", XML_ERROR_CHARACTER, 3, "not UTF-8"},
    {"<a\xC3\x97"
     "/>",
     XML_ERROR_PARSING_ATTRIBUTE, 1, "needs white space before it"},
    {"<\xC2\xB7"
     "a/>",
     XML_ERROR_PARSING_ELEMENT, 1, "not followed by a name"},
    {"<a>&undeclared;</a>", XML_ERROR_ENTITY, 1, "'undeclared' is not declared"},
    {"<a><!-- a -- b --></a>", XML_ERROR_PARSING_COMMENT, 1, "'--' inside a comment"},
    {"<a><?XmL x?></a>", XML_ERROR_PARSING_DECLARATION, 1, "XMLDeclaration value=XmL x"},
    {"\n<?xml version='1.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 2,
     "XMLDeclaration value=xml version='1.0'"},
    {"<?xml encoding='UTF-8' version='1.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 1,
     "version first"},
    {"<?xml version='2.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 1, "1.x"},
    {"<?xml\nversion=\"1.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 2,
     "'=' and a value in matching quotes after version"},
    {"<?xml version='1.0' encoding=UTF-8?><a/>", XML_ERROR_PARSING_DECLARATION, 1,
     "matching quotes after encoding"},
    {"<?xml version='1.0' standalone='maybe'?><a/>", XML_ERROR_PARSING_DECLARATION, 1, "yes or no"},
    {"<?xml version='1.0' encoding='8bit'?><a/>", XML_ERROR_PARSING_DECLARATION, 1,
     "encoding name"},
    // The declaration names an encoding other than the one a byte-order mark shows.
    {"\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>", XML_ERROR_ENCODING, 1,
     "encoding=ISO-8859-1 (the text is in UTF-8"},
    {"\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0\x31\0.\0\x30\0'\0 \0e\0n\0c\0o\0d\0"
     "i\0n\0g\0=\0'\0U\0T\0F\0-\0\x38\0'\0?\0>\0<\0a\0/\0>\0"sv,
     XML_ERROR_ENCODING, 1, "encoding=UTF-8 (the text is in UTF-16LE"},
    {"<!-- only a comment -->", XML_ERROR_PARSING, 1, "has no root element"},
    {"<!DOCTYPE a [\n<!ELEMENT a (b,c|d)>]><a/>", XML_ERROR_DOCTYPE, 2, "one kind of separator"},
    {"<!DOCTYPE a [<!ENTITY e 'x'>\n<!ENTITY f>]><a/>", XML_ERROR_DOCTYPE, 2, "white space"},
    {"<!DOCTYPE a [<!ENTITY e '<b>'>]><a>&e;</a>", XML_ERROR_MISMATCHED_ELEMENT, 1, "entity 'e'"},
    {"<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a b='&e;'/>", XML_ERROR_ENTITY, 1,
     "external entity"},
    {"<!DOCTYPE a [<!ENTITY e '&#60;'>]><a b='&e;'/>", XML_ERROR_PARSING_ATTRIBUTE, 1,
     "'<' in an attribute value"},
    {"<!DOCTYPE a [<!ENTITY % p 'x'><!ENTITY e '%p;'>]><a/>", XML_ERROR_DOCTYPE, 1,
     "no parameter-entity reference inside a declaration"},
    // A reference that stands for a declaration's part is named, not the part it hides.
    {"<!DOCTYPE a [<!ENTITY % p '(b)'><!ELEMENT a %p;>]><a/>", XML_ERROR_DOCTYPE, 1,
     "no parameter-entity reference inside a declaration"},
    {"<!DOCTYPE a [<!ENTITY % p '<!ENTITY e &#37;q;>'>\n%p;]><a/>", XML_ERROR_DOCTYPE, 2,
     "no parameter-entity reference inside a declaration"},
    {"<!DOCTYPE a><!DOCTYPE a><a/>", XML_ERROR_DOCTYPE, 1, "only once"},
    {"<a></a >\n</b>", XML_ERROR_MISMATCHED_ELEMENT, 2, "the end tag '</b>' closes no element"},
    {"<a>\n</\x01"
     "a>",
     XML_ERROR_CHARACTER, 2, "control character 0x01"},
    {"<a></a>\n<1/>", XML_ERROR_PARSING_ELEMENT, 2, "'<' is not followed by a name"},
    {"<a>\n</ a>", XML_ERROR_PARSING_ELEMENT, 2, "'</' is not followed by a name"},
    {"<a/>\n<!-- -->\n<?pi?><b/>", XML_ERROR_PARSING, 3, "a second root element"},
    {"<!DOCTYPE a [<!ENTITY e '</a><a>'>]><a>&e;</a>", XML_ERROR_MISMATCHED_ELEMENT, 1,
     "closes no element"},
    // A standalone document declares what it uses outside parameter entities.
    {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % p '<!ENTITY e \"x\">'>\n"
     "%p;]><a>&e;</a>",
     XML_ERROR_ENTITY, 2, "'e' is declared only in a parameter entity"},
    {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [\n%p;]><a/>", XML_ERROR_ENTITY, 2,
     "parameter entity 'p' is not declared"},
    {"<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % p SYSTEM 'p.ent'>%p;"
     "<!ENTITY e '<'>]>\n<a b='&e;'/>",
     XML_ERROR_PARSING_ATTRIBUTE, 2, "in the text of entity 'e'"},
    // A default takes the entities as they stand where it is declared.
    {"<!DOCTYPE a [<!ENTITY e '&f;'>\n<!ATTLIST a b CDATA '&e;'><!ENTITY f 'x'>]><a/>",
     XML_ERROR_ENTITY, 2, "'f' is not declared before the default"},
    // A default value's entity text is faulted on the line of the default, or of the
    // parameter-entity reference that declares it.
    {"<!DOCTYPE a [<!ENTITY e '&e;'>\n<!ATTLIST a b CDATA '&e;'>]><a/>", XML_ERROR_ENTITY, 2,
     "refers to itself"},
    {"<!DOCTYPE a [<!ENTITY e '<'><!ENTITY f '&e;'>\n<!ENTITY % p \"<!ATTLIST a b CDATA '&f;'>\">"
     "\n%p;]><a/>",
     XML_ERROR_PARSING_ATTRIBUTE, 3, "'<' in an attribute value"},
    // An end tag that does not match, or one missing at the end of the input, is the fault,
    // not the element left open; the detail names both places.
    {"<a>\n<b>\n</a>", XML_ERROR_MISMATCHED_ELEMENT, 3,
     "the end tag '</a>' does not close '<b>', opened on line 2"},
    {"<a>\n<b>x\n", XML_ERROR_PARSING, 3, "ends before the end tag of '<b>', opened on line 2"},
    // A start tag is faulted where it goes wrong.
    {"<a\n b='1'\n $>", XML_ERROR_PARSING_ELEMENT, 3, "'<a>' needs an attribute name"},
    {"<a b='1'\n\x01/>", XML_ERROR_CHARACTER, 2, "control character 0x01"},
    {"<a b\nc='1'/>", XML_ERROR_PARSING_ATTRIBUTE, 2, "attribute 'b' needs '='"},
    {"<a b=\n1/>", XML_ERROR_PARSING_ATTRIBUTE, 2, "the value of attribute 'b' needs quotes"},
    {"<a b='1\n\n", XML_ERROR_PARSING_ATTRIBUTE, 3,
     "ends inside the value of attribute 'b', opened on line 1"},
    {"<a\n/ >", XML_ERROR_PARSING_ELEMENT, 2, "'/' in the start tag '<a>' is not followed by '>'"},
    // A repeated attribute, which the parse finds after the check, is at the repeated name.
    {"<a b='1'\n b='2'/>", XML_ERROR_PARSING_ATTRIBUTE, 2, "XMLElement name=a"},
    // What the input ends in is faulted at its end, after any character that is no Char.
    {"<a><!-- x\n\n", XML_ERROR_PARSING_COMMENT, 3, "ends inside the comment, opened on line 1"},
    {"<a><!-- x\n\x01\n", XML_ERROR_CHARACTER, 2, "control character 0x01"},
    {"<a>\n<![CDATA[ x\n", XML_ERROR_PARSING_CDATA, 3, "the CDATA section, opened on line 2"},
    {"<a>\n<?pi x\n", XML_ERROR_PARSING_DECLARATION, 3, "the processing instruction, opened"},
    {"<a>\n<?pi? </a>\n", XML_ERROR_PARSING_DECLARATION, 2, "white space after its target"},
    {"<?xml version='1.0'\n", XML_ERROR_PARSING_DECLARATION, 2, "inside the XML declaration"},
    {"<?xml version='1.0'? \n<a/>\n", XML_ERROR_PARSING_DECLARATION, 1, "needs '?>' here"},
    {"<?xml version='1.0'\n\x01 <a/>\n", XML_ERROR_CHARACTER, 2, "control character 0x01"},
    {"<a>\n</a\n", XML_ERROR_PARSING, 3, "ends inside the end tag '</a>'"},
    // In the DOCTYPE, the declaration at fault, not the DOCTYPE's start, and a character that
    // is no Char before it.
    {"<!DOCTYPE a [\n<!ATTLIST a b CDATA x\">\n]><a/>", XML_ERROR_DOCTYPE, 2, "default value"},
    {"<!DOCTYPE a [\n<!-- a -- b -->\n]><a/>", XML_ERROR_DOCTYPE, 2, "no '--' inside a comment"},
    // A character XML does not allow inside a keyword or reference is the fault, not the word.
    {"<!DOCTYPE a\nSY\x01STEM 'a.dtd'><a/>", XML_ERROR_CHARACTER, 2, "control character 0x01"},
    {"<!DOCTYPE a [\n<!-- x\n\x02 -><a/>", XML_ERROR_CHARACTER, 3, "control character 0x02"},
    {"<a>\n&a\x01;</a>", XML_ERROR_CHARACTER, 2, "control character 0x01"},
    {"<!DOCTYPE a [\n<!ENTITY % e '<!ELEMENT \xFF a ANY>'>\n%e;]><a/>", XML_ERROR_CHARACTER, 2,
     "not UTF-8"},
};

// A repeated attribute is found by the parse after the check, in a buffer the parse has
// written into; after a lone CR it is placed on XML's lines whichever way the text came in.
TEST(Strict, ARepeatedAttributeIsPlacedAlikeFromMemoryAndFromAFile) {
    const char text[] = "<doc>\r<e a='1' a='2'/></doc>";
    XMLDocument fromMemory;
    fromMemory.SetStrict(true);
    ASSERT_EQ(fromMemory.Parse(text), XML_ERROR_PARSING_ATTRIBUTE);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    XMLDocument fromFile;
    fromFile.SetStrict(true);
    EXPECT_EQ(fromFile.LoadFile(file), XML_ERROR_PARSING_ATTRIBUTE);
    std::fclose(file);
    EXPECT_EQ(fromMemory.ErrorLine(), 2);
    EXPECT_EQ(fromFile.ErrorLine(), fromMemory.ErrorLine());
    EXPECT_EQ(fromFile.ErrorColumn(), fromMemory.ErrorColumn());
    EXPECT_EQ(fromFile.ErrorOffset(), fromMemory.ErrorOffset());
}

TEST(Strict, EachFaultIsNamedOnItsLine) {
    for (const StrictFault& fault : kStrictFaults) {
        XMLDocument lenient;
        const XMLError lenientResult = lenient.Parse(fault.document.data(), fault.document.size());
        XMLDocument doc;
        doc.SetStrict(true);
        EXPECT_EQ(doc.Parse(fault.document.data(), fault.document.size()), fault.code)
            << fault.document << "\n"
            << doc.ErrorStr();
        EXPECT_EQ(doc.ErrorLine(), fault.line) << fault.document;
        EXPECT_NE(std::string(doc.ErrorStr()).find(fault.detail), std::string::npos)
            << fault.document << "\n"
            << doc.ErrorStr();
        EXPECT_FALSE(doc.HasChildren()) << fault.document;
        // The lenient parser takes most of them; those it refuses, it refuses for itself.
        if (lenientResult != XML_SUCCESS) {
            EXPECT_NE(lenientResult, XML_ERROR_DOCTYPE) << fault.document;
        }
    }
}

// Lines end at LF, CR LF and a CR alone (LF CR is two ends); columns count characters from
// the line's start, a byte-order mark none.
TEST(Strict, FaultsAreAtTheOffendingByte) {
    struct Case {
        std::string_view document;
        XMLError code;
        int line;
        int column;
    };
    const Case cases[] = {
        {"<a>\r\r</b>", XML_ERROR_MISMATCHED_ELEMENT, 3, 1},
        {"<a>\r\nx\r\n \x01</a>", XML_ERROR_CHARACTER, 3, 2},
        {"<a>\n\r\x01</a>", XML_ERROR_CHARACTER, 3, 1},
        {"<a>\r\n\r&x;</a>", XML_ERROR_ENTITY, 3, 1},
        {"<a>\n<b>\n", XML_ERROR_PARSING, 3, 1},
        {"\xEF\xBB\xBF<a>\xC3\xA9</b>", XML_ERROR_MISMATCHED_ELEMENT, 1, 5},
        {"\xEF\xBB\xBF<a>\r\xC3\xA9</b>", XML_ERROR_MISMATCHED_ELEMENT, 2, 2},
        // A bad character inside a comment, a value or the internal subset over several
        // lines is on its own line.
        {"<a><!-- x\r\n y\r z \x02 --></a>", XML_ERROR_CHARACTER, 3, 4},
        {"<a b='x\r\ry\x03'/>", XML_ERROR_CHARACTER, 3, 2},
        {"<!DOCTYPE a [\r<!ENTITY e 'x'>\r<!ENTITY f '\x04'>]><a/>", XML_ERROR_CHARACTER, 3, 13},
        {"<?xml version='1.0'\r encoding='UTF-8'\r standalone='maybe'?><a/>",
         XML_ERROR_PARSING_DECLARATION, 3, 14},
        // A fault in an entity's text is at the reference.
        {"<!DOCTYPE a [<!ENTITY e '\n\n<b>'>]>\r<a>\r\xC3\xA9&e;</a>", XML_ERROR_MISMATCHED_ELEMENT,
         5, 2},
        // Markup that begins like a keyword goes wrong where it stops matching.
        {"<!DOCTYPE doc SY< STEM 'a'><doc/>", XML_ERROR_DOCTYPE, 1, 17},
        {"<!DOCTYPE a [\n<!ELEMNT a ANY>]><a/>", XML_ERROR_DOCTYPE, 2, 7},
        {"<a>\n<!-x></a>", XML_ERROR_PARSING, 2, 4},
        {"<!DOC<TYPE a><a/>", XML_ERROR_PARSING, 1, 6},
        // A repeated attribute, which the parse finds after the check.
        {"<a\r\rb='1'\rb='2'/>", XML_ERROR_PARSING_ATTRIBUTE, 4, 1},
        // UTF-16: the decoded text's characters.
        {"\xFF\xFE<\0a\0>\0\r\0\xE9\0<\0/\0b\0>\0"sv, XML_ERROR_MISMATCHED_ELEMENT, 2, 2},
    };
    for (const Case& c : cases) {
        XMLDocument doc;
        doc.SetStrict(true);
        EXPECT_EQ(doc.Parse(c.document.data(), c.document.size()), c.code) << c.document << "\n"
                                                                           << doc.ErrorStr();
        EXPECT_EQ(doc.ErrorLine(), c.line) << c.document;
        EXPECT_EQ(doc.ErrorColumn(), c.column) << c.document;
    }
}

TEST(Strict, WellFormedDocumentsAreAccepted) {
    const char* const documents[] = {
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding='UTF-8' standalone=\"yes\" ?>\n<a/>\n",
        "<?xml version='1.1'?><!-- c --><?pi data?><a x='1' y=\"&amp;&#x41;&#66;\"> t "
        "<![CDATA[<&]]> </a>\n<!-- after -->",
        "<a\xC3\xA9"
        " b\xC2\xB7"
        "='\xE2\x82\xAC \xF0\x9F\x98\x80'>\t\r\n</a\xC3\xA9"
        ">",
        "<!DOCTYPE a PUBLIC '-//x//y' 'a.dtd' [<!ELEMENT a (#PCDATA|b)*><!ELEMENT b EMPTY>"
        "<!ATTLIST a id ID #IMPLIED k (x|y) 'x' n NOTATION (g) #REQUIRED>"
        "<!NOTATION g PUBLIC 'g'><!ENTITY % p '<!ENTITY q \"Q\">'>%p;<?pi?><!-- "
        "-->]><a>&q;&ext;</a>",
        "<!DOCTYPE a [<!ENTITY e '<b>&f;</b>'><!ENTITY f 'x'>]><a>&e;</a>",
        "<!DOCTYPE a SYSTEM 'a.dtd'><a>&declaredOutside;</a>",
        "<!DOCTYPE a SYSTEM 'a.dtd#top' [<!ENTITY e SYSTEM 'e.xml#f'>]><a/>",
        // A default names only the entities declared before it; the external subset may
        // declare 'b' for it.
        "<!DOCTYPE a SYSTEM 'a.dtd' [<!ATTLIST a b CDATA '&b;'><!ENTITY b SYSTEM 'b.xml'>]><a/>",
        "<!DOCTYPE a [<!ENTITY e '&f;'><!ENTITY f 'x'><!ATTLIST a b CDATA '&e;'>]><a/>",
        // Nothing after an unread parameter entity declares, not even in another's text.
        "<!DOCTYPE a [%x;<!ENTITY % p '<!ENTITY e \"&#60;\">'>%p;]><a b='&e;'/>",
        // Standalone: declarations after an unread parameter entity still bind.
        "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % p SYSTEM 'p.ent'>%p;"
        "<!ENTITY e 'x'>]><a>&e;</a>",
    };
    for (const char* document : documents) {
        XMLDocument doc;
        doc.SetStrict(true);
        EXPECT_EQ(doc.Parse(document), XML_SUCCESS) << document << "\n" << doc.ErrorStr();
    }
}

TEST(Strict, TheSettingIsOffByDefaultAndSurvivesClear) {
    XMLDocument doc;
    EXPECT_FALSE(doc.Strict());
    EXPECT_EQ(doc.Parse("<a>x & y</a>"), XML_SUCCESS);
    doc.SetStrict(true);
    doc.Clear();
    EXPECT_TRUE(doc.Strict());
    EXPECT_EQ(doc.Parse("<a>x & y</a>"), XML_ERROR_PARSING_TEXT);
}

}  // namespace
