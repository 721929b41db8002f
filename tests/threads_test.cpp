// Threads: documents and printers on different threads at once share nothing. Run under
// ThreadSanitizer (QUILLON_SANITIZE_THREAD=ON) this test shows any hidden shared state.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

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
