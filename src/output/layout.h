// The printer's line layout, written once over a sink: the push operations write through the
// output hooks (or straight to the stream or memory), the one-pass tree writer into reserved
// room.
//
// Layout in brief: every new node starts on its own line, indented four spaces per level, unless
// the printer is compact, text has been written into an element that is still open, or the
// content keeps its white space; the first node of the output gets its indentation but no
// newline before it; a top-level element of an indented document ends its line.
//
// A sink has Reserve(n) (room for n more bytes, where the sink needs it), Byte(ch), ByteIf(ch,
// condition), Literal(text, length) and Indent(levels). The push path turns Byte into Putc and
// Literal into Write, which is how a subclass has always seen the pieces.
#ifndef QUILLON_OUTPUT_LAYOUT_H
#define QUILLON_OUTPUT_LAYOUT_H

#include <cstddef>

#include "quillon.h"
#include "whitespace.h"

namespace quillon {
namespace detail {

// Bytes of indentation for a level.
inline size_t IndentBytes(int level) {
    return level > 0 ? 4 * static_cast<size_t>(level) : 0;
}

// The pending '>' of a start tag, if any.
template <class Sink>
inline void SealStartTag(LayoutState& state, Sink& out) {
    out.ByteIf('>', state.startTagOpen);
    state.startTagOpen = false;
}

// What precedes a new node in content whose white-space bits are space: the pending '>', then
// newline and indentation unless compact. Text written into an open element suppresses the
// layout, also before the first indented node (compact elements may have come first), since
// indentation there would become part of the text when the output is read back.
template <class Sink>
inline void BeforeNode(LayoutState& state, bool compact, unsigned char space, Sink& out) {
    out.Reserve(2 + (compact ? 0 : IndentBytes(state.level)));
    SealStartTag(state, out);
    if (compact) return;
    if (state.textLevel < 0 && !(space & kNoLayout)) {
        if (!state.firstNode) out.Byte('\n');
        out.Indent(state.level);
    }
    state.firstNode = false;
}

// After a start tag's '<' and name: attributes may follow, and the content is one level deeper.
inline void StartTagWritten(LayoutState& state) {
    state.startTagOpen = true;
    ++state.level;
}

// The end of the innermost element, whose content has the white-space bits space: '/>' for an
// element without content, else the end tag, whose name of nameLength bytes writeName writes.
template <class Sink, class WriteName>
inline void EndOfElement(LayoutState& state, bool compact, unsigned char space, size_t nameLength,
                         Sink& out, WriteName writeName) {
    --state.level;
    out.Reserve(1 + (compact ? 0 : IndentBytes(state.level)) + 2 + nameLength + 1 + 1);
    if (state.startTagOpen) {
        out.Literal("/>", 2);
    } else {
        if (state.textLevel < 0 && !compact && !(space & kNoLayout)) {
            out.Byte('\n');
            out.Indent(state.level);
        }
        out.Literal("</", 2);
        writeName();
        out.Literal(">", 1);
    }
    if (state.textLevel == state.level) state.textLevel = -1;
    if (state.level == 0 && !compact) out.Byte('\n');
    state.startTagOpen = false;
}

// Before text: no newline or indentation, and none inside this element until it closes.
template <class Sink>
inline void BeforeText(LayoutState& state, Sink& out) {
    state.textLevel = state.level - 1;
    out.Reserve(1);
    SealStartTag(state, out);
}

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_OUTPUT_LAYOUT_H
