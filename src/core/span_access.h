// Library-only access to the span setters that are sound on scan-slacked buffers alone.
#ifndef QUILLON_CORE_SPAN_ACCESS_H
#define QUILLON_CORE_SPAN_ACCESS_H

#include "quillon.h"

namespace quillon::detail {

// For the library's own helpers that decode a scratch copy as a parsed span would be decoded;
// the node classes reach the setters as the span's friends.
struct SpanAccess {
    // Makes span the raw text at start, pending decoding with decodeFlags. The buffer must end
    // in zeroed scan slack after the text's NUL (kScanSlack bytes), as the parse buffer does.
    static void SetPending(StrPair& span, char* start, unsigned decodeFlags) {
        span.SetPending(start, decodeFlags);
    }
    // Makes span the text at start as it stands, borrowed: nothing in it needs decoding.
    static void SetBorrowed(StrPair& span, const char* start) { span.SetBorrowed(start); }
};

}  // namespace quillon::detail

#endif  // QUILLON_CORE_SPAN_ACCESS_H
