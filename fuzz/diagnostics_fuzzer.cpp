// Fuzz target: the tool's report of a parse error, for any bytes that fail to parse.
//
// Input: the document text. The report must start with the library's position, and hold no
// control character but line feeds and tabs, whatever bytes the excerpt quotes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../tools/diagnostics.h"
#include "fuzz_support.h"
#include "quillon.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    XMLDocument doc;
    if (doc.Parse(text.data(), text.size()) == XML_SUCCESS) return 0;

    std::string report;
    cli::DescribeFailure("f", cli::FailureOf(doc), text, true, &report);
    char head[64];
    std::snprintf(head, sizeof head, "f:%d:%d: %s", doc.ErrorLine(), doc.ErrorColumn(),
                  doc.ErrorName());
    fuzz::Check(report.compare(0, std::string(head).size(), head) == 0,
                "the report does not start with the error's position", report);
    fuzz::Check(!report.empty() && report.back() == '\n', "the report does not end a line", report);
    for (const char ch : report) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        fuzz::Check(byte >= 0x20 ? byte != 0x7F : (byte == '\n' || byte == '\t'),
                    "a control character in the report", report);
    }
    return 0;
}
