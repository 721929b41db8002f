// Shared pieces of the benchmark binaries: the inputs, row registration and row helpers.
#ifndef QUILLON_BENCH_SUITE_H
#define QUILLON_BENCH_SUITE_H

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// One corpus document, read whole into memory before any row runs.
struct Input {
    std::string name;  // the file's base name, used in row names
    std::string text;
};

// A family of rows; each file registers its own through AddSuite and main calls them all
// once the corpus is loaded, so a binary holds exactly the rows of the files linked into it.
using Suite = void (*)(const std::vector<const Input*>& corpus);
bool AddSuite(Suite suite);
void RegisterSuites(const std::vector<const Input*>& corpus);

// Registers fn(state, input) as the row "mode/library/input".
template <class Fn>
benchmark::internal::Benchmark* AddRow(const std::string& mode, const std::string& library,
                                       const Input* input, Fn fn) {
    const std::string name = mode + "/" + library + "/" + input->name;
    return benchmark::RegisterBenchmark(name.c_str(),
                                        [fn, input](benchmark::State& state) { fn(state, *input); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Throughput in input bytes, whatever the mode, so every row of one file is comparable.
inline void CountInputBytes(benchmark::State& state, size_t inputBytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(inputBytes));
}

// Reads the first byte of a string the library handed out, so that a lazily decoded value
// is really produced; the sum keeps the reads from being optimised away.
inline size_t Touch(const char* text) {
    return text ? static_cast<unsigned char>(text[0]) + 1 : 0;
}
inline size_t Touch(const unsigned char* text) {
    return Touch(reinterpret_cast<const char*>(text));
}

// What a read-everything walk saw, reported as row counters so that a library which quietly
// dropped part of a document stands out in the table.
struct ReadTally {
    size_t elements = 0;
    size_t attributes = 0;
    size_t texts = 0;
    size_t checksum = 0;
};
void ReportTally(benchmark::State& state, const ReadTally& tally);

// Where a save row of library writes input's document: a file of its own in the system's
// temporary directory, named after this process, so that runs side by side do not share it.
// Every round truncates and rewrites it; RemoveSavedFiles deletes them all at exit.
std::string SavePath(const std::string& library, const Input& input);
void RemoveSavedFiles();

// Inputs built in memory on first use, for the scaling and adversarial rows.
const std::string& RecordsOfSize(size_t bytes);
std::string ManyAttributes(int count);
std::string ManySiblings(int count);
std::string LongText(size_t bytes);
std::string LongAttributeValue(size_t bytes);
std::string NestedStartTags(int count);
// The classic exponential entity document: ten references at each of nine levels.
std::string EntityLaughs();
// One 64 KiB entity referenced count times in one element's text.
std::string EntityQuadratic(int count);
// The laughs referenced from an attribute default that no element takes.
std::string EntityLaughsInDefault();
// count references to an entity whose text is an element with a declared default.
std::string EntityMarkupReferences(int count);

}  // namespace bench

#endif  // QUILLON_BENCH_SUITE_H
