// Entry point of every benchmark binary: loads the corpus, registers the linked suites, runs.
//
// usage: BINARY [--corpus=FILE]... [Google Benchmark flags]
// Without --corpus the built-in list is used: the generated documents and the system files
// that bench/run installs. A file that cannot be read is reported and left out.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "suite.h"

namespace bench {
namespace {

std::vector<Suite>& Suites() {
    static std::vector<Suite> suites;
    return suites;
}

std::vector<std::string>& SavedFiles() {
    static std::vector<std::string> files;
    return files;
}

std::vector<std::string> DefaultCorpus() {
    std::vector<std::string> paths;
    std::stringstream list(QUILLON_BENCH_CORPUS);
    std::string path;
    while (std::getline(list, path, ';')) {
        if (!path.empty()) paths.push_back(path);
    }
    return paths;
}

bool ReadFile(const std::string& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream content;
    content << file.rdbuf();
    *text = content.str();
    return static_cast<bool>(file) || file.eof();
}

}  // namespace

bool AddSuite(Suite suite) {
    Suites().push_back(suite);
    return true;
}

void RegisterSuites(const std::vector<const Input*>& corpus) {
    for (Suite suite : Suites())
        suite(corpus);
}

std::string SavePath(const std::string& library, const Input& input) {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    path += "/quillon-bench-" + std::to_string(getpid()) + "-" + library + "-" + input.name;
    SavedFiles().push_back(path);
    return path;
}

void RemoveSavedFiles() {
    for (const std::string& path : SavedFiles())
        std::remove(path.c_str());
}

void ReportTally(benchmark::State& state, const ReadTally& tally) {
    state.counters["elements"] = static_cast<double>(tally.elements);
    state.counters["attributes"] = static_cast<double>(tally.attributes);
    state.counters["texts"] = static_cast<double>(tally.texts);
    benchmark::DoNotOptimize(tally.checksum);
}

}  // namespace bench

int main(int argc, char** argv) {
    // glibc adjusts its mmap and trim thresholds as blocks come and go, so whether a round's
    // memory is fresh pages (each one a page fault) or reused heap depends on what ran before;
    // the same row then varies threefold between runs. Fixed thresholds keep freed memory for
    // reuse, as in a long-running process that parses one document after another. Blocks above
    // the largest threshold glibc accepts (32 MiB) are still mapped afresh every round.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);

    std::vector<std::string> paths;
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (i > 0 && std::strncmp(argv[i], "--corpus=", 9) == 0) {
            paths.emplace_back(argv[i] + 9);
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (paths.empty()) paths = bench::DefaultCorpus();

    // A deque keeps every input at one address for the lifetime of the rows that point to it.
    static std::deque<bench::Input> inputs;
    std::vector<const bench::Input*> corpus;
    for (const std::string& path : paths) {
        bench::Input input;
        input.name = path.substr(path.find_last_of('/') + 1);
        if (!bench::ReadFile(path, &input.text) || input.text.empty()) {
            std::fprintf(stderr, "skipping corpus file %s: cannot read it\n", path.c_str());
            continue;
        }
        inputs.push_back(std::move(input));
        corpus.push_back(&inputs.back());
    }
    bench::RegisterSuites(corpus);

    int count = static_cast<int>(rest.size());
    rest.push_back(nullptr);
    benchmark::Initialize(&count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::RemoveSavedFiles();
    return 0;
}
