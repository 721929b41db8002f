// Parse error reports: the library's position and detail, a source excerpt with a caret, and
// what a rescan of the input adds (the element left open, the end tag that does not match).
#include "diagnostics.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace quillon::cli {

namespace {

// A source line of up to kWholeLineChars characters is shown whole; a longer one (a document
// on one line) is cut to kContextChars characters on each side of the column, so that a report
// stays readable whatever the input.
constexpr size_t kWholeLineChars = 160;
constexpr size_t kContextChars = 70;

inline bool IsContinuation(unsigned char ch) {
    return (ch & 0xC0) == 0x80;
}

inline bool IsByteOrderMark(std::string_view text, size_t i) {
    return text.compare(i, 3, "\xEF\xBB\xBF") == 0;
}

inline bool IsBlank(std::string_view text, size_t i) {
    return i < text.size() && XMLUtil::IsBlank(static_cast<unsigned char>(text[i]));
}

size_t SkipBlanks(std::string_view text, size_t i) {
    while (IsBlank(text, i))
        ++i;
    return i;
}

bool IsNameStartAt(std::string_view text, size_t i) {
    return i < text.size() && XMLUtil::IsNameStart(static_cast<unsigned char>(text[i]));
}

size_t SkipName(std::string_view text, size_t i) {
    while (i < text.size() && XMLUtil::IsNamePart(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

// ---- positions and excerpts ------------------------------------------------------------------

struct Place {
    int line;
    int column;
};

// Whether the byte at i ends a line: LF, and with crEndsLine also a CR that no LF follows.
inline bool EndsLine(std::string_view text, size_t i, bool crEndsLine) {
    return text[i] == '\n' ||
           (crEndsLine && text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
}

// The offset of the first byte of the line that holds offset.
size_t LineStartOf(std::string_view text, size_t offset, bool crEndsLine) {
    size_t i = offset;
    while (i > 0 && !EndsLine(text, i - 1, crEndsLine))
        --i;
    return i;
}

// Line and column of offset, counted as the library counts them: LF starts a line (with
// crEndsLine, a CR alone too), a UTF-8 sequence is one character, a byte-order mark none.
Place PlaceOf(std::string_view text, size_t offset, bool crEndsLine) {
    Place place{1, 1};
    size_t lineStart = 0;
    // The line ends are found with memchr, many bytes a step, so that a fault deep in a large
    // file is placed in a moment.
    const char* const data = text.data();
    for (size_t i = 0; i < offset;) {
        const void* feed = std::memchr(data + i, '\n', offset - i);
        const size_t next =
            feed ? static_cast<size_t>(static_cast<const char*>(feed) - data) : offset;
        for (size_t j = i; crEndsLine && j < next;) {
            const void* cr = std::memchr(data + j, '\r', next - j);
            if (!cr) break;
            j = static_cast<size_t>(static_cast<const char*>(cr) - data) + 1;
            if (EndsLine(text, j - 1, true)) {
                ++place.line;
                lineStart = j;
            }
        }
        if (!feed) break;
        ++place.line;
        lineStart = next + 1;
        i = next + 1;
    }
    for (size_t i = lineStart; i < offset; ++i) {
        if (IsByteOrderMark(text, i)) {
            i += 2;
        } else if (!IsContinuation(static_cast<unsigned char>(text[i]))) {
            ++place.column;
        }
    }
    return place;
}

// The byte offset of the character count characters before (negative) or after offset,
// staying within [low, high).
size_t StepChars(std::string_view text, size_t offset, long count, size_t low, size_t high) {
    for (; count < 0 && offset > low; ++count) {
        do {
            --offset;
        } while (offset > low && IsContinuation(static_cast<unsigned char>(text[offset])));
    }
    for (; count > 0 && offset < high; --count) {
        do {
            ++offset;
        } while (offset < high && IsContinuation(static_cast<unsigned char>(text[offset])));
    }
    return offset;
}

// Appends the line that holds offset and, below it, a caret under offset. Control characters
// are shown as spaces (tabs stay tabs, so that the caret lines up), a byte-order mark not at
// all.
void AppendExcerpt(std::string_view text, size_t offset, bool crEndsLine, std::string* out) {
    if (offset > text.size()) return;
    const size_t lineStart = LineStartOf(text, offset, crEndsLine);
    size_t lineEnd = offset;
    while (lineEnd < text.size() && !EndsLine(text, lineEnd, crEndsLine))
        ++lineEnd;
    if (lineEnd > offset && text[lineEnd - 1] == '\r') --lineEnd;  // a CR LF line end

    size_t from = lineStart;
    size_t to = lineEnd;
    if (StepChars(text, lineStart, static_cast<long>(kWholeLineChars), lineStart, lineEnd) <
        lineEnd) {
        from = StepChars(text, offset, -static_cast<long>(kContextChars), lineStart, lineEnd);
        to = StepChars(text, offset, static_cast<long>(kContextChars), lineStart, lineEnd);
    }
    std::string source = from > lineStart ? "..." : "";
    std::string caret = from > lineStart ? "   " : "";
    for (size_t i = from; i < to; ++i) {
        if (IsByteOrderMark(text, i)) {
            i += 2;
            continue;
        }
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const bool control = ch < 0x20 || ch == 0x7F;
        source += control ? (ch == '\t' ? '\t' : ' ') : static_cast<char>(ch);
        if (i < offset && !IsContinuation(ch)) caret += ch == '\t' ? '\t' : ' ';
    }
    if (to < lineEnd) source += "...";
    *out += source;
    *out += '\n';
    *out += caret;
    *out += "^\n";
}

// ---- a second look at the input ----------------------------------------------------------

enum class Piece { kEnd, kText, kStartTag, kEmptyTag, kEndTag, kOther, kBroken };

struct Token {
    Piece kind = Piece::kEnd;
    size_t offset = 0;      // where the piece starts
    std::string_view name;  // of a tag
    size_t fault = 0;       // for kBroken: where it goes wrong (text.size(): the input ends)
};

// Reads the input piece by piece as the parser does, leniently: enough to follow the nesting
// of elements and to find where a tag goes wrong.
class MarkupScanner {
  public:
    MarkupScanner(std::string_view input, size_t from) : text(input), pos(from) {}

    Token Next() {
        Token token;
        token.offset = pos;
        if (pos >= text.size()) return token;
        if (text[pos] != '<') {
            token.kind = Piece::kText;
            pos = text.find('<', pos);
            if (pos == std::string_view::npos) pos = text.size();
            return token;
        }
        if (Starts("<?")) return Skip(token, pos + 2, "?>");
        if (Starts("<!--")) return Skip(token, pos + 4, "-->");
        if (Starts("<![CDATA[")) return Skip(token, pos + 9, "]]>");
        if (Starts("<!DOCTYPE")) return Doctype(token);
        if (Starts("<!")) return Skip(token, pos + 2, ">");
        return Tag(token);
    }

  private:
    bool Starts(const char* prefix) const {
        return text.compare(pos, std::strlen(prefix), prefix) == 0;
    }

    Token& Skip(Token& token, size_t from, const char* marker) {
        const size_t end = text.find(marker, from);
        if (end == std::string_view::npos) return Broken(token, text.size());
        token.kind = Piece::kOther;
        pos = end + std::strlen(marker);
        return token;
    }

    Token& Broken(Token& token, size_t fault) {
        token.kind = Piece::kBroken;
        token.fault = fault;
        pos = text.size();
        return token;
    }

    // doctype -> '<!DOCTYPE' (literal | '[' subset ']' | other)* '>'
    Token& Doctype(Token& token) {
        bool inSubset = false;
        for (size_t i = pos + 9; i < text.size(); ++i) {
            const char ch = text[i];
            if (ch == '"' || ch == '\'') {
                i = text.find(ch, i + 1);
                if (i == std::string_view::npos) break;
            } else if (ch == '[') {
                inSubset = true;
            } else if (ch == ']') {
                inSubset = false;
            } else if (inSubset && text.compare(i, 4, "<!--") == 0) {
                i = text.find("-->", i + 4);
                if (i == std::string_view::npos) break;
                i += 2;
            } else if (inSubset && text.compare(i, 2, "<?") == 0) {
                i = text.find("?>", i + 2);
                if (i == std::string_view::npos) break;
                i += 1;
            } else if (ch == '>' && !inSubset) {
                token.kind = Piece::kOther;
                pos = i + 1;
                return token;
            }
        }
        return Broken(token, text.size());
    }

    // tag -> '<' S? '/'? name (S? attribute)* S? ('>' | '/>')
    Token& Tag(Token& token) {
        size_t i = SkipBlanks(text, pos + 1);
        const bool endTag = i < text.size() && text[i] == '/';
        if (endTag) ++i;
        if (!IsNameStartAt(text, i)) return Broken(token, i);
        const size_t nameEnd = SkipName(text, i + 1);
        token.name = text.substr(i, nameEnd - i);
        i = nameEnd;
        for (;;) {
            i = SkipBlanks(text, i);
            if (i >= text.size()) return Broken(token, i);
            if (text[i] == '>') {
                token.kind = endTag ? Piece::kEndTag : Piece::kStartTag;
                pos = i + 1;
                return token;
            }
            if (text.compare(i, 2, "/>") == 0) {
                if (endTag) return Broken(token, i);
                token.kind = Piece::kEmptyTag;
                pos = i + 2;
                return token;
            }
            if (!IsNameStartAt(text, i)) return Broken(token, i);
            i = SkipBlanks(text, SkipName(text, i + 1));
            if (i >= text.size() || text[i] != '=') return Broken(token, i);
            i = SkipBlanks(text, i + 1);
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return Broken(token, i);
            const size_t close = text.find(text[i], i + 1);
            if (close == std::string_view::npos) return Broken(token, text.size());
            i = close + 1;
        }
    }

    std::string_view text;
    size_t pos;
};

struct OpenElement {
    std::string_view name;
    size_t offset;
};

// The elements open at offset, outermost first, as a scan from the start finds them.
std::vector<OpenElement> OpenElementsAt(std::string_view text, size_t offset) {
    std::vector<OpenElement> open;
    MarkupScanner scanner(text, 0);
    for (;;) {
        const Token token = scanner.Next();
        if (token.kind == Piece::kEnd || token.kind == Piece::kBroken || token.offset >= offset)
            break;
        if (token.kind == Piece::kStartTag) {
            open.push_back({token.name, token.offset});
        } else if (token.kind == Piece::kEndTag && !open.empty()) {
            open.pop_back();
        }
    }
    return open;
}

// Follows the content of the element whose start tag is at offset: the end tag that closes it,
// or a token of kind kEnd when the input ends first (or kBroken when markup on the way breaks).
Token ClosingOf(std::string_view text, size_t offset) {
    MarkupScanner scanner(text, offset);
    Token token = scanner.Next();
    if (token.kind != Piece::kStartTag) return token;
    int depth = 0;
    for (;;) {
        token = scanner.Next();
        if (token.kind == Piece::kEnd || token.kind == Piece::kBroken) return token;
        if (token.kind == Piece::kStartTag) ++depth;
        if (token.kind == Piece::kEndTag && depth-- == 0) return token;
    }
}

// Where the input ends, after its last markup: trailing white space is passed over, so that
// the excerpt shows the last line that holds something.
size_t EndOfInput(std::string_view text) {
    size_t end = text.size();
    while (end > 0 && IsBlank(text, end - 1))
        --end;
    return end;
}

std::string Tag(std::string_view name, bool endTag = false) {
    return std::string(endTag ? "</" : "<") + std::string(name) + ">";
}

// How a byte that should not be there is named in a message.
std::string Quoted(std::string_view text, size_t at) {
    if (at >= text.size()) return "the end of the input";
    const unsigned char ch = static_cast<unsigned char>(text[at]);
    char buffer[32];
    if (ch >= 0x20 && ch < 0x7F) {
        std::snprintf(buffer, sizeof buffer, "'%c'", ch);
    } else {
        std::snprintf(buffer, sizeof buffer, "byte 0x%02X", ch);
    }
    return buffer;
}

struct Note {
    size_t offset;
    std::string text;
};

// The name of the tag at offset ('<', white space, '/'?, name), or "".
std::string_view TagNameAt(std::string_view text, size_t offset, bool* endTag) {
    size_t i = SkipBlanks(text, offset + 1);
    *endTag = i < text.size() && text[i] == '/';
    if (*endTag) ++i;
    if (!IsNameStartAt(text, i)) return {};
    return text.substr(i, SkipName(text, i + 1) - i);
}

// The element that is left open when the input ends inside its content: the detail, and a
// note at the end of the input.
std::string LeftOpen(std::string_view text, std::string_view name, std::vector<Note>* notes) {
    notes->push_back({EndOfInput(text), "the input ends here"});
    return Tag(name) + " is never closed: the input ends first";
}

// Where the DOCTYPE at offset stops being read when it has no closing '>': a quoted literal,
// or within the internal subset a comment or processing instruction, that the input ends in
// (the parser skips those whole), or the internal subset itself. Gives its opening offset and
// what it is, or npos.
size_t UnclosedInDoctype(std::string_view text, size_t offset, const char** what) {
    bool inSubset = false;
    size_t subsetOpen = 0;
    for (size_t i = offset + 2; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"' || ch == '\'') {
            const size_t close = text.find(ch, i + 1);
            if (close == std::string_view::npos) {
                *what = "the quoted literal opened here has no closing quote";
                return i;
            }
            i = close;
        } else if (ch == '[') {
            inSubset = true;
            subsetOpen = i;
        } else if (ch == ']') {
            inSubset = false;
        } else if (ch == '>' && !inSubset) {
            return std::string_view::npos;
        } else if (inSubset && text.compare(i, 4, "<!--") == 0) {
            const size_t close = text.find("-->", i + 4);
            if (close == std::string_view::npos) {
                *what = "the comment opened here has no closing '-->'";
                return i;
            }
            i = close + 2;
        } else if (inSubset && text.compare(i, 2, "<?") == 0) {
            const size_t close = text.find("?>", i + 2);
            if (close == std::string_view::npos) {
                *what = "the processing instruction opened here has no closing '?>'";
                return i;
            }
            i = close + 1;
        }
    }
    if (!inSubset) return std::string_view::npos;
    *what = "the internal subset opened here has no closing ']'";
    return subsetOpen;
}

// What the tool can say about the fault; "" when nothing beyond the library's detail.
std::string Explain(const ParseFailure& failure, std::string_view text, std::vector<Note>* notes) {
    const size_t at = failure.offset;
    bool endTag = false;
    switch (failure.code) {
        case XML_ERROR_EMPTY_DOCUMENT:
            return text.empty() ? "the input is empty" : "the input holds no markup";
        case XML_ERROR_MISMATCHED_ELEMENT:
        case XML_ERROR_PARSING: {
            if (at >= text.size()) return "";
            if (text[at] != '<') {
                // Text whose '<' is the last byte of the input.
                return "the input ends with a '<' that begins nothing";
            }
            const std::string_view name = TagNameAt(text, at, &endTag);
            if (name.empty()) {
                return endTag ? "'</' is not followed by a name" : "'<' is not followed by a name";
            }
            if (endTag) return "the end tag " + Tag(name, true) + " closes no open element";
            const Token closing = ClosingOf(text, at);
            if (closing.kind == Piece::kEnd) return LeftOpen(text, name, notes);
            if (closing.kind == Piece::kEndTag) {
                notes->push_back({closing.offset, Tag(closing.name, true) + " is here"});
                return Tag(name) + " is closed by " + Tag(closing.name, true);
            }
            return "";
        }
        case XML_ERROR_PARSING_TEXT: {
            const std::vector<OpenElement> open = OpenElementsAt(text, at);
            if (open.empty()) return "text runs to the end of the input";
            notes->push_back({open.back().offset, Tag(open.back().name) + " is opened here"});
            return "text runs to the end of the input inside " + Tag(open.back().name) +
                   ", which is never closed";
        }
        case XML_ERROR_PARSING_ELEMENT: {
            const std::string_view name = TagNameAt(text, at, &endTag);
            MarkupScanner scanner(text, at);
            const Token token = scanner.Next();
            if (name.empty() || token.kind != Piece::kBroken) return "";
            const char* what = endTag ? "the end tag " : "the start tag ";
            if (token.fault >= text.size()) {
                return std::string("the input ends inside ") + what + Tag(name, endTag);
            }
            if (endTag && text.compare(token.fault, 2, "/>") == 0) {
                return "the end tag " + Tag(name, true) + " ends with '/>'";
            }
            notes->push_back({token.fault, Quoted(text, token.fault) + " is here"});
            return "unexpected " + Quoted(text, token.fault) + " in " + what + Tag(name, endTag);
        }
        case XML_ERROR_PARSING_ATTRIBUTE: {
            if (!IsNameStartAt(text, at)) return "";
            const size_t nameEnd = SkipName(text, at + 1);
            const std::string attribute =
                "attribute '" + std::string(text.substr(at, nameEnd - at)) + "'";
            size_t i = SkipBlanks(text, nameEnd);
            if (i >= text.size() || text[i] != '=') return attribute + " has no '=' and value";
            i = SkipBlanks(text, i + 1);
            if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
                return "the value of " + attribute + " is not in quotes";
            }
            if (text.find(text[i], i + 1) == std::string_view::npos) {
                return "the value of " + attribute + " has no closing quote";
            }
            return attribute + " is given twice";
        }
        case XML_ERROR_PARSING_COMMENT:
            return "the comment has no closing '-->'";
        case XML_ERROR_PARSING_CDATA:
            return "the CDATA section has no closing ']]>'";
        case XML_ERROR_PARSING_DECLARATION:
            if (!failure.detail.empty()) {
                // The parser takes any target that reads "xml" in any case for a declaration;
                // only the lower-case one is the declaration, the others are reserved names.
                const std::string_view target =
                    text.compare(at, 2, "<?") == 0 ? text.substr(at + 2, 3) : "xml";
                if (target != "xml") {
                    return "the processing-instruction target '" + std::string(target) +
                           "' is reserved: no target may read 'xml' in any case";
                }
                return "the XML declaration may only stand at the start of the document";
            }
            return "the processing instruction has no closing '?>'";
        case XML_ERROR_PARSING_UNKNOWN: {
            if (text.compare(at, 9, "<!DOCTYPE") != 0) return "the markup has no closing '>'";
            const char* what = nullptr;
            const size_t open = UnclosedInDoctype(text, at, &what);
            if (open != std::string_view::npos) notes->push_back({open, what});
            return "the DOCTYPE has no closing '>'";
        }
        default:
            return "";
    }
}

void AppendLocation(const char* name, int line, int column, std::string* out) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, ":%d:%d: ", line, column);
    *out += name;
    *out += buffer;
}

// A detail on one line, safe for a terminal: one that quotes markup (a declaration's value) may
// hold line breaks and other control characters, which become spaces (tabs stay).
std::string OneLine(std::string text) {
    for (char& ch : text) {
        const unsigned char byte = static_cast<unsigned char>(ch);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) ch = ' ';
    }
    return text;
}

}  // namespace

ParseFailure FailureOf(const XMLDocument& document) {
    ParseFailure failure;
    failure.code = document.ErrorCode();
    failure.line = document.ErrorLine();
    failure.column = document.ErrorColumn();
    failure.offset = document.ErrorOffset();
    failure.crEndsLine = document.Strict();
    // The detail is what follows "Line number=N: " in the message.
    const char* message = document.ErrorStr();
    const char* line = std::strstr(message, "Line number=");
    if (line) {
        const char* p = line + std::strlen("Line number=");
        while (*p >= '0' && *p <= '9')
            ++p;
        if (p[0] == ':' && p[1] == ' ') failure.detail = p + 2;
    }
    return failure;
}

void DescribeFailure(const char* name, const ParseFailure& failure, std::string_view input,
                     bool haveText, std::string* out) {
    // The parser stops at the first NUL; so does the second look.
    const std::string_view text = input.substr(0, input.find('\0'));
    // A file that changed between the parse and the second look tells nothing.
    const bool positioned = failure.line > 0 && failure.offset <= text.size() &&
                            PlaceOf(text, failure.offset, failure.crEndsLine).line == failure.line;
    const bool usable = haveText && (failure.line == 0 || positioned);
    std::vector<Note> notes;
    std::string detail;
    // The second look explains the lenient parser's faults, whose details are empty or name
    // the element or declaration; a strict parse's own details say what is wrong already.
    const bool explained = failure.detail.empty() ||
                           failure.detail.rfind("XMLElement name=", 0) == 0 ||
                           failure.detail.rfind("XMLDeclaration value=", 0) == 0;
    if (usable && explained) detail = Explain(failure, text, &notes);
    if (detail.empty()) detail = OneLine(failure.detail);
    if (usable && !explained && failure.code == XML_ERROR_MISMATCHED_ELEMENT &&
        text.compare(failure.offset, 2, "</") == 0) {
        // An end tag that does not match: the element it should have closed.
        const std::vector<OpenElement> open = OpenElementsAt(text, failure.offset);
        if (!open.empty())
            notes.push_back({open.back().offset, Tag(open.back().name) + " is opened here"});
    } else if (usable && !explained && failure.code == XML_ERROR_PARSING &&
               failure.offset >= EndOfInput(text)) {
        // The input ends inside an element: where that element begins.
        const std::vector<OpenElement> open = OpenElementsAt(text, text.size());
        if (!open.empty())
            notes.push_back({open.back().offset, Tag(open.back().name) + " is opened here"});
    }

    AppendLocation(name, failure.line, failure.column, out);
    *out += XMLDocument::ErrorIDToName(failure.code);
    if (!detail.empty()) {
        *out += ": ";
        *out += detail;
    }
    *out += '\n';
    if (!usable || !positioned) return;
    AppendExcerpt(text, failure.offset, failure.crEndsLine, out);
    for (const Note& note : notes) {
        const Place place = PlaceOf(text, note.offset, failure.crEndsLine);
        AppendLocation(name, place.line, place.column, out);
        *out += "note: ";
        *out += note.text;
        *out += '\n';
        AppendExcerpt(text, note.offset, failure.crEndsLine, out);
    }
}

}  // namespace quillon::cli
