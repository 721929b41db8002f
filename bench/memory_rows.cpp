// The memory rows: the peak of heap bytes while each library parses a document, per input byte.
//
// Only the memory binary links this file, together with the counting operator new; the C
// libraries' allocators are pointed at the same counter. Time is not what these rows report.
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <quillon.h>
#include <pugixml.hpp>
#include <rapidxml/rapidxml.hpp>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "heap_count.h"
#include "suite.h"

namespace bench {
namespace {

// Runs parse once per round; a parse must return true, or the row is skipped. Each parse
// frees its document before returning, which leaves the peak as it was at its highest.
template <class ParseFn>
void Measure(benchmark::State& state, const Input& in, ParseFn parse) {
    size_t peak = 0;
    for (auto _ : state) {
        heap::StartPeak();
        if (!parse(in.text)) {
            state.SkipWithError("the library cannot parse the input");
            return;
        }
        peak = heap::PeakSinceStart();
    }
    state.counters["peak_bytes"] = static_cast<double>(peak);
    state.counters["heap_per_byte"] =
        static_cast<double>(peak) / static_cast<double>(in.text.size());
}

void Register(const std::vector<const Input*>& corpus) {
    pugi::set_memory_management_functions(heap::Malloc, heap::Free);
    xmlMemSetup(heap::Free, heap::Malloc, heap::Realloc, heap::Strdup);
    xmlInitParser();

    for (const Input* input : corpus) {
        const auto add = [input](const char* library, bool (*parse)(const std::string&)) {
            AddRow("memory", library, input, [parse](benchmark::State& state, const Input& in) {
                Measure(state, in, parse);
            })->Iterations(1);
        };
        add("memchr-floor", [](const std::string& text) {
            std::unique_ptr<char[]> copy(new char[text.size() + 1]);
            std::memcpy(copy.get(), text.data(), text.size());
            // Without a use of the copy the compiler may drop the allocation altogether.
            benchmark::DoNotOptimize(copy.get());
            benchmark::ClobberMemory();
            return true;
        });
        add("quillon", [](const std::string& text) {
            quillon::XMLDocument doc;
            return doc.Parse(text.data(), text.size()) == quillon::XML_SUCCESS;
        });
        add("pugixml", [](const std::string& text) {
            pugi::xml_document doc;
            return static_cast<bool>(doc.load_buffer(text.data(), text.size()));
        });
        add("rapidxml", [](const std::string& text) {
            std::vector<char> copy(text.begin(), text.end());
            copy.push_back(0);
            auto doc = std::make_unique<rapidxml::xml_document<>>();
            try {
                doc->parse<0>(copy.data());
            } catch (const rapidxml::parse_error&) {
                return false;
            }
            return true;
        });
        add("libxml2", [](const std::string& text) {
            xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "input.xml",
                                        nullptr, XML_PARSE_NONET);
            xmlFreeDoc(doc);
            return doc != nullptr;
        });
        add("expat", [](const std::string& text) {
            const XML_Memory_Handling_Suite hooks = {heap::Malloc, heap::Realloc, heap::Free};
            XML_Parser parser = XML_ParserCreate_MM(nullptr, &hooks, nullptr);
            const bool ok =
                XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
            XML_ParserFree(parser);
            return ok;
        });
    }
}

const bool registered = AddSuite(Register);

}  // namespace
}  // namespace bench
