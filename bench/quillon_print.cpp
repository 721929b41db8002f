// quillon's print rows: a parsed document printed to memory, compact and indented. They run in
// the same binary as pugixml's print rows, interleaved with them.
#include <quillon.h>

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

void RegisterQuillonPrint(const std::vector<const Input*>& corpus) {
    for (const Input* input : corpus) {
        AddRow("print-compact", "quillon", input,
               [](benchmark::State& state, const Input& in) { Print(state, in, true); });
        AddRow("print-indented", "quillon", input,
               [](benchmark::State& state, const Input& in) { Print(state, in, false); });
    }
}

const bool registered = AddSuite(RegisterQuillonPrint);

}  // namespace
}  // namespace bench
