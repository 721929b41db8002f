// quillon's print and save rows: a parsed document printed to memory, compact and indented, and
// saved indented to a file by path and through a FILE* the row opens. They run in the same
// binary as pugixml's print and save rows, interleaved with them.
#include <quillon.h>

#include <cstdio>
#include <string>
#include <vector>

#include "quillon_walk.h"
#include "suite.h"

namespace bench {
namespace {

void Print(benchmark::State& state, const Input& in, bool compact) {
    quillon::XMLDocument doc;
    if (doc.Parse(in.text.data(), in.text.size()) != quillon::XML_SUCCESS) {
        state.SkipWithError(doc.ErrorStr());
        return;
    }
    // Decode every span before timing, so each round measures printing alone.
    benchmark::DoNotOptimize(ReadEverything(doc).checksum);
    int printed = 0;
    for (auto _ : state) {
        quillon::XMLPrinter printer(nullptr, compact);
        doc.Print(&printer);
        printed = printer.OutputSize() - 1;
        benchmark::DoNotOptimize(printer.OutputText());
    }
    CountInputBytes(state, in.text.size());
    state.counters["printed_bytes"] = printed;
}

// Saves the parsed document, indented, to path each round: through SaveFile(path) or, with
// stream set, through SaveFile(FILE*) on a file the round opens and closes.
void Save(benchmark::State& state, const Input& in, const std::string& path, bool stream) {
    quillon::XMLDocument doc;
    if (doc.Parse(in.text.data(), in.text.size()) != quillon::XML_SUCCESS) {
        state.SkipWithError(doc.ErrorStr());
        return;
    }
    benchmark::DoNotOptimize(ReadEverything(doc).checksum);
    for (auto _ : state) {
        quillon::XMLError saved;
        if (stream) {
            std::FILE* file = std::fopen(path.c_str(), "w");
            if (!file) {
                state.SkipWithError("cannot open the file to save into");
                return;
            }
            saved = doc.SaveFile(file);
            if (std::fclose(file) != 0) saved = quillon::XML_ERROR_FILE_WRITE_ERROR;
        } else {
            saved = doc.SaveFile(path.c_str());
        }
        if (saved != quillon::XML_SUCCESS) {
            state.SkipWithError("the save failed");
            return;
        }
    }
    CountInputBytes(state, in.text.size());
}

void RegisterQuillonPrint(const std::vector<const Input*>& corpus) {
    for (const Input* input : corpus) {
        AddRow("print-compact", "quillon", input,
               [](benchmark::State& state, const Input& in) { Print(state, in, true); });
        AddRow("print-indented", "quillon", input,
               [](benchmark::State& state, const Input& in) { Print(state, in, false); });
        for (bool stream : {false, true}) {
            const std::string path = SavePath(stream ? "quillon-stream" : "quillon", *input);
            AddRow(stream ? "save-file-stream" : "save-file", "quillon", input,
                   [path, stream](benchmark::State& state, const Input& in) {
                       Save(state, in, path, stream);
                   });
        }
    }
}

const bool registered = AddSuite(RegisterQuillonPrint);

}  // namespace
}  // namespace bench
