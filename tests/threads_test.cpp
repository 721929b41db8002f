// Threads: documents and printers on different threads at once share nothing, and one document
// that no thread changes can be read from many threads at once. Run under ThreadSanitizer
// (QUILLON_SANITIZE_THREAD=ON) this test shows any hidden shared state.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "quillon.h"

using namespace quillon;

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 100;

std::string Compact(const XMLDocument& doc) {
    XMLPrinter printer(nullptr, true);
    doc.Print(&printer);
    return printer.OutputText();
}

// One thread's work: parse, read typed values, edit, clone, print both ways, save and load its
// own documents, round after round. Returns what went wrong, or an empty string.
std::string Work(int thread, const std::string& directory) {
    const std::string path = directory + "/thread-" + std::to_string(thread) + ".xml";
    const std::string source = "<?xml version=\"1.0\"?><root id='" + std::to_string(thread) +
                               "' ratio='0.5'><item n='1'>one &amp; two</item>"
                               "<item n='2'><![CDATA[<raw>]]></item><!--note--></root>";
    for (int round = 0; round < kRounds; ++round) {
        XMLDocument doc(round % 2 == 0, round % 3 == 0 ? WHITESPACE_COLLAPSE : WHITESPACE_KEEP);
        if (doc.Parse(source.c_str()) != XML_SUCCESS) return doc.ErrorStr();
        XMLElement* root = doc.RootElement();
        if (root->IntAttribute("id", -1) != thread) return "id attribute";
        if (root->DoubleAttribute("ratio") != 0.5) return "ratio attribute";

        root->SetAttribute("round", round);
        root->SetAttribute("flag", round % 2 == 0);
        XMLElement* added = root->InsertNewChildElement("added");
        added->SetText(static_cast<int64_t>(thread) * 1000 + round);
        added->SetAttribute("f", 1.25f);
        root->InsertFirstChild(root->LastChildElement("item"));
        root->DeleteChild(root->FirstChildElement("item")->NextSiblingElement("item"));

        XMLDocument copy;
        doc.DeepCopy(&copy);
        copy.RootElement()->InsertEndChild(
            copy.RootElement()->FirstChildNode()->DeepClone(nullptr));
        if (copy.RootElement()->LastChildElement("added")->Int64Text() != thread * 1000 + round) {
            return "typed text after DeepCopy";
        }

        XMLPrinter indented(nullptr, false);
        doc.Print(&indented);
        XMLDocument reread;
        if (reread.Parse(indented.OutputText()) != XML_SUCCESS) return reread.ErrorStr();

        if (doc.SaveFile(path.c_str(), round % 2 == 1) != XML_SUCCESS) return doc.ErrorStr();
        XMLDocument loaded(doc.DecodesEntities(), doc.WhitespaceSetting());
        if (loaded.LoadFile(path.c_str()) != XML_SUCCESS) return loaded.ErrorStr();
        if (Compact(loaded) != Compact(doc)) return "saved and loaded documents differ";
    }
    std::remove(path.c_str());
    return std::string();
}

}  // namespace

TEST(Threads, EightThreadsParseEditPrintAndSaveTheirOwnDocuments) {
    std::string directory = testing::TempDir() + "quillon_threads_XXXXXX";
    ASSERT_NE(mkdtemp(&directory[0]), nullptr);
    std::vector<std::string> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &results, &directory] { results[t] = Work(t, directory); });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(results[t], "") << "thread " << t;
    rmdir(directory.c_str());
}

namespace {

// Text, attribute values and markup that all need decoding: references of every kind, CR LF,
// lone CRs and white space runs, in many elements, so that threads meet on first reads.
std::string SharedSource() {
    std::string source = "<?xml version=\"1.0\"\r\n?><!DOCTYPE r [\r<!ENTITY e 'x'>]>\r\n<r>";
    for (int i = 0; i < 60; ++i) {
        const std::string n = std::to_string(i);
        source += "<item n='" + n + "' note='a &amp; b&#x41;\r\n" + n + "' plain='p" + n +
                  "'>  t &amp; &lt;" + n + "&gt; &#65;&#x1F600;\r\nline\rend  </item>";
        source += "<!-- c\r\n" + n + " --><![CDATA[raw &amp;\r\n" + n + "]]><?pi\r\nx?>";
        source += "<num>" + n + "</num><empty/>\r\n";
        // References kept as written: the reader that decodes the span marks it for printing.
        source += "<kept k='&nbsp;&amp;" + n + "'>&nbsp;&amp;&copy;" + n + "</kept>";
    }
    return source + "</r>";
}

// Everything a reader can see of the tree, through const operations only: names, values,
// element text, typed attributes and text, comparisons, copies and both printed forms. The walk
// goes forwards or backwards, so that threads reach the same spans in different orders.
std::string Transcript(const XMLDocument& doc, bool backwards) {
    std::vector<std::string> lines;
    const XMLElement* root = doc.RootElement();
    for (const XMLNode* node = backwards ? root->LastChildNode() : root->FirstChildNode(); node;
         node = backwards ? node->PreviousSiblingNode() : node->NextSiblingNode()) {
        std::string line = node->Value();
        line += '|';
        if (const XMLElement* element = node->ToElement()) {
            line += element->Name();
            for (const XMLAttribute* a = element->AttributeList(); a; a = a->NextAttribute()) {
                line += std::string(" ") + a->Name() + "=" + a->Value();
            }
            int n = -1;
            if (element->QueryIntAttribute("n", &n) == XML_SUCCESS) line += std::to_string(n);
            const char* note = element->Attribute("note");
            line += note ? note : "-";
            const char* text = element->GetText();
            line += text ? text : "-";
            line += std::to_string(element->IntText(-1));
            line += element->ShallowEqual(element) ? "=" : "!";
        }
        lines.push_back(line);
    }
    if (backwards) std::reverse(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    for (const XMLNode* node = doc.FirstChildNode(); node; node = node->NextSiblingNode()) {
        out += node->Value();
        out += '\n';
    }
    XMLDocument copy;
    doc.DeepCopy(&copy);
    XMLPrinter copied(nullptr, true);
    copy.Print(&copied);
    XMLPrinter compact(nullptr, true);
    doc.Print(&compact);
    XMLPrinter indented(nullptr, false);
    doc.Accept(&indented);
    return out + copied.OutputText() + compact.OutputText() + indented.OutputText();
}

// Empty when the transcripts agree, else both around the first byte where they differ.
std::string FirstDifference(const std::string& seen, const std::string& expected) {
    size_t at = 0;
    while (at < seen.size() && at < expected.size() && seen[at] == expected[at])
        ++at;
    if (at == seen.size() && at == expected.size()) return std::string();
    const size_t from = at < 40 ? 0 : at - 40;
    return "at byte " + std::to_string(at) + ": seen [" + seen.substr(from, 80) + "] expected [" +
           expected.substr(from, 80) + "]";
}

struct SharedCase {
    bool processEntities;
    Whitespace whitespace;
};

}  // namespace

TEST(Threads, EightThreadsReadOneConstDocumentAtOnce) {
    const std::string source = SharedSource();
    const SharedCase cases[] = {
        {true, WHITESPACE_KEEP},
        {true, WHITESPACE_COLLAPSE},
        {false, WHITESPACE_PRESERVE},
    };
    for (const SharedCase& c : cases) {
        // What one thread alone reads from a document parsed the same way.
        XMLDocument reference(c.processEntities, c.whitespace);
        ASSERT_EQ(reference.Parse(source.c_str()), XML_SUCCESS) << reference.ErrorStr();
        const std::string expected = Transcript(reference, false);
        ASSERT_EQ(FirstDifference(Transcript(reference, true), expected), "");

        for (int round = 0; round < 10; ++round) {
            XMLDocument parsed(c.processEntities, c.whitespace);
            ASSERT_EQ(parsed.Parse(source.c_str()), XML_SUCCESS);
            const XMLDocument& doc = parsed;
            std::vector<std::string> seen(kThreads);
            std::atomic<int> waiting{kThreads};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back([t, &doc, &seen, &waiting] {
                    // All start together, so that first reads of the same span meet.
                    waiting.fetch_sub(1);
                    while (waiting.load() > 0)
                        std::this_thread::yield();
                    seen[t] = Transcript(doc, t % 2 == 1);
                });
            }
            for (std::thread& thread : threads)
                thread.join();
            for (int t = 0; t < kThreads; ++t)
                EXPECT_EQ(FirstDifference(seen[t], expected), "")
                    << "thread " << t << " round " << round;
            // The document itself is as one reader alone leaves it.
            EXPECT_EQ(FirstDifference(Transcript(doc, false), expected), "") << "round " << round;
        }
    }
    // The text as decoded, so that the reference above is itself right.
    XMLDocument doc;
    ASSERT_EQ(doc.Parse(source.c_str()), XML_SUCCESS);
    const XMLElement* item = doc.RootElement()->FirstChildElement("item");
    EXPECT_STREQ(item->GetText(), "  t & <0> A\xF0\x9F\x98\x80\nline\nend  ");
    EXPECT_STREQ(item->Attribute("note"), "a & bA\n0");
}

TEST(Threads, ErrorOfOneDocumentReadFromEightThreads) {
    XMLDocument doc;
    ASSERT_NE(doc.Parse("<a>\r\n<b></a>"), XML_SUCCESS);
    const std::string expected = doc.ErrorStr();
    std::vector<std::string> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &doc, &seen] {
            const XMLDocument& shared = doc;
            seen[t] = std::string(shared.ErrorStr()) + shared.ErrorName() +
                      std::to_string(shared.ErrorLine());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(seen[t], expected + doc.ErrorName() + std::to_string(doc.ErrorLine()));
}
