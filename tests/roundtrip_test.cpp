// Round trip over the conformance documents: print, parse the print, print again.
//
// For every document that parses: P1 = print(parse(file)), P2 = print(parse(P1)). P2 equals P1
// byte for byte, except where character references made text that cannot be written back
// literally (a carriage return, which a parse turns into a line feed, or a text node of white
// space only, which a parse does not keep); those documents are listed on standard output.
// print(parse(P2)) equals P2 for every document.
//
// One more kind of document is set apart in indented mode: text outside the root element,
// which well-formed XML never has but the parser accepts. The newline that the indented layout
// writes between top-level nodes joins such text on the next parse, so it grows with every
// round; those documents are listed too, and are held to the rules in compact mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "quillon.h"

using namespace quillon;
namespace fs = std::filesystem;

namespace {

std::string Print(const XMLDocument& doc, bool compact) {
    XMLPrinter printer(nullptr, compact);
    doc.Print(&printer);
    return std::string(printer.OutputText(), static_cast<size_t>(printer.OutputSize() - 1));
}

bool IsBlankOnly(const char* text) {
    for (; *text; ++text) {
        if (!XMLUtil::IsBlank(static_cast<unsigned char>(*text))) return false;
    }
    return true;
}

// Finds text that printing cannot carry through a parse: a CR in text or in an attribute value,
// or a non-empty text node (not CDATA) of white space only.
class UnwritableTextFinder : public XMLVisitor {
  public:
    bool found = false;

    bool VisitEnter(const XMLElement&, const XMLAttribute* attribute) override {
        for (; attribute; attribute = attribute->NextAttribute()) {
            if (std::strchr(attribute->Value(), '\r')) found = true;
        }
        return true;
    }
    bool Visit(const XMLText& text) override {
        const char* value = text.Value();
        if (std::strchr(value, '\r') || (!text.IsCDataSection() && *value && IsBlankOnly(value))) {
            found = true;
        }
        return true;
    }
};

bool HasTextOutsideRoot(const XMLDocument& doc) {
    for (const XMLNode* child = doc.FirstChildNode(); child; child = child->NextSiblingNode()) {
        const XMLText* text = child->ToText();
        if (text && !text->IsCDataSection()) return true;
    }
    return false;
}

std::vector<fs::path> ConformanceDocuments() {
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(QUILLON_XMLCONF_DIR)) {
        if (entry.is_regular_file() && entry.path().extension() == ".xml") {
            paths.push_back(entry.path());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

class RoundTrip : public testing::TestWithParam<bool> {};

TEST_P(RoundTrip, PrintingTheParseOfAPrintGivesThePrintAgain) {
    if (std::strlen(QUILLON_XMLCONF_DIR) == 0) GTEST_SKIP() << "QUILLON_XMLCONF_DIR is not set";
    const bool compact = GetParam();
    const fs::path root(QUILLON_XMLCONF_DIR);

    int parsed = 0;
    std::vector<std::string> excepted;
    std::vector<std::string> textOutsideRoot;
    for (const fs::path& path : ConformanceDocuments()) {
        const std::string name = path.lexically_relative(root).string();
        XMLDocument original;
        if (original.LoadFile(path.c_str()) != XML_SUCCESS) continue;
        ++parsed;
        const std::string p1 = Print(original, compact);

        XMLDocument first;
        ASSERT_EQ(first.Parse(p1.data(), p1.size()), XML_SUCCESS)
            << name << ": the print does not parse: " << first.ErrorStr();
        if (!compact && HasTextOutsideRoot(original)) {
            textOutsideRoot.push_back(name);
            continue;
        }
        const std::string p2 = Print(first, compact);
        if (p2 != p1) {
            UnwritableTextFinder finder;
            original.Accept(&finder);
            EXPECT_TRUE(finder.found) << name << ": the second print differs from the first";
            excepted.push_back(name);
        }

        XMLDocument second;
        ASSERT_EQ(second.Parse(p2.data(), p2.size()), XML_SUCCESS)
            << name << ": " << second.ErrorStr();
        EXPECT_EQ(Print(second, compact), p2) << name << ": printing is not stable";
    }

    EXPECT_GT(parsed, 0);
    std::cout << (compact ? "compact" : "indented") << ": " << parsed
              << " documents parse; excepted (text from character references that cannot be "
                 "written back literally): "
              << excepted.size() << "\n";
    for (const std::string& name : excepted)
        std::cout << "  " << name << "\n";
    if (!compact) {
        std::cout << "indented: set apart (text outside the root element): "
                  << textOutsideRoot.size() << "\n";
        for (const std::string& name : textOutsideRoot)
            std::cout << "  " << name << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundTrip, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "Compact" : "Indented";
                         });

}  // namespace
