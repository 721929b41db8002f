// Hostile input: files that cannot be read as they claim, and documents of hostile size, each
// handled with its error code and without a crash. (Speed on such input is measured by the
// benchmarks; these tests only keep the sizes.)
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "probe.h"
#include "quillon.h"

using namespace quillon;

namespace {

std::string Compact(const XMLNode& node) {
    XMLPrinter printer(nullptr, true);
    node.Accept(&printer);
    return std::string(printer.OutputText(), static_cast<size_t>(printer.OutputSize() - 1));
}

bool Exists(const char* path) {
    struct stat info;
    return stat(path, &info) == 0;
}

// After a failure the document is empty and takes a new document at once.
void ExpectUsable(XMLDocument& doc) {
    EXPECT_EQ(doc.FirstChildNode(), nullptr);
    EXPECT_EQ(DocumentProbe::LiveItems(doc), 0);
    ASSERT_EQ(doc.Parse("<ok/>"), XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->Name(), "ok");
}

}  // namespace

// ---- files -----------------------------------------------------------------------------------

// Opening a directory for reading succeeds on Linux; the first read fails.
TEST(HostileFiles, LoadFileOnADirectory) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<old/>"), XML_SUCCESS);
    EXPECT_EQ(doc.LoadFile(testing::TempDir().c_str()), XML_ERROR_FILE_READ_ERROR);
    EXPECT_STREQ(doc.ErrorName(), "XML_ERROR_FILE_READ_ERROR");
    ExpectUsable(doc);
}

// Two files that open but cannot be read: one without read permission (which root ignores), and
// /proc/self/mem, whose first page is unmapped, so that the very first read fails for any user.
TEST(HostileFiles, LoadFileThatCannotBeRead) {
    XMLDocument doc;
    if (geteuid() != 0) {
        std::string path = testing::TempDir() + "quillon_unreadable_XXXXXX";
        const int fd = mkstemp(&path[0]);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, "<r/>", 4), 4);
        close(fd);
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        EXPECT_EQ(doc.LoadFile(path.c_str()), XML_ERROR_FILE_NOT_FOUND);
        std::remove(path.c_str());
        ExpectUsable(doc);
    }
    if (!Exists("/proc/self/mem")) GTEST_SKIP() << "no /proc/self/mem";
    EXPECT_EQ(doc.LoadFile("/proc/self/mem"), XML_ERROR_FILE_READ_ERROR);
    ExpectUsable(doc);
}

// A sysfs attribute reports a length of 4096 bytes and then gives only its few real ones: the
// file is shorter than its length said, as a file that shrinks while it is read.
TEST(HostileFiles, LoadFileShorterThanItsLength) {
    const char* const candidates[] = {"/sys/devices/system/cpu/online",
                                      "/sys/kernel/mm/transparent_hugepage/enabled"};
    const char* path = nullptr;
    for (const char* candidate : candidates)
        if (Exists(candidate)) path = candidate;
    if (!path) GTEST_SKIP() << "no sysfs attribute to read";
    XMLDocument doc;
    EXPECT_EQ(doc.LoadFile(path), XML_ERROR_FILE_READ_ERROR);
    ExpectUsable(doc);
}

TEST(HostileFiles, SaveFileOntoADirectory) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    EXPECT_EQ(doc.SaveFile(testing::TempDir().c_str()), XML_ERROR_FILE_COULD_NOT_BE_OPENED);
    EXPECT_STREQ(doc.RootElement()->Name(), "r");
}

// ---- sizes -----------------------------------------------------------------------------------

TEST(HostileSizes, HundredMegabyteTextRun) {
    constexpr size_t kBytes = 100u << 20;
    std::string text = "<r>";
    text.append(kBytes, 'x');
    text += "</r>";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.data(), text.size()), XML_SUCCESS);
    EXPECT_EQ(std::string(doc.RootElement()->GetText()).size(), kBytes);

    // The same run without any markup is text that never ends.
    text.erase(0, 3);
    text.resize(kBytes);
    EXPECT_EQ(doc.Parse(text.data(), text.size()), XML_ERROR_PARSING_TEXT);
    ExpectUsable(doc);
}

TEST(HostileSizes, TenMegabyteAttributeValue) {
    constexpr size_t kBytes = 10u << 20;
    const std::string value(kBytes, 'v');
    const std::string text = "<r a=\"" + value + "\"/>";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS);
    EXPECT_EQ(std::string(doc.RootElement()->Attribute("a")).size(), kBytes);
    EXPECT_EQ(Compact(doc), text);

    // Unterminated, the value runs to the end of the input.
    EXPECT_EQ(doc.Parse(text.c_str(), text.size() - 3), XML_ERROR_PARSING_ATTRIBUTE);
    ExpectUsable(doc);
}

TEST(HostileSizes, HundredThousandAttributes) {
    constexpr int kCount = 100000;
    std::string text = "<r";
    for (int i = 0; i < kCount; ++i)
        text += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse((text + "/>").c_str()), XML_SUCCESS);
    int count = 0;
    for (const XMLAttribute* a = doc.RootElement()->AttributeList(); a; a = a->NextAttribute())
        ++count;
    EXPECT_EQ(count, kCount);
    EXPECT_EQ(doc.RootElement()->IntAttribute("a99999"), 99999);
    EXPECT_EQ(DocumentProbe::Attributes(doc).live, kCount);
    XMLDocument copy;
    doc.DeepCopy(&copy);
    EXPECT_EQ(Compact(copy), Compact(doc));

    // The same name once more, at the very end, is found.
    EXPECT_EQ(doc.Parse((text + " a0='again'/>").c_str()), XML_ERROR_PARSING_ATTRIBUTE);
    ExpectUsable(doc);
}

TEST(HostileSizes, HundredThousandSiblings) {
    constexpr int kCount = 100000;
    std::string text = "<r>";
    for (int i = 0; i < kCount; ++i)
        text += "<c/>";
    text += "</r>";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS);
    int count = 0;
    for (const XMLElement* c = doc.RootElement()->FirstChildElement(); c;
         c = c->NextSiblingElement())
        ++count;
    EXPECT_EQ(count, kCount);
    EXPECT_EQ(Compact(doc), text);
    XMLNode* clone = doc.RootElement()->DeepClone(&doc);
    doc.InsertEndChild(clone);
    EXPECT_EQ(DocumentProbe::Elements(doc).live, 2 * (kCount + 1));
    doc.RootElement()->DeleteChildren();
    EXPECT_EQ(DocumentProbe::Elements(doc).live, kCount + 2);
    doc.Clear();
    EXPECT_EQ(DocumentProbe::LiveItems(doc), 0);
}

// However many start tags are nested, the parse stops at the depth limit with its error.
TEST(HostileSizes, TwoHundredThousandNestedStartTags) {
    constexpr int kDepth = 200000;
    std::string open;
    for (int i = 0; i < kDepth; ++i)
        open += "<a>";
    std::string balanced = open;
    for (int i = 0; i < kDepth; ++i)
        balanced += "</a>";
    for (const std::string* text : {&open, &balanced}) {
        XMLDocument doc;
        EXPECT_EQ(doc.Parse(text->c_str()), XML_ELEMENT_DEPTH_EXCEEDED);
        EXPECT_EQ(doc.ErrorLine(), 1);
        EXPECT_EQ(DocumentProbe::NestingDepth(doc), 0);
        ExpectUsable(doc);
    }
}

// With the limit raised, a document a million elements deep is parsed, printed (by the tree
// writer of a memory printer and by the visitor walk of a derived one), copied and destroyed on
// the default stack; one level more than the limit allows fails as at the default limit.
TEST(HostileSizes, MillionNestedElementsWithTheLimitRaised) {
    constexpr int kDepth = 1000000;
    std::string text;
    text.reserve(7u * kDepth + 1);
    for (int i = 0; i < kDepth; ++i)
        text += "<d>";
    text += "x";
    for (int i = 0; i < kDepth; ++i)
        text += "</d>";

    XMLDocument doc;
    doc.SetNestingLimit(kDepth + 2);  // the innermost element's text is at depth kDepth + 1
    ASSERT_EQ(doc.Parse(text.c_str(), text.size()), XML_SUCCESS);
    const XMLElement* innermost = doc.RootElement();
    int depth = 1;
    while (const XMLElement* child = innermost->FirstChildElement()) {
        innermost = child;
        ++depth;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_STREQ(innermost->GetText(), "x");

    EXPECT_TRUE(Compact(doc) == text);
    struct DerivedPrinter : XMLPrinter {
        DerivedPrinter() : XMLPrinter(nullptr, true) {}
    } walked;
    doc.Print(&walked);
    EXPECT_TRUE(text == walked.OutputText());

    {
        XMLDocument copy;
        doc.DeepCopy(&copy);
        copy.InsertEndChild(doc.RootElement()->FirstChildElement()->DeepClone(&copy));
        EXPECT_TRUE(Compact(copy) == text + text.substr(3, text.size() - 7));
    }

    doc.SetNestingLimit(kDepth + 1);
    EXPECT_EQ(doc.Parse(text.c_str(), text.size()), XML_ELEMENT_DEPTH_EXCEEDED);
    EXPECT_EQ(doc.ErrorLine(), 1);
    EXPECT_EQ(DocumentProbe::NestingDepth(doc), 0);
    ExpectUsable(doc);

    // A mismatch at the bottom removes the whole chain above it.
    doc.SetNestingLimit(kDepth + 2);
    std::string mismatched = text;
    mismatched.replace(text.find('x') + 3, 1, "e");
    EXPECT_EQ(doc.Parse(mismatched.c_str(), mismatched.size()), XML_ERROR_MISMATCHED_ELEMENT);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_MISMATCHED_ELEMENT ErrorID=14 (0xe) Line number=1: "
                 "XMLElement name=d");
    ExpectUsable(doc);
}
