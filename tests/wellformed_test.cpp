// Strict parsing: the W3C conformance documents by their catalogued type, and a table of the
// faults strict mode names.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;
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

}  // namespace

namespace {

struct StrictFault {
    const char* document;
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
    {"<a>\xEF\xBF\xBF</a>", XML_ERROR_CHARACTER, 1, "U+FFFF"},
    {"<a>\xED\xA0\x80</a>", XML_ERROR_CHARACTER, 1, "not UTF-8"},  // a surrogate
    {"<a>\xC0\xAF</a>", XML_ERROR_CHARACTER, 1, "not UTF-8"},      // overlong '/'
    {"<a>\n\n\xFF</a>", XML_ERROR_CHARACTER, 3, "not UTF-8"},
    {"<a\xC3\x97"
     "/>",
     XML_ERROR_PARSING_ATTRIBUTE, 1, "needs white space before it"},
    {"<\xC2\xB7"
     "a/>",
     XML_ERROR_PARSING_ELEMENT, 1, "an element name"},
    {"<a>&undeclared;</a>", XML_ERROR_ENTITY, 1, "'undeclared' is not declared"},
    {"<a><!-- a -- b --></a>", XML_ERROR_PARSING_COMMENT, 1, "'--' inside a comment"},
    {"<a><?XmL x?></a>", XML_ERROR_PARSING_DECLARATION, 1, "XMLDeclaration value=XmL x"},
    {"\n<?xml version='1.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 2,
     "XMLDeclaration value=xml version='1.0'"},
    {"<?xml encoding='UTF-8' version='1.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 1,
     "version first"},
    {"<?xml version='2.0'?><a/>", XML_ERROR_PARSING_DECLARATION, 1, "1.x"},
    {"<?xml version='1.0' standalone='maybe'?><a/>", XML_ERROR_PARSING_DECLARATION, 1, "yes or no"},
    {"<?xml version='1.0' encoding='8bit'?><a/>", XML_ERROR_PARSING_DECLARATION, 1,
     "encoding name"},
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
    {"<!DOCTYPE a><!DOCTYPE a><a/>", XML_ERROR_DOCTYPE, 1, "only once"},
    {"<a></a >\n</b>", XML_ERROR_MISMATCHED_ELEMENT, 2, "XMLElement name=b"},
    {"<a/>\n<!-- -->\n<?pi?><b/>", XML_ERROR_PARSING, 3, "a second root element"},
    {"<!DOCTYPE a [<!ENTITY e '</a><a>'>]><a>&e;</a>", XML_ERROR_MISMATCHED_ELEMENT, 1,
     "closes no element"},
};

TEST(Strict, EachFaultIsNamedOnItsLine) {
    for (const StrictFault& fault : kStrictFaults) {
        XMLDocument lenient;
        const XMLError lenientResult = lenient.Parse(fault.document);
        XMLDocument doc;
        doc.SetStrict(true);
        EXPECT_EQ(doc.Parse(fault.document), fault.code) << fault.document << "\n"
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
