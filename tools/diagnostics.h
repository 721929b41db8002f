// Reports of parse errors in the form compilers use: position, source excerpt and caret, and
// what a second look at the input tells about the fault.
#ifndef QUILLON_TOOLS_DIAGNOSTICS_H
#define QUILLON_TOOLS_DIAGNOSTICS_H

#include <cstddef>
#include <string>
#include <string_view>

#include "quillon.h"

namespace quillon::cli {

// A parse error as the document recorded it.
struct ParseFailure {
    XMLError code = XML_SUCCESS;
    int line = 0;
    int column = 0;
    size_t offset = 0;
    std::string detail;  // the message's detail, "" when it has none
    // Whether a CR alone ends a line too, as a strict parse counts lines (CR LF is one end);
    // otherwise only LF does.
    bool crEndsLine = false;
};

// The recorded error of document.
ParseFailure FailureOf(const XMLDocument& document);

// Appends to out the report of failure in the input called name:
//   NAME:LINE:COLUMN: XML_ERROR_...: detail
//   the source line
//   a caret under the column
// and, where the fault has a second place (the end tag that does not match, the end of the
// input), a "NAME:LINE:COLUMN: note: ..." with its own excerpt. text is the input as it was
// read; without it (haveText false) the report is the first line alone.
void DescribeFailure(const char* name, const ParseFailure& failure, std::string_view text,
                     bool haveText, std::string* out);

}  // namespace quillon::cli

#endif  // QUILLON_TOOLS_DIAGNOSTICS_H
