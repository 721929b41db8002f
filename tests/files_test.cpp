// Loading documents from files and streams, and saving them, with their errors.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

class FilesTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "quillon_files_XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        for (const std::string& path : created)
            std::remove(path.c_str());
        rmdir(dir.c_str());
    }

    std::string PathOf(const char* name) {
        created.push_back(dir + "/" + name);
        return created.back();
    }
    std::string WriteFile(const char* name, const std::string& bytes) {
        const std::string path = PathOf(name);
        FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        return path;
    }
    static std::string ReadFile(const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return "<missing>";
        std::string bytes;
        for (int ch; (ch = std::fgetc(file)) != EOF;)
            bytes.push_back(static_cast<char>(ch));
        std::fclose(file);
        return bytes;
    }

    std::string dir;
    std::vector<std::string> created;
};

std::string Compact(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.OutputText();
}

// A stream whose reads and reported length are chosen by the test.
struct FakeFile {
    std::string data;
    long reportedLength;
    bool failReads;
    long position;
};

ssize_t FakeRead(void* cookie, char* buffer, size_t size) {
    FakeFile* file = static_cast<FakeFile*>(cookie);
    if (file->failReads) return -1;
    const size_t at = static_cast<size_t>(file->position);
    const size_t left = at < file->data.size() ? file->data.size() - at : 0;
    const size_t n = size < left ? size : left;
    std::memcpy(buffer, file->data.data() + at, n);
    file->position += static_cast<long>(n);
    return static_cast<ssize_t>(n);
}

// The end of the stream is where reportedLength says, whatever data holds.
int FakeSeek(void* cookie, off64_t* offset, int whence) {
    FakeFile* file = static_cast<FakeFile*>(cookie);
    const long base = whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? file->position
                                           : file->reportedLength;
    file->position = base + static_cast<long>(*offset);
    *offset = file->position;
    return 0;
}

FILE* OpenFake(FakeFile* file) {
    return fopencookie(file, "r", cookie_io_functions_t{FakeRead, nullptr, FakeSeek, nullptr});
}

// The same fake without a seek: a stream that, like a pipe, can only be read on.
FILE* OpenUnseekableFake(FakeFile* file) {
    return fopencookie(file, "r", cookie_io_functions_t{FakeRead, nullptr, nullptr, nullptr});
}

// A document of many elements, larger than a pipe's buffer and than one read chunk.
std::string LargeDocument() {
    std::string text = "<list>";
    for (int i = 0; i < 20000; ++i)
        text += "<item n=\"" + std::to_string(i) + "\">text</item>";
    return text + "</list>";
}

}  // namespace

// ---- loading ---------------------------------------------------------------------------------

TEST_F(FilesTest, LoadNullPathKeepsTheTree) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    EXPECT_EQ(doc.LoadFile(static_cast<const char*>(nullptr)), XML_ERROR_FILE_COULD_NOT_BE_OPENED);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_FILE_COULD_NOT_BE_OPENED ErrorID=4 (0x4) Line number=0: "
                 "filename=<null>");
    ASSERT_NE(doc.FirstChildNode(), nullptr);
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "r");
}

TEST_F(FilesTest, LoadMissingFileEmptiesTheDocument) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    const std::string path = dir + "/no-such.xml";
    EXPECT_EQ(doc.LoadFile(path.c_str()), XML_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(doc.ErrorStr()),
              "Error=XML_ERROR_FILE_NOT_FOUND ErrorID=3 (0x3) Line number=0: filename=" + path);
    EXPECT_EQ(doc.ErrorLine(), 0);
    EXPECT_EQ(doc.FirstChildNode(), nullptr);
}

struct LoadCase {
    const char* content;
    XMLError code;
    const char* message;  // null: not checked
};

TEST_F(FilesTest, LoadContentCases) {
    const LoadCase cases[] = {
        {"", XML_ERROR_EMPTY_DOCUMENT,
         "Error=XML_ERROR_EMPTY_DOCUMENT ErrorID=13 (0xd) Line number=0"},
        {"  \n\t\n ", XML_ERROR_EMPTY_DOCUMENT, nullptr},
        {"<r a='1'>t</r>", XML_SUCCESS, ""},
        {"\n\n<r></s>", XML_ERROR_MISMATCHED_ELEMENT, nullptr},
    };
    for (const LoadCase& c : cases) {
        const std::string path = WriteFile("case.xml", c.content);
        XMLDocument doc;
        EXPECT_EQ(doc.LoadFile(path.c_str()), c.code) << '"' << c.content << '"';
        if (c.message) {
            EXPECT_STREQ(doc.ErrorStr(), c.message);
        }
    }
}

// The file's bytes reach the parse unchanged: the mark is recognised, CR LF normalised there.
TEST_F(FilesTest, LoadKeepsTheByteOrderMarkAndSaveWritesItAgain) {
    const std::string path = WriteFile("bom.xml", "\xEF\xBB\xBF<r>a\r\nb</r>");
    XMLDocument doc;
    ASSERT_EQ(doc.LoadFile(path.c_str()), XML_SUCCESS);
    EXPECT_TRUE(doc.ByteOrderMark());
    EXPECT_EQ(Compact(doc), "\xEF\xBB\xBF<r>a\nb</r>");

    const std::string saved = PathOf("saved.xml");
    ASSERT_EQ(doc.SaveFile(saved.c_str(), true), XML_SUCCESS);
    EXPECT_EQ(ReadFile(saved), "\xEF\xBB\xBF<r>a\nb</r>");
}

// A failed parse from a file keeps the top-level nodes completed before the fault.
TEST_F(FilesTest, LoadWithParseErrorKeepsCompletedTopLevelNodes) {
    const std::string path = WriteFile("partial.xml", "<!--c--><a/><b>");
    XMLDocument doc;
    EXPECT_NE(doc.LoadFile(path.c_str()), XML_SUCCESS);
    EXPECT_TRUE(doc.HasError());
    EXPECT_EQ(Compact(doc), "<!--c--><a/>");
}

TEST_F(FilesTest, LoadStreamReadsFromItsStartAndLeavesItOpen) {
    const std::string path = WriteFile("stream.xml", "<r><c/></r>");
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fseek(stream, 5, SEEK_SET);
    XMLDocument doc;
    EXPECT_EQ(doc.LoadFile(stream), XML_SUCCESS);
    EXPECT_EQ(Compact(doc), "<r><c/></r>");
    // Loading again from the same open stream gives the same tree.
    EXPECT_EQ(doc.LoadFile(stream), XML_SUCCESS);
    EXPECT_EQ(Compact(doc), "<r><c/></r>");
    std::fclose(stream);
}

TEST_F(FilesTest, LoadStreamFailures) {
    XMLDocument doc;
    // A file that is shorter than its length said (it shrank after the length was taken).
    FakeFile shrunk{"<r>abc</r>", 20, false, 0};
    FILE* shrunkStream = OpenFake(&shrunk);
    ASSERT_NE(shrunkStream, nullptr);
    EXPECT_EQ(doc.LoadFile(shrunkStream), XML_ERROR_FILE_READ_ERROR);
    std::fclose(shrunkStream);

    // A stream whose very first read fails.
    FakeFile broken{"<r/>", 4, true, 0};
    FILE* brokenStream = OpenFake(&broken);
    ASSERT_NE(brokenStream, nullptr);
    EXPECT_EQ(doc.LoadFile(brokenStream), XML_ERROR_FILE_READ_ERROR);
    std::fclose(brokenStream);

    // The same fake stream with honest reads loads.
    FakeFile good{"<r>abc</r>", 10, false, 0};
    FILE* goodStream = OpenFake(&good);
    ASSERT_NE(goodStream, nullptr);
    EXPECT_EQ(doc.LoadFile(goodStream), XML_SUCCESS);
    EXPECT_EQ(Compact(doc), "<r>abc</r>");
    std::fclose(goodStream);
}

// Streams that cannot seek (pipes) are read in chunks from where they stand to their end.
TEST_F(FilesTest, LoadStreamThatCannotSeek) {
    const std::string large = LargeDocument();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        size_t done = 0;
        while (done < large.size()) {
            const ssize_t n = write(fds[1], large.data() + done, large.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    FILE* pipeStream = fdopen(fds[0], "rb");
    ASSERT_NE(pipeStream, nullptr);
    XMLDocument doc;
    EXPECT_EQ(doc.LoadFile(pipeStream), XML_SUCCESS);
    writer.join();
    std::fclose(pipeStream);
    EXPECT_EQ(Compact(doc), large);

    struct Case {
        const char* bytes;
        size_t length;
        size_t consumed;  // read before LoadFile
        XMLError result;
        const char* printed;
    } cases[] = {
        {"<r/>", 4, 0, XML_SUCCESS, "<r/>"},
        {"<a/><r/>", 8, 4, XML_SUCCESS, "<r/>"},
        {"", 0, 0, XML_ERROR_EMPTY_DOCUMENT, ""},
        {"\xFF\xFE<\0r\0/\0>\0", 10, 0, XML_SUCCESS, "\xEF\xBB\xBF<r/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.consumed);
        FakeFile fake{std::string(c.bytes, c.length), -1, false, 0};
        FILE* stream = OpenUnseekableFake(&fake);
        ASSERT_NE(stream, nullptr);
        for (size_t i = 0; i < c.consumed; ++i)
            std::fgetc(stream);
        EXPECT_EQ(doc.LoadFile(stream), c.result);
        EXPECT_EQ(Compact(doc), c.printed);
        std::fclose(stream);
    }

    FakeFile broken{"<r/>", -1, true, 0};
    FILE* brokenStream = OpenUnseekableFake(&broken);
    ASSERT_NE(brokenStream, nullptr);
    EXPECT_EQ(doc.LoadFile(brokenStream), XML_ERROR_FILE_READ_ERROR);
    EXPECT_STREQ(doc.ErrorStr(), "Error=XML_ERROR_FILE_READ_ERROR ErrorID=5 (0x5) Line number=0");
    std::fclose(brokenStream);
}

TEST_F(FilesTest, LoadAndSaveStandardStreams) {
    XMLDocument doc;
    std::istringstream in(LargeDocument());
    ASSERT_EQ(doc.LoadFile(in), XML_SUCCESS);
    EXPECT_EQ(Compact(doc), LargeDocument());

    std::istringstream empty("");
    EXPECT_EQ(doc.LoadFile(empty), XML_ERROR_EMPTY_DOCUMENT);
    std::istringstream broken("<r>");
    EXPECT_EQ(doc.LoadFile(broken), XML_ERROR_MISMATCHED_ELEMENT);

    // A UTF-16 text: the stream holds zero bytes, which must not cut it.
    std::istringstream wide(std::string("\xFE\xFF\0<\0r\0>\0\xE9\0<\0/\0r\0>", 18));
    ASSERT_EQ(doc.LoadFile(wide), XML_SUCCESS);
    EXPECT_STREQ(doc.RootElement()->GetText(), "\xC3\xA9");

    // Print writes UTF-8; SaveFile writes the encoding read, with its mark.
    std::ostringstream printed;
    doc.Print(printed, true);
    EXPECT_EQ(printed.str(), "\xEF\xBB\xBF<r>\xC3\xA9</r>");
    std::ostringstream saved;
    EXPECT_EQ(doc.SaveFile(saved, true), XML_SUCCESS);
    std::istringstream back(saved.str());
    XMLDocument again;
    ASSERT_EQ(again.LoadFile(back), XML_SUCCESS);
    EXPECT_STREQ(again.Encoding(), "UTF-16BE");
    EXPECT_STREQ(again.RootElement()->GetText(), "\xC3\xA9");

    std::ostringstream failing;
    failing.setstate(std::ios::badbit);
    EXPECT_EQ(doc.SaveFile(failing), XML_ERROR_FILE_WRITE_ERROR);
}

// ---- saving ----------------------------------------------------------------------------------

TEST_F(FilesTest, SaveOpenFailures) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r/>"), XML_SUCCESS);
    EXPECT_EQ(doc.SaveFile(static_cast<const char*>(nullptr), false),
              XML_ERROR_FILE_COULD_NOT_BE_OPENED);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_FILE_COULD_NOT_BE_OPENED ErrorID=4 (0x4) Line number=0: "
                 "filename=<null>");
    const std::string path = dir + "/missing-dir/out.xml";
    EXPECT_EQ(doc.SaveFile(path.c_str()), XML_ERROR_FILE_COULD_NOT_BE_OPENED);
    EXPECT_EQ(
        std::string(doc.ErrorStr()),
        "Error=XML_ERROR_FILE_COULD_NOT_BE_OPENED ErrorID=4 (0x4) Line number=0: filename=" + path);
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "r");
}

TEST_F(FilesTest, SaveIndentedAndCompactAndClearsAnEarlierError) {
    XMLDocument doc;
    EXPECT_EQ(doc.LoadFile((dir + "/absent.xml").c_str()), XML_ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(doc.Parse("<?xml version=\"1.0\"?><r><c>t</c></r><s/>"), XML_SUCCESS);
    doc.LoadFile(static_cast<const char*>(nullptr));
    ASSERT_TRUE(doc.HasError());

    const std::string indented = PathOf("indented.xml");
    EXPECT_EQ(doc.SaveFile(indented.c_str()), XML_SUCCESS);
    EXPECT_FALSE(doc.HasError());
    EXPECT_STREQ(doc.ErrorStr(), "");
    EXPECT_EQ(ReadFile(indented), "<?xml version=\"1.0\"?>\n<r>\n    <c>t</c>\n</r>\n\n<s/>\n");

    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(doc.SaveFile(stream, true), XML_SUCCESS);
    std::rewind(stream);
    char buffer[100] = {};
    std::fread(buffer, 1, sizeof buffer - 1, stream);
    EXPECT_STREQ(buffer, "<?xml version=\"1.0\"?><r><c>t</c></r><s/>");
    std::fclose(stream);

    // What was saved loads back into the same tree.
    XMLDocument again;
    ASSERT_EQ(again.LoadFile(indented.c_str()), XML_SUCCESS);
    EXPECT_EQ(Compact(again), Compact(doc));
}

// A device that accepts no byte: the failure is reported, not turned into success.
TEST_F(FilesTest, SaveReportsWriteFailures) {
    FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "/dev/full is not available";
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r>some text</r>"), XML_SUCCESS);

    EXPECT_EQ(doc.SaveFile(full, false), XML_ERROR_FILE_WRITE_ERROR);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_FILE_WRITE_ERROR ErrorID=19 (0x13) Line number=0");
    std::fclose(full);

    EXPECT_EQ(doc.SaveFile("/dev/full", true), XML_ERROR_FILE_WRITE_ERROR);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_FILE_WRITE_ERROR ErrorID=19 (0x13) Line number=0: "
                 "filename=/dev/full");
    EXPECT_STREQ(doc.ErrorName(), "XML_ERROR_FILE_WRITE_ERROR");
    EXPECT_STREQ(doc.FirstChildNode()->Value(), "r");

    // The same for text converted to another encoding before it is written.
    ASSERT_EQ(doc.SetEncoding("UTF-16LE"), XML_SUCCESS);
    full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(doc.SaveFile(full, false), XML_ERROR_FILE_WRITE_ERROR);
    std::fclose(full);
    EXPECT_EQ(doc.SaveFile("/dev/full", true), XML_ERROR_FILE_WRITE_ERROR);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_FILE_WRITE_ERROR ErrorID=19 (0x13) Line number=0: "
                 "filename=/dev/full");
}

namespace {

// A stream that takes the first `room` bytes written to it and fails every write after them,
// as a disk that fills up part-way. A failed write takes no byte (a cookie's write must never
// return a negative count).
struct FillingFile {
    size_t room;
    std::string data;
};

ssize_t FillingWrite(void* cookie, const char* buffer, size_t size) {
    FillingFile* file = static_cast<FillingFile*>(cookie);
    if (file->data.size() + size > file->room) return 0;
    file->data.append(buffer, size);
    return static_cast<ssize_t>(size);
}

FILE* OpenFilling(FillingFile* file) {
    return fopencookie(file, "w", cookie_io_functions_t{nullptr, FillingWrite, nullptr, nullptr});
}

}  // namespace

// A document whose output takes many of the printer's large writes is saved, by path and
// through a stream, exactly as it prints to memory.
TEST_F(FilesTest, SaveOfALargeDocumentEqualsTheMemoryPrint) {
    XMLDocument doc;
    const std::string text = "<a><bb c='&lt;'>" + LargeDocument() + "</bb><d/></a>";
    ASSERT_EQ(doc.Parse(text.c_str()), XML_SUCCESS);
    const std::string path = PathOf("large.xml");
    for (bool compact : {false, true}) {
        XMLPrinter printer(nullptr, compact);
        doc.Print(&printer);
        const std::string printed = printer.OutputText();
        ASSERT_GT(printed.size(), 500000u);

        ASSERT_EQ(doc.SaveFile(path.c_str(), compact), XML_SUCCESS);
        EXPECT_TRUE(ReadFile(path) == printed) << (compact ? "compact" : "indented");

        FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        ASSERT_GE(std::fputs("before|", stream), 0);
        ASSERT_EQ(doc.SaveFile(stream, compact), XML_SUCCESS);
        // Everything has reached the stream when SaveFile returns, in order after what the
        // caller wrote, and the stream goes on from there.
        ASSERT_GE(std::fputs("|after", stream), 0);
        std::rewind(stream);
        std::string saved;
        for (int ch; (ch = std::fgetc(stream)) != EOF;)
            saved.push_back(static_cast<char>(ch));
        std::fclose(stream);
        EXPECT_TRUE(saved == "before|" + printed + "|after") << (compact ? "compact" : "indented");
    }
}

// A write that fails part-way through a large save is reported: a partial file never passes
// for success.
TEST_F(FilesTest, SaveReportsAWriteFailurePartWay) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(LargeDocument().c_str()), XML_SUCCESS);
    for (size_t room : {size_t{0}, size_t{100}, size_t{5000}, size_t{300000}, size_t{600000}}) {
        FillingFile file{room, {}};
        FILE* stream = OpenFilling(&file);
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(doc.SaveFile(stream, false), XML_ERROR_FILE_WRITE_ERROR) << room;
        std::fclose(stream);
        EXPECT_LE(file.data.size(), room);
    }
    FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "/dev/full is not available";
    std::fclose(full);
    EXPECT_EQ(doc.SaveFile("/dev/full", false), XML_ERROR_FILE_WRITE_ERROR);
    EXPECT_STREQ(doc.ErrorStr(),
                 "Error=XML_ERROR_FILE_WRITE_ERROR ErrorID=19 (0x13) Line number=0: "
                 "filename=/dev/full");
}

// Every way of saving writes the same bytes in the document's encoding.
TEST_F(FilesTest, SaveInAnotherEncodingTheSameEveryWay) {
    XMLDocument doc;
    ASSERT_EQ(doc.Parse("<r a='\xC3\xA9'>\xE2\x82\xAC</r>"), XML_SUCCESS);
    ASSERT_EQ(doc.SetEncoding("windows-1252"), XML_SUCCESS);
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<r a=\"\xE9\">\x80</r>\n";

    const std::string path = PathOf("saved.xml");
    ASSERT_EQ(doc.SaveFile(path.c_str()), XML_SUCCESS);
    EXPECT_EQ(ReadFile(path), expected);

    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(doc.SaveFile(stream), XML_SUCCESS);
    std::rewind(stream);
    std::string viaStream;
    for (int ch; (ch = std::fgetc(stream)) != EOF;)
        viaStream.push_back(static_cast<char>(ch));
    std::fclose(stream);
    EXPECT_EQ(viaStream, expected);

    std::ostringstream out;
    ASSERT_EQ(doc.SaveFile(out), XML_SUCCESS);
    EXPECT_EQ(out.str(), expected);

    // Printing stays UTF-8, the declaration as the tree holds it (here none).
    std::ostringstream printed;
    doc.Print(printed);
    EXPECT_EQ(printed.str(), "<r a=\"\xC3\xA9\">\xE2\x82\xAC</r>\n");
}
