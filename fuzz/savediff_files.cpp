// Runs files through every output of quillon (print compact and indented, saves by path and
// through a FILE* in the document's encoding and in others) in every reading mode, and lists
// each output that libxml2 reads as another document than the file.
//
//   savediff_files [FILE...]     with no FILE, the paths come from standard input, one a line
//
// Each difference is one line: file, settings, output, and the first dump line that differs.
// The counts go to standard error at the end. Exits 1 when a difference was found.
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "savediff.h"
#if SAVEDIFF_EXPAT
#include "savediff_expat.h"
#endif

using namespace quillon;

namespace {

// Totals for the whole run, shared by each call of CheckBytes, including the calls it makes on its
// own re-encoded saves. main prints them once at the end, and only differences decides the exit
// code.
struct Counts {
    // Non-empty documents checked. A re-encoded save that is checked again counts as a document
    // too, so this can exceed the number of paths given.
    long files = 0;
    long refusedByLibxml = 0;
    // Counted per setting: a document refused under both entity settings and all three modes adds
    // 6.
    long refusedByQuillon = 0;
    long outputs = 0;
    long unencodable = 0;
    long differences = 0;
    // Stays 0 in a build without SAVEDIFF_EXPAT.
    long expatOutputs = 0;
};

Counts counts;
// Set once in main before the first check. Each save by path overwrites the same file, so its
// bytes must be read back before the next save.
std::string tempPath;

struct Output {
    std::string name;
    std::string bytes;
    const char* encoding;  // forced on libxml2, or null
    bool compact;
};

const char* ModeName(Whitespace mode) {
    return mode == WHITESPACE_COLLAPSE   ? "collapse"
           : mode == WHITESPACE_PRESERVE ? "preserve"
                                         : "keep";
}

// A path that cannot be opened gives an empty string, not an error, and CheckBytes then passes
// over it without counting it. Binary mode keeps line ends and encoded bytes as they are on disk.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One output can be reported twice, once for libxml2 and once for expat, and adds 2 to the count
// then.
void Report(const std::string& file, const std::string& settings, const std::string& output,
            const std::string& what) {
    ++counts.differences;
    std::printf("%s\t%s\t%s\n  %s\n", file.c_str(), settings.c_str(), output.c_str(), what.c_str());
}

// Checks one document; with twins, each of its saves in another encoding that reads as the
// same document is checked again as a document of its own, which tries the reading and saving
// of documents that come in that encoding.
void CheckBytes(const std::string& file, const std::string& bytes, bool twins) {
    if (bytes.empty()) return;
    ++counts.files;
    std::vector<std::pair<std::string, std::string>> others;  // (name, bytes)
    std::string reading;
    // A document that libxml2 refuses has no reading to compare with, so it is dropped before the
    // six combinations of settings are tried.
    if (!savediff::Read(bytes, false, nullptr, savediff::Normal(), &reading)) {
        ++counts.refusedByLibxml;
        return;
    }
    for (bool entities : {true, false}) {
        for (Whitespace mode : {WHITESPACE_KEEP, WHITESPACE_COLLAPSE, WHITESPACE_PRESERVE}) {
            const std::string settings =
                std::string(entities ? "entities" : "no-entities") + "," + ModeName(mode);
            // Both settings are constructor arguments, so each combination parses the bytes again
            // into a fresh document.
            XMLDocument doc(entities, mode);
            if (doc.Parse(bytes.data(), bytes.size()) != XML_SUCCESS) {
                ++counts.refusedByQuillon;
                // The message is printed under one setting, so a document refused under all six
                // gives one line and not six.
                if (entities && mode == WHITESPACE_KEEP)
                    std::printf("%s\tquillon refuses: %s\n", file.c_str(), doc.ErrorStr());
                continue;
            }
            const bool topText = savediff::HasTopLevelText(doc);
            std::vector<Output> outputs;
            for (bool compact : {true, false}) {
                // Indenting adds white space around text at the top level, so such a document is
                // compared in compact form alone.
                if (!compact && topText) continue;
                const char* layout = compact ? "compact" : "indented";
                outputs.push_back({std::string("print-") + layout, savediff::Printed(doc, compact),
                                   "UTF-8", compact});
                // The document's own encoding, by path and through a FILE*.
                if (doc.SaveFile(tempPath.c_str(), compact) != XML_SUCCESS) {
                    Report(file, settings, std::string("save-path-") + layout, doc.ErrorStr());
                    // Leaves before the file is read back, so that the bytes of an earlier save
                    // are not taken for this one. The print pushed above is still compared.
                    continue;
                }
                const std::string byPath = ReadFile(tempPath);
                std::string byStream;
                XMLError code = XML_SUCCESS;
                // Both ways of saving must give the same bytes. A stream save that fails is
                // reported here as well, and the save by path is compared with the file in either
                // case.
                if (!savediff::SavedToStream(doc, compact, &byStream, &code) ||
                    byStream != byPath) {
                    Report(file, settings, std::string("save-stream-") + layout,
                           "differs from the save by path");
                }
                // No encoding is forced, so libxml2 has to find it from the saved bytes
                // themselves, which tests the declaration and the byte-order mark.
                outputs.push_back({std::string("save-path-") + layout + "-" + doc.Encoding(),
                                   byPath, nullptr, compact});
            }
            if (mode != WHITESPACE_COLLAPSE) {
                // The loop below changes the encoding and the mark on the same document, so both
                // are put back after it. The name is copied into a string, so the restore does not
                // rest on a pointer taken before SetEncoding.
                const std::string own = doc.Encoding();
                const bool bom = doc.ByteOrderMark();
                for (const char* name : savediff::SaveEncodings()) {
                    for (bool withBom : {false, true}) {
                        // rfind with position 0 is a prefix test: names that start with UTF are
                        // tried without and with a mark, the others once.
                        if (withBom && std::string(name).rfind("UTF", 0) != 0) continue;
                        if (doc.SetEncoding(name) != XML_SUCCESS) continue;
                        doc.SetByteOrderMark(withBom);
                        for (bool compact : {true, false}) {
                            if (!compact && topText) continue;
                            std::string saved;
                            XMLError code = XML_SUCCESS;
                            if (!savediff::SavedToStream(doc, compact, &saved, &code)) {
                                // A save refused because of the encoding is an expected outcome
                                // and is counted apart. Another error code is a difference.
                                if (code == XML_ERROR_ENCODING)
                                    ++counts.unencodable;
                                else
                                    Report(file, settings, name, doc.ErrorStr());
                                continue;
                            }
                            const char* forced = nullptr;
                            // These saves are converted to UTF-8 in place, and UTF-8 is then
                            // forced on the reader, because the declaration in the text still
                            // names the old encoding. A failed conversion is itself reported.
                            if (std::string(name).rfind("UTF-32", 0) == 0) {
                                if (!savediff::ToUtf8(name, &saved)) {
                                    Report(file, settings, name, "not valid in the encoding");
                                    continue;
                                }
                                forced = "UTF-8";
                            }
                            // Taken under one of the six settings and in compact form, so each
                            // pair of encoding and mark is queued at most once. Saves converted
                            // above are left out, since their bytes no longer match their
                            // declaration.
                            if (twins && forced == nullptr && entities && mode == WHITESPACE_KEEP &&
                                compact && std::string(name) != "UTF-8")
                                others.emplace_back(std::string(name) + (withBom ? "-bom" : ""),
                                                    saved);
                            outputs.push_back({std::string("save-") + name +
                                                   (withBom ? "-bom" : "") +
                                                   (compact ? "-compact" : "-indented"),
                                               saved, forced, compact});
                        }
                    }
                }
                doc.SetEncoding(own.c_str());
                doc.SetByteOrderMark(bom);
            }
            for (const Output& output : outputs) {
                ++counts.outputs;
                // The file's own bytes are read under the same settings as the output. An empty
                // string means that both give the same document.
                const std::string difference = savediff::Difference(
                    bytes, entities, mode, output.compact, output.bytes, output.encoding);
                if (!difference.empty()) Report(file, settings, output.name, difference);
#if SAVEDIFF_EXPAT
                // expat as a second opinion, where it knows the encodings of both texts.
                if (!savediff::DeclaredEncoding(bytes).empty()) continue;
                if (!output.encoding && !savediff::DeclaredEncoding(output.bytes).empty()) continue;
                const savediff::Normal normal = savediff::NormalFor(mode, output.compact, bytes);
                std::string before;
                std::string after;
                // When expat refuses the file itself it has no opinion on the output, so the
                // output is passed over and not counted as read by expat.
                if (!savediff::ExpatDumper(normal).Run(bytes, nullptr, &before)) continue;
                ++counts.expatOutputs;
                if (!savediff::ExpatDumper(normal).Run(output.bytes, output.encoding, &after)) {
                    Report(file, settings, output.name, "expat refuses the output");
                    continue;
                }
                const std::string expatDifference = savediff::FirstDifference(before, after);
                if (!expatDifference.empty())
                    Report(file, settings, output.name, "expat: " + expatDifference);
#endif
            }
        }
    }
    // Runs after the settings loop, with twins false, so a re-encoded save is not re-encoded again
    // and the recursion stops at one level.
    for (const auto& other : others)
        CheckBytes(file + "@" + other.first, other.second, false);
}

void CheckFile(const std::string& file) {
    CheckBytes(file, ReadFile(file), true);
}

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps runs that go on at the same time from overwriting each other's saves.
    tempPath = "/tmp/savediff-" + std::to_string(getpid()) + ".xml";
    if (argc > 1) {
        for (int i = 1; i < argc; ++i)
            CheckFile(argv[i]);
    } else {
        std::string line;
        while (std::getline(std::cin, line))
            if (!line.empty()) CheckFile(line);
    }
    // When no save by path was made there is no file to remove, and the failure is ignored.
    std::remove(tempPath.c_str());
    std::fprintf(stderr,
                 "files %ld, refused by libxml2 %ld, quillon refusals (per setting) %ld, "
                 "outputs %ld (%ld also read by expat), saves refused for the encoding %ld, "
                 "differences %ld\n",
                 counts.files, counts.refusedByLibxml, counts.refusedByQuillon, counts.outputs,
                 counts.expatOutputs, counts.unencodable, counts.differences);
    // Refusals by either parser do not make the run fail.
    return counts.differences ? 1 : 0;
}
