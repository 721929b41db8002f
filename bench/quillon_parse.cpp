// quillon's rows: parse, parse and read everything, scaling by size, adversarial shapes.
#include <quillon.h>

#include <string>
#include <vector>

#include "quillon_walk.h"
#include "suite.h"

namespace bench {
namespace {

using quillon::XMLDocument;
using quillon::XMLError;

// Parses into a fresh document each time: construction, parse and destruction together are
// what a caller pays per document, and no pool blocks carry over from the previous round.
void Parse(benchmark::State& state, const std::string& text, XMLError expected, bool strict = false,
           bool attributeDefaults = false) {
    for (auto _ : state) {
        XMLDocument doc;
        doc.SetStrict(strict);
        doc.SetAttributeDefaults(attributeDefaults);
        const XMLError error = doc.Parse(text.data(), text.size());
        if (error != expected) {
            state.SkipWithError(doc.ErrorStr());
            break;
        }
        benchmark::DoNotOptimize(doc.FirstChildNode());
    }
    CountInputBytes(state, text.size());
}

void ParseAndRead(benchmark::State& state, const std::string& text) {
    ReadTally tally;
    for (auto _ : state) {
        XMLDocument doc;
        if (doc.Parse(text.data(), text.size()) != quillon::XML_SUCCESS) {
            state.SkipWithError(doc.ErrorStr());
            break;
        }
        tally = ReadEverything(doc);
    }
    CountInputBytes(state, text.size());
    ReportTally(state, tally);
}

// Builds count elements detached from the tree first, then inserts them all, so that taking
// each node out of the document's detached list is measured at its largest.
void CreateDetachedThenInsert(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<quillon::XMLElement*> nodes(static_cast<size_t>(count));
    for (auto _ : state) {
        XMLDocument doc;
        quillon::XMLElement* root = doc.NewElement("root");
        doc.InsertEndChild(root);
        for (int i = 0; i < count; ++i)
            nodes[static_cast<size_t>(i)] = doc.NewElement("item");
        for (quillon::XMLElement* node : nodes)
            root->InsertEndChild(node);
        benchmark::DoNotOptimize(root->LastChildNode());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// A shape row: the input is built once, outside the timing, and the row reports items too.
template <class Build>
void AddShapeRow(const std::string& name, Build build, bool read, int64_t full,
                 XMLError expected = quillon::XML_SUCCESS) {
    benchmark::RegisterBenchmark(
        name.c_str(),
        [build, read, expected](benchmark::State& state) {
            const std::string text = build(state.range(0));
            if (read) {
                ParseAndRead(state, text);
            } else {
                Parse(state, text, expected);
            }
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
        })
        ->Arg(full / 10)
        ->Arg(full)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

void RegisterQuillonParse(const std::vector<const Input*>& corpus) {
    for (const Input* input : corpus) {
        AddRow("parse", "quillon", input, [](benchmark::State& state, const Input& in) {
            Parse(state, in.text, quillon::XML_SUCCESS);
        });
        AddRow("read", "quillon", input,
               [](benchmark::State& state, const Input& in) { ParseAndRead(state, in.text); });
        // The same parse with every well-formedness rule checked as it reads the document.
        AddRow("parse", "quillon-strict", input, [](benchmark::State& state, const Input& in) {
            Parse(state, in.text, quillon::XML_SUCCESS, true);
        });
    }

    // Throughput at three sizes of one shape: cost per byte must not grow with the input.
    for (size_t bytes : {size_t{1} << 10, size_t{1} << 20, size_t{100} << 20}) {
        const std::string size = bytes < (1 << 20) ? std::to_string(bytes >> 10) + "KB"
                                                   : std::to_string(bytes >> 20) + "MB";
        benchmark::RegisterBenchmark(("scale/parse/quillon/records-" + size).c_str(),
                                     [bytes](benchmark::State& state) {
                                         Parse(state, RecordsOfSize(bytes), quillon::XML_SUCCESS);
                                     })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            ("scale/read/quillon/records-" + size).c_str(),
            [bytes](benchmark::State& state) { ParseAndRead(state, RecordsOfSize(bytes)); })
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }

    // Adversarial shapes, each at a tenth of its size as well: the time per item of the two
    // rows shows whether a path is linear.
    AddShapeRow(
        "adversarial/parse/quillon/attributes",
        [](int64_t n) { return ManyAttributes(static_cast<int>(n)); }, false, 100000);
    AddShapeRow(
        "adversarial/parse/quillon/siblings",
        [](int64_t n) { return ManySiblings(static_cast<int>(n)); }, false, 100000);
    AddShapeRow(
        "adversarial/read/quillon/text-bytes",
        [](int64_t n) { return LongText(static_cast<size_t>(n)); }, true, int64_t{100} << 20);
    AddShapeRow(
        "adversarial/read/quillon/attribute-value-bytes",
        [](int64_t n) { return LongAttributeValue(static_cast<size_t>(n)); }, true,
        int64_t{10} << 20);
    AddShapeRow(
        "adversarial/parse/quillon/nested-start-tags",
        [](int64_t n) { return NestedStartTags(static_cast<int>(n)); }, false, 200000,
        quillon::XML_ELEMENT_DEPTH_EXCEEDED);
    // Entity expansion that would grow exponentially (nested references, ten at each level) or
    // quadratically (one large entity referenced many times) stops at its size limit; the time
    // per item shows that the cost does not follow the would-be size.
    benchmark::RegisterBenchmark(
        "adversarial/parse/quillon/entity-laughs",
        [](benchmark::State& state) { Parse(state, EntityLaughs(), quillon::XML_ERROR_ENTITY); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    AddShapeRow(
        "adversarial/parse/quillon/entity-quadratic",
        [](int64_t n) { return EntityQuadratic(static_cast<int>(n)); }, false, 100000,
        quillon::XML_ERROR_ENTITY);
    // A strict parse checks an attribute default's entities once each, however often they
    // refer to each other; and an entity's markup costs the same for each of many references,
    // with attribute defaults applied to the elements it gives.
    benchmark::RegisterBenchmark("adversarial/parse/quillon-strict/entity-laughs-in-default",
                                 [](benchmark::State& state) {
                                     Parse(state, EntityLaughsInDefault(), quillon::XML_SUCCESS,
                                           true);
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(
        "adversarial/parse/quillon-defaults/entity-markup-references",
        [](benchmark::State& state) {
            const std::string text = EntityMarkupReferences(static_cast<int>(state.range(0)));
            Parse(state, text, quillon::XML_SUCCESS, false, true);
            state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
        })
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("adversarial/insert/quillon/detached-nodes",
                                 CreateDetachedThenInsert)
        ->Arg(10000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

const bool registered = AddSuite(RegisterQuillonParse);

}  // namespace
}  // namespace bench
