// The W3C conformance documents: the valid ones parse, and no document, nor any prefix of a few
// of them, makes the parser misbehave (run under the sanitizers in CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

// The directory is a macro fixed when the tests are built. It may be empty, which
// REQUIRE_CONFORMANCE_DOCUMENTS checks before this is used.
fs::path ConformanceRoot() {
    return fs::path(QUILLON_XMLCONF_DIR);
}

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps the bytes as they are, such as CR LF pairs and UTF-16 text, which a text
    // mode could change.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> XmlFilesUnder(const fs::path& root, bool recursive) {
    std::vector<fs::path> files;
    auto add = [&](const fs::directory_entry& entry) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml") {
            files.push_back(entry.path());
        }
    };
    if (recursive) {
        for (const auto& entry : fs::recursive_directory_iterator(root))
            add(entry);
    } else {
        for (const auto& entry : fs::directory_iterator(root))
            add(entry);
    }
    // Directories are listed in no particular order. Sorting makes the runs repeatable and lets
    // the UTF-16 names be compared with a fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

// Reads every name and value of the tree, which decodes every span. Returns a checksum so the
// reads cannot be optimised away.
size_t ReadEverything(const XMLDocument& doc) {
    size_t sum = 0;
    // A stack of its own instead of recursion, so the depth of a document does not matter. Nodes
    // come off in reverse order, which has no effect on the sum.
    std::vector<const XMLNode*> pending;
    for (const XMLNode* n = doc.FirstChildNode(); n; n = n->NextSiblingNode())
        pending.push_back(n);
    while (!pending.empty()) {
        const XMLNode* node = pending.back();
        pending.pop_back();
        // Building the string walks the text up to its terminating null, so each byte of the value
        // is really read.
        sum += std::string(node->Value()).size();
        if (const XMLElement* e = node->ToElement()) {
            for (const XMLAttribute* a = e->AttributeList(); a; a = a->NextAttribute()) {
                sum += std::string(a->Name()).size() + std::string(a->Value()).size();
            }
        }
        for (const XMLNode* c = node->FirstChildNode(); c; c = c->NextSiblingNode()) {
            pending.push_back(c);
        }
    }
    return sum;
}

// Has to stand directly in the body of a test: the skip and the assertion return from the function
// they are in, and from a helper the test would go on. An empty setting skips the test, while a
// directory that is set but does not exist fails it. The do-while makes the macro a single
// statement.
#define REQUIRE_CONFORMANCE_DOCUMENTS()                                        \
    do {                                                                       \
        if (std::string(QUILLON_XMLCONF_DIR).empty())                          \
            GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";                  \
        ASSERT_TRUE(fs::is_directory(ConformanceRoot())) << ConformanceRoot(); \
    } while (0)

TEST(Conformance, EveryStandaloneValidDocumentParses) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    const auto files = XmlFilesUnder(ConformanceRoot() / "xmltest" / "valid" / "sa", false);
    // A wrong path or an empty directory would otherwise let the loop below pass without a
    // document.
    ASSERT_GT(files.size(), 100u);
    std::vector<std::string> utf16;
    for (const auto& file : files) {
        const std::string text = ReadFile(file);
        // The UTF-16 documents parse like the others, decoded to UTF-8 first.
        if (text.size() >= 2 && ((text[0] == '\xFF' && text[1] == '\xFE') ||
                                 (text[0] == '\xFE' && text[1] == '\xFF'))) {
            utf16.push_back(file.filename().string());
        }
        XMLDocument doc;
        // The length is passed because UTF-16 text has null bytes in its ASCII characters, so the
        // end cannot be found by looking for a null.
        EXPECT_EQ(doc.Parse(text.data(), text.size()), XML_SUCCESS)
            << file.filename() << ": " << doc.ErrorStr();
        bool hasElement = false;
        for (const XMLNode* n = doc.FirstChildNode(); n; n = n->NextSiblingNode()) {
            hasElement = hasElement || n->ToElement();
        }
        EXPECT_TRUE(hasElement) << file.filename();
        ReadEverything(doc);
    }
    EXPECT_EQ(utf16, (std::vector<std::string>{"049.xml", "050.xml", "051.xml"}));
}

TEST(Conformance, EveryDocumentParsesOrFailsCleanly) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    // Recursive, so this takes in documents of every sort, and either outcome of the parse is
    // accepted.
    const auto files = XmlFilesUnder(ConformanceRoot(), true);
    ASSERT_GT(files.size(), 500u);
    for (const auto& file : files) {
        const std::string text = ReadFile(file);
        for (bool entities : {true, false}) {
            for (Whitespace mode : {WHITESPACE_KEEP, WHITESPACE_COLLAPSE}) {
                // Two entity settings and two whitespace modes give four parses of each file, each
                // in a new document.
                XMLDocument doc(entities, mode);
                if (doc.Parse(text.data(), text.size()) == XML_SUCCESS) {
                    ReadEverything(doc);
                } else {
                    // A failed parse must leave no partial tree behind and must describe its
                    // error.
                    EXPECT_FALSE(doc.HasChildren()) << file;
                    EXPECT_NE(std::string(doc.ErrorStr()), "") << file;
                }
            }
        }
    }
}

TEST(Conformance, EveryPrefixOfSomeDocumentsParsesOrFailsCleanly) {
    REQUIRE_CONFORMANCE_DOCUMENTS();
    // Documents with a DOCTYPE and internal subset, references, CDATA, comments and PIs.
    const char* names[] = {"xmltest/valid/sa/097.xml", "xmltest/valid/sa/049.xml",
                           "xmltest/valid/sa/114.xml", "xmltest/valid/sa/093.xml",
                           "sun/valid/pe01.xml"};
    for (const char* name : names) {
        const fs::path file = ConformanceRoot() / name;
        ASSERT_TRUE(fs::exists(file)) << file;
        const std::string text = ReadFile(file);
        // One document serves all prefixes of a file, so each Parse also has to replace what the
        // previous one left, be it a tree or an error.
        XMLDocument doc;
        // Runs from the empty input to the full text, so a file of n bytes is parsed n + 1 times.
        for (size_t length = 0; length <= text.size(); ++length) {
            // A private copy of exactly `length` bytes, so any over-read is caught.
            const std::vector<char> prefix(text.begin(), text.begin() + static_cast<long>(length));
            // The result is not checked, as a prefix may be complete or not. At length 0, data()
            // may be null together with a size of 0.
            if (doc.Parse(prefix.data(), prefix.size()) == XML_SUCCESS) ReadEverything(doc);
        }
    }
}

}  // namespace
