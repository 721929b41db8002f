// The strict well-formedness check: the whole document against the grammar and the
// well-formedness constraints of XML 1.0, before the tree is built.
#include <cstring>
#include <string>
#include <vector>

#include "dtd/doctype.h"
#include "encoding/encoding.h"
#include "quillon.h"
#include "wellformed/clean_runs.h"
#include "wellformed/xml_chars.h"

namespace quillon {

namespace {

using detail::CommonReference;
using detail::CommonWide;
using detail::kAsciiNames;
using detail::PastCommonPrefix;
using detail::SkipPlain;
using detail::SkipValuePlain;

// The line of at in text, counted as XML ends lines: LF, CR LF and a CR alone each end one
// (so LF CR is two); *lineStart becomes the first byte of that line. text ends at a NUL, so
// the byte after a CR can always be read.
[[gnu::cold]] int LineOf(const char* text, const char* at, const char** lineStart) {
    int line = 1;
    *lineStart = text;
    const size_t length = static_cast<size_t>(at - text);
    if (!std::memchr(text, '\r', length)) {
        // Without a CR, a count of the LFs, which the compiler makes wide.
        for (size_t i = 0; i < length; ++i)
            line += text[i] == '\n';
        const char* q = at;
        while (q > text && q[-1] != '\n')
            --q;
        *lineStart = q;
        return line;
    }
    for (const char* q = text; q < at; ++q) {
        if (*q == '\n' || (*q == '\r' && q[1] != '\n')) {
            ++line;
            *lineStart = q + 1;
        }
    }
    return line;
}

// Byte classes of the content scanners: one table load per byte decides whether the byte is
// plain ASCII text or needs a look.
enum : unsigned char {
    kPlain = 0,    // an ASCII character allowed in text
    kLess = 1,     // '<'
    kAmp = 2,      // '&'
    kBracket = 3,  // ']', which may start "]]>"
    kHigh = 4,     // 0x80 and above: a UTF-8 sequence to decode
    kBad = 5,      // a C0 control other than TAB, LF and CR (NUL included)
};

struct ByteClasses {
    unsigned char cls[256];
    constexpr ByteClasses() : cls() {
        for (int c = 0; c < 256; ++c) {
            if (c >= 0x80) {
                cls[c] = kHigh;
            } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                cls[c] = kBad;
            } else {
                cls[c] = kPlain;
            }
        }
        cls[static_cast<unsigned char>('<')] = kLess;
        cls[static_cast<unsigned char>('&')] = kAmp;
        cls[static_cast<unsigned char>(']')] = kBracket;
    }
};
constexpr ByteClasses kClasses{};

// Whether the n bytes at a and b are the same; names are short, so a loop beats a call.
[[gnu::always_inline]] inline bool SameBytes(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Whether the DOCTYPE at p (after "<!") has its closing '>' before end, found as the lenient
// parser finds it: quoted literals, and comments and processing instructions in the internal
// subset, are skipped whole.
bool DoctypeEnds(const char* p, const char* end) {
    bool inSubset = false;
    auto skipTo = [&](const char* from, const char* marker) -> const char* {
        const size_t n = std::strlen(marker);
        for (const char* q = from; static_cast<size_t>(end - q) >= n; ++q) {
            if (std::memcmp(q, marker, n) == 0) return q + n;
        }
        return nullptr;
    };
    while (p < end) {
        const char c = *p;
        if (c == '"' || c == '\'') {
            const char* close = static_cast<const char*>(std::memchr(p + 1, c, end - p - 1));
            if (!close) return false;
            p = close + 1;
        } else if (c == '[') {
            inSubset = true;
            ++p;
        } else if (c == ']') {
            inSubset = false;
            ++p;
        } else if (inSubset && c == '<' && end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            p = skipTo(p + 4, "-->");
            if (!p) return false;
        } else if (inSubset && c == '<' && end - p >= 2 && p[1] == '?') {
            p = skipTo(p + 2, "?>");
            if (!p) return false;
        } else if (c == '>' && !inSubset) {
            return true;
        } else {
            ++p;
        }
    }
    return false;
}

class Checker {
  public:
    Checker(const char* text, size_t length, detail::Doctype** table, size_t limit,
            const char* encoding, bool mark)
        : begin(text),
          end(text + length),
          doctype(table),
          expansionLimit(limit),
          readAs(encoding),
          byteOrderMark(mark) {}

    bool Document();

    // With prologOnly, Document stops at the root element's '<' and leaves it in rootAt.
    bool prologOnly = false;
    const char* rootAt = nullptr;

    XMLError failureCode = XML_SUCCESS;
    const char* failedAt = nullptr;
    std::string failureDetail;

  private:
    bool Fail(XMLError error, const char* where, const std::string& what) {
        if (failureCode == XML_SUCCESS) {
            failureCode = error;
            failedAt = anchor ? anchor : where;
            failureDetail = what;
            if (!anchor && error != XML_ERROR_CHARACTER) PreferCharacterFault(where);
        }
        return false;
    }
    [[gnu::noinline]] void PreferCharacterFault(const char* where);
    // Fail for a keyword or markup opening that does not match at at: a character XML does
    // not allow, met inside the word, is the first fault (as in "SY\x01STEM").
    [[gnu::noinline]] bool FailInWord(XMLError error, const char* at, const std::string& what);
    bool Starts(const char* p, const char* limit, const char* s) const {
        const size_t n = std::strlen(s);
        return static_cast<size_t>(limit - p) >= n && std::memcmp(p, s, n) == 0;
    }
    // Every range the checker reads ends at a NUL (the parse buffer's, or a std::string's) or,
    // in the XML declaration, at its "?>": neither is white space nor a name byte, so those
    // scans need no bounds test.
    static const char* SkipSpace(const char* p, const char* /*limit*/) {
        while (detail::IsXmlSpace(static_cast<unsigned char>(*p)))
            ++p;
        return p;
    }
    // Name ::= NameStartChar (NameChar)*; ASCII through a table, the rest decoded.
    [[gnu::always_inline]] static const char* Name(const char* p, const char* limit) {
        // The usual name: an ASCII start and ASCII parts, one table load each, inline.
        if (p < limit && static_cast<unsigned char>(*p) < 0x80) {
            if (!kAsciiNames.start[static_cast<unsigned char>(*p)]) return p;
            const char* q = p + 1;
            while (kAsciiNames.part[static_cast<unsigned char>(*q)])
                ++q;
            if (q >= limit || static_cast<unsigned char>(*q) < 0x80) return q;
        }
        return WideName(p, limit);
    }
    // A name with characters beyond ASCII, decoded from its start.
    static const char* WideName(const char* p, const char* limit) {
        const char* q = p;
        while (q < limit) {
            const unsigned char c = static_cast<unsigned char>(*q);
            if (c < 0x80) {
                if (!(q == p ? kAsciiNames.start[c] : kAsciiNames.part[c])) break;
                ++q;
                continue;
            }
            uint32_t cp;
            const int n = detail::DecodeUtf8(reinterpret_cast<const unsigned char*>(q),
                                             reinterpret_cast<const unsigned char*>(limit), &cp);
            if (!n || !(q == p ? detail::IsNameStartChar(cp) : detail::IsNameChar(cp))) break;
            q += n;
        }
        return q;
    }
    // The UTF-8 character at p (a byte of class kHigh): its length, or 0 after a failure.
    int Wide(const char* p, const char* limit) {
        uint32_t cp;
        const int n = detail::DecodeUtf8(reinterpret_cast<const unsigned char*>(p),
                                         reinterpret_cast<const unsigned char*>(limit), &cp);
        if (!n) {
            Fail(XML_ERROR_CHARACTER, p, "bytes that are not UTF-8");
            return 0;
        }
        if (!detail::IsXmlChar(cp)) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "the character U+%04X is not allowed in XML",
                          static_cast<unsigned>(cp));
            Fail(XML_ERROR_CHARACTER, p, buffer);
            return 0;
        }
        return n;
    }
    // ", opened on line N" for a position in the document's text, for a detail that names
    // where a construct began; nothing inside an entity's text.
    std::string OpenedOn(const char* at) const {
        if (anchor || at < begin || at > end) return std::string();
        const char* lineStart;
        return ", opened on line " + std::to_string(LineOf(begin, at, &lineStart));
    }
    // Markup that the input ends in: the fault is at the end, where its close is missing.
    bool Unclosed(XMLError error, const char* opening, const char* limit, const char* what) {
        return Fail(error, limit,
                    std::string("the input ends inside the ") + what + OpenedOn(opening));
    }
    bool MalformedPseudoAttribute(const char* at, const char* name) {
        return Fail(XML_ERROR_PARSING_DECLARATION, at,
                    std::string("the XML declaration needs '=' and a value in matching quotes "
                                "after ") +
                        name);
    }
    bool BadControl(const char* p) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "the control character 0x%02X is not allowed in XML",
                      static_cast<unsigned>(static_cast<unsigned char>(*p)));
        return Fail(XML_ERROR_CHARACTER, p, buffer);
    }
    // Every character of [p, limit) is a Char.
    bool Chars(const char* p, const char* limit) {
        for (;;) {
            p = SkipPlain(p, limit, 0, 0, 0);
            if (p >= limit) break;
            const unsigned char c = kClasses.cls[static_cast<unsigned char>(*p)];
            if (c == kBad) return BadControl(p);
            if (c == kHigh) {
                const int n = Wide(p, limit);
                if (!n) return false;
                p += n;
            } else {
                ++p;
            }
        }
        return true;
    }
    // Finds marker at or after p; null when it is missing.
    static const char* Find(const char* p, const char* limit, const char* marker) {
        const size_t n = std::strlen(marker);
        while (static_cast<size_t>(limit - p) >= n) {
            const char* q =
                static_cast<const char*>(std::memchr(p, marker[0], static_cast<size_t>(limit - p)));
            if (!q || static_cast<size_t>(limit - q) < n) return nullptr;
            if (std::memcmp(q, marker, n) == 0) return q;
            p = q + 1;
        }
        return nullptr;
    }

    // The first marker at or after p when every character before it is plain ASCII text or a
    // common UTF-8 character (one pass instead of a search and a check); null when the marker is
    // missing or some byte before it needs the full check, which the caller then makes.
    static const char* CleanFind(const char* p, const char* limit, const char* marker) {
        const size_t n = std::strlen(marker);
        for (;;) {
            p = SkipPlain(p, limit, marker[0], 0, 0);
            if (static_cast<size_t>(limit - p) < n) return nullptr;
            if (*p == marker[0]) {
                if (std::memcmp(p, marker, n) == 0) return p;
                ++p;
            } else if (static_cast<unsigned char>(*p) >= 0x80) {
                const int length = CommonWide(p, limit);
                if (!length) return nullptr;
                p += length;
            } else {
                return nullptr;
            }
        }
    }

    bool XmlDeclaration(const char** p);
    bool Comment(const char** p, const char* limit);
    bool ProcessingInstruction(const char** p, const char* limit);
    bool CData(const char** p, const char* limit);
    bool Content(const char** p, const char* limit, bool root, int depth);
    bool StartTag(const char** p, const char* limit, bool* empty, const char** name, size_t* length,
                  int depth);
    bool AttributeValue(const char* p, const char* limit, int depth);
    // The deepest level of entity references reached in the entity text being checked.
    int deepestEntity = 0;
    bool Reference(const char** p, const char* limit, bool inAttribute, int depth);
    bool EntityText(detail::DeclaredEntity* entity, const std::string& name, const char* at,
                    bool inAttribute, int depth);
    bool CharacterReference(const char* p, const char* semi);

    const char* begin;
    const char* end;
    detail::Doctype** doctype;
    size_t expansionLimit;
    const char* anchor = nullptr;  // the reference whose entity text is being checked
    bool standalone = false;
    // The name of the encoding the text was read in, and whether it began with a byte-order
    // mark.
    const char* readAs = nullptr;
    bool byteOrderMark = false;
    bool EncodingFits(const char* name, size_t length);
    // Set while a default declared in a parameter entity's text is checked: references there
    // may name entities declared in such texts even in a standalone document.
    bool inParameterEntity = false;
    // Set while a default is checked: the general entities declared before it, the only ones
    // its own references can name (its reader checked those references in place).
    size_t visibleEntities = static_cast<size_t>(-1);
};

// document ::= prolog element Misc*; prolog ::= XMLDecl? Misc* (doctypedecl Misc*)?
bool Checker::Document() {
    const char* p = begin;
    if (Starts(p, end, "\xEF\xBB\xBF")) p += 3;
    if (Starts(p, end, "<?xml") &&
        (end - p == 5 || detail::IsXmlSpace(static_cast<unsigned char>(p[5])) || p[5] == '?')) {
        if (!XmlDeclaration(&p)) return false;
    }
    bool seenDoctype = false;
    bool seenRoot = false;
    for (;;) {
        p = SkipSpace(p, end);
        if (p >= end) break;
        if (Starts(p, end, "<!--")) {
            if (!Comment(&p, end)) return false;
        } else if (Starts(p, end, "<?")) {
            if (!ProcessingInstruction(&p, end)) return false;
        } else if (Starts(p, end, "<!DOCTYPE")) {
            if (seenDoctype || seenRoot) {
                return Fail(XML_ERROR_DOCTYPE, p,
                            "the DOCTYPE may stand only once, before the root element");
            }
            seenDoctype = true;
            if (!*doctype) *doctype = new detail::Doctype;
            (*doctype)->expansionLimit = expansionLimit;
            (*doctype)->standalone = standalone;
            // The declarations are read first, also where the DOCTYPE has no end: a fault
            // inside it comes before the end that the input lacks.
            detail::DoctypeFailure failure;
            const char* after = detail::ReadDoctype(p + 2, end, true, *doctype, &failure);
            if (!after) {
                // A character XML does not allow, before the fault or in the word at it, is
                // the first fault.
                if (!Chars(p, failure.at >= p && failure.at < end ? failure.at : end)) return false;
                return FailInWord(failure.code, failure.at, failure.detail);
            }
            if (!Chars(p, after)) return false;
            if (!DoctypeEnds(p + 2, end)) {
                // Read whole, yet without the end that the parse finds: reported as the lenient
                // parser reports it, without a detail.
                return Fail(XML_ERROR_PARSING_UNKNOWN, p, std::string());
            }
            // Defaults are attribute values too: their entities' texts are checked here, once,
            // whether or not an element takes them.
            for (const detail::AttributeDefault& declared : (*doctype)->defaults) {
                anchor = declared.at ? declared.at : p;
                inParameterEntity = declared.inParameterEntity;
                visibleEntities = declared.entitiesBefore;
                if (!AttributeValue(declared.value.data(),
                                    declared.value.data() + declared.value.size(), 0)) {
                    return false;
                }
            }
            anchor = nullptr;
            inParameterEntity = false;
            visibleEntities = static_cast<size_t>(-1);
            p = after;
        } else if (*p == '<' && p + 1 < end && p[1] != '!' && p[1] != '/') {
            if (prologOnly) {
                rootAt = p;
                return true;
            }
            if (Name(p + 1, end) == p + 1)
                return Fail(XML_ERROR_PARSING_ELEMENT, p + 1, "'<' is not followed by a name");
            if (seenRoot) return Fail(XML_ERROR_PARSING, p, "a second root element");
            seenRoot = true;
            if (!Content(&p, end, true, 0)) return false;
        } else if (Starts(p, end, "</")) {
            const char* name = p + 2;
            const char* nameEnd = Name(name, end);
            if (nameEnd == name)
                return Fail(XML_ERROR_PARSING_ELEMENT, name, "'</' is not followed by a name");
            return Fail(XML_ERROR_MISMATCHED_ELEMENT, p,
                        "the end tag '</" + std::string(name, nameEnd) + ">' closes no element");
        } else if (*p == '<') {
            const char* wrong = seenRoot ? PastCommonPrefix(p, end, {"<!--"})
                                         : PastCommonPrefix(p, end, {"<!--", "<!DOCTYPE"});
            return FailInWord(XML_ERROR_PARSING, wrong,
                              seenRoot
                                  ? "only comments, processing instructions and white space may "
                                    "follow the root element"
                                  : "only comments, processing instructions, the DOCTYPE and "
                                    "white space may come before the root element");
        } else {
            const unsigned char c = kClasses.cls[static_cast<unsigned char>(*p)];
            if (c == kBad) return BadControl(p);
            if (c == kHigh && !Wide(p, end)) return false;
            return Fail(XML_ERROR_PARSING_TEXT, p,
                        seenRoot ? "text after the root element" : "text before the root element");
        }
    }
    if (!seenRoot) return Fail(XML_ERROR_PARSING, end, "the document has no root element");
    return true;
}

// XMLDecl ::= '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>'
bool Checker::XmlDeclaration(const char** at) {
    const char* p = *at + 5;
    const char* close = Find(p, end, "?>");
    // Without its "?>", the declaration is read up to the end of the input: it goes wrong
    // where what follows its pseudo-attributes is not its end.
    const bool closed = close != nullptr;
    if (!closed) {
        close = end;
    } else if (!Chars(p, close)) {
        return false;
    }
    // Eq ::= S? '=' S?, then a quoted value. A name that is there without them leaves
    // malformed at the byte where they should be.
    const char* malformed = nullptr;
    auto attribute = [&](const char* name, const char** value, size_t* length) {
        const char* q = SkipSpace(p, close);
        if (q == p || !Starts(q, close, name)) return false;
        q += std::strlen(name);
        if (q < close && kAsciiNames.part[static_cast<unsigned char>(*q)]) return false;
        q = SkipSpace(q, close);
        malformed = q;
        if (q >= close || *q != '=') return false;
        q = SkipSpace(q + 1, close);
        malformed = q;
        if (q >= close || (*q != '"' && *q != '\'')) return false;
        const char quote = *q;
        const char* stop =
            static_cast<const char*>(std::memchr(q + 1, quote, static_cast<size_t>(close - q - 1)));
        if (!stop) return false;
        malformed = nullptr;
        *value = q + 1;
        *length = static_cast<size_t>(stop - q - 1);
        p = stop + 1;
        return true;
    };
    const char* value;
    size_t length;
    // VersionNum ::= '1.' [0-9]+
    if (!attribute("version", &value, &length)) {
        if (malformed) return MalformedPseudoAttribute(malformed, "version");
        return Fail(XML_ERROR_PARSING_DECLARATION, p,
                    "the XML declaration needs its version first");
    }
    bool digits = length > 2 && value[0] == '1' && value[1] == '.';
    for (size_t i = 2; digits && i < length; ++i)
        digits = value[i] >= '0' && value[i] <= '9';
    if (!digits)
        return Fail(XML_ERROR_PARSING_DECLARATION, value,
                    "the XML declaration needs a version of the form 1.x");
    const char* before = p;
    // EncName ::= [A-Za-z] ([A-Za-z0-9._] | '-')*
    if (attribute("encoding", &value, &length)) {
        bool ok = length > 0 && ((value[0] | 0x20) >= 'a' && (value[0] | 0x20) <= 'z');
        for (size_t i = 1; ok && i < length; ++i) {
            const char c = value[i];
            ok = ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                 c == '_' || c == '-';
        }
        if (!ok)
            return Fail(XML_ERROR_PARSING_DECLARATION, value,
                        "the XML declaration needs an encoding name of a letter, then letters, "
                        "digits, '.', '_' or '-'");
        if (!EncodingFits(value, length)) return false;
        before = p;
    } else if (malformed) {
        return MalformedPseudoAttribute(malformed, "encoding");
    } else {
        p = before;
    }
    // SDDecl ::= S 'standalone' Eq ("'" ('yes' | 'no') "'" | '"' ('yes' | 'no') '"')
    if (attribute("standalone", &value, &length)) {
        const bool yes = length == 3 && std::memcmp(value, "yes", 3) == 0;
        if (!yes && !(length == 2 && std::memcmp(value, "no", 2) == 0)) {
            return Fail(XML_ERROR_PARSING_DECLARATION, value,
                        "the XML declaration needs standalone to be yes or no");
        }
        standalone = yes;
    } else if (malformed) {
        return MalformedPseudoAttribute(malformed, "standalone");
    } else {
        p = before;
    }
    p = SkipSpace(p, close);
    if (!closed && p == close)
        return Unclosed(XML_ERROR_PARSING_DECLARATION, *at, end, "XML declaration");
    if (!closed)
        return FailInWord(XML_ERROR_PARSING_DECLARATION, p, "the XML declaration needs '?>' here");
    if (p != close) {
        return Fail(XML_ERROR_PARSING_DECLARATION, p,
                    "the XML declaration may hold only version, encoding and standalone, in that "
                    "order");
    }
    *at = close + 2;
    return true;
}

// Comment ::= '<!--' ((Char - '-') | ('-' (Char - '-')))* '-->'
bool Checker::Comment(const char** at, const char* limit) {
    const char* p = *at + 4;
    const char* clean = CleanFind(p, limit, "--");
    if (clean && limit - clean > 2 && clean[2] == '>') {
        *at = clean + 3;
        return true;
    }
    const char* dashes = Find(p, limit, "--");
    if (!Chars(p, dashes ? dashes : limit)) return false;
    if (!dashes) return Unclosed(XML_ERROR_PARSING_COMMENT, *at, limit, "comment");
    if (dashes + 2 >= limit || dashes[2] != '>') {
        return Fail(XML_ERROR_PARSING_COMMENT, dashes, "'--' inside a comment");
    }
    *at = dashes + 3;
    return true;
}

// PI ::= '<?' PITarget (S (Char* - (Char* '?>' Char*)))? '?>'
// PITarget ::= Name - (('X' | 'x') ('M' | 'm') ('L' | 'l'))
bool Checker::ProcessingInstruction(const char** at, const char* limit) {
    const char* target = *at + 2;
    const char* p = Name(target, limit);
    if (p == target) {
        return Fail(XML_ERROR_PARSING_DECLARATION, target,
                    "the processing instruction needs a name after '<?'");
    }
    if (p - target == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
        (target[2] | 0x20) == 'l') {
        // An XML declaration elsewhere than at the very start, reported as the lenient parser
        // reports it, with its text.
        const char* close = Find(p, limit, "?>");
        if (!close) return Unclosed(XML_ERROR_PARSING_DECLARATION, *at, limit, "XML declaration");
        return FailInWord(XML_ERROR_PARSING_DECLARATION, *at,
                          "XMLDeclaration value=" + std::string(target, close));
    }
    // The target ends at white space or at "?>"; anything else is the fault, whether or not
    // a "?>" follows later.
    if (p < limit && !Starts(p, limit, "?>") &&
        !detail::IsXmlSpace(static_cast<unsigned char>(*p))) {
        return FailInWord(XML_ERROR_PARSING_DECLARATION, p,
                          "the processing instruction needs white space after its target");
    }
    const char* close = Find(p, limit, "?>");
    if (!close) {
        if (!Chars(p, limit)) return false;
        return Unclosed(XML_ERROR_PARSING_DECLARATION, *at, limit, "processing instruction");
    }
    if (!Chars(p, close)) return false;
    *at = close + 2;
    return true;
}

// CDSect ::= '<![CDATA[' (Char* - (Char* ']]>' Char*)) ']]>'
bool Checker::CData(const char** at, const char* limit) {
    const char* p = *at + 9;
    if (const char* clean = CleanFind(p, limit, "]]>")) {
        *at = clean + 3;
        return true;
    }
    const char* close = Find(p, limit, "]]>");
    if (!Chars(p, close ? close : limit)) return false;
    if (!close) return Unclosed(XML_ERROR_PARSING_CDATA, *at, limit, "CDATA section");
    *at = close + 3;
    return true;
}

// CharRef ::= '&#' [0-9]+ ';' | '&#x' [0-9a-fA-F]+ ';', and the character is a Char
bool Checker::CharacterReference(const char* p, const char* semi) {
    uint32_t value = 0;
    switch (detail::ReadCharRefValue(p, semi, &value)) {
        case detail::CharRefDigits::kNoDigits:
            return FailInWord(XML_ERROR_PARSING_TEXT, p, "the character reference has no digits");
        case detail::CharRefDigits::kNotADigit:
            return FailInWord(XML_ERROR_PARSING_TEXT, p,
                              "a character that is not a digit in the character reference");
        case detail::CharRefDigits::kDigits:
            break;
    }
    if (!detail::IsXmlChar(value)) {
        return Fail(XML_ERROR_CHARACTER, p,
                    "a character reference to a character XML does not allow");
    }
    return true;
}

// A construct that breaks off at a character XML does not allow at all (in a tag, say) is
// reported as that character's fault, which says more.
bool Checker::FailInWord(XMLError error, const char* at, const std::string& what) {
    if (anchor || at < begin || at >= end) return Fail(error, at, what);
    const char* q = at;
    while (q < end && *q != 0 &&
           (kAsciiNames.part[static_cast<unsigned char>(*q)] || std::strchr("<!?#%[&", *q)))
        ++q;
    if (q < end) {
        const unsigned char c = kClasses.cls[static_cast<unsigned char>(*q)];
        if (c == kBad) return BadControl(q);
        if (c == kHigh && !Wide(q, end)) return false;
    }
    return Fail(error, at, what);
}

void Checker::PreferCharacterFault(const char* where) {
    if (where < begin || where >= end) return;
    const unsigned char c = static_cast<unsigned char>(*where);
    if (c < 0x80) {
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') return;
        failureCode = XML_SUCCESS;
        BadControl(where);
        return;
    }
    uint32_t cp;
    if (detail::DecodeUtf8(reinterpret_cast<const unsigned char*>(where),
                           reinterpret_cast<const unsigned char*>(end), &cp) != 0 &&
        detail::IsXmlChar(cp)) {
        return;
    }
    failureCode = XML_SUCCESS;
    Wide(where, end);
}

// The declaration may not name an encoding other than the one the text is in, as a byte-order
// mark or the width of its first characters showed it: read as what it names, the text would
// not start with this declaration. Names of the built-in encodings are compared; "UTF-16" and
// "UTF-32" fit either byte order, with or without a mark.
bool Checker::EncodingFits(const char* name, size_t length) {
    if (!readAs) return true;
    // Mostly the text was read in the very encoding it names, which costs no look-up.
    if (std::strlen(readAs) == length) {
        size_t i = 0;
        while (i < length && (readAs[i] | 0x20) == (name[i] | 0x20))
            ++i;
        if (i == length) return true;
    }
    detail::EncodingChoice read;
    detail::EncodingChoice declared;
    if (!detail::LookupEncoding(readAs, std::strlen(readAs), &read) ||
        read.charset == detail::Charset::kIconv ||
        !detail::LookupEncoding(name, length, &declared) ||
        declared.charset == detail::Charset::kIconv) {
        return true;
    }
    if (detail::NameFits(name, length, read, true)) return true;
    return Fail(XML_ERROR_ENCODING, name,
                "encoding=" + std::string(name, length) + " (the text is in " + readAs +
                    (byteOrderMark ? " with a byte-order mark)" : ")"));
}

// Reference ::= EntityRef | CharRef; EntityRef ::= '&' Name ';', the entity declared (where that
// can be decided), parsed, and in attribute values internal.
bool Checker::Reference(const char** at, const char* limit, bool inAttribute, int depth) {
    const char* p = *at;
    const XMLError kind = inAttribute ? XML_ERROR_PARSING_ATTRIBUTE : XML_ERROR_PARSING_TEXT;
    if (p + 1 < limit && p[1] == '#') {
        // A character reference is short: its ';' is found among the next few bytes.
        const char* semi = p + 2;
        while (semi < limit && *semi != ';' && semi - p < 16)
            ++semi;
        if (semi >= limit || *semi != ';') {
            semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(limit - p)));
        }
        if (!semi) return FailInWord(kind, p, "the character reference has no ';' at its end");
        if (!CharacterReference(p, semi)) return false;
        *at = semi + 1;
        return true;
    }
    const char* nameEnd = Name(p + 1, limit);
    if (nameEnd == p + 1 || nameEnd >= limit || *nameEnd != ';') {
        return FailInWord(kind, p, "a bare '&' that starts no reference");
    }
    *at = nameEnd + 1;
    const size_t length = static_cast<size_t>(nameEnd - p - 1);
    if (detail::IsPredefinedEntity(p + 1, length)) return true;
    const std::string name(p + 1, length);
    detail::DeclaredEntity* entity = *doctype ? (*doctype)->FindChecked(p + 1, length) : nullptr;
    // A default's own reference to an entity declared after it names none of the document's.
    if (entity && depth == 0 && entity->order >= visibleEntities) entity = nullptr;
    if (!entity) {
        if (!*doctype || (*doctype)->EntitiesDecidable()) {
            return Fail(XML_ERROR_ENTITY, p, "entity '" + name + "' is not declared");
        }
        return true;
    }
    if (standalone && entity->inParameterEntity && !inParameterEntity) {
        // A standalone document must declare the entities it uses outside parameter entities.
        return Fail(XML_ERROR_ENTITY, p,
                    "entity '" + name + "' is declared only in a parameter entity");
    }
    if (entity->unparsed) {
        return Fail(XML_ERROR_ENTITY, p, "the unparsed entity '" + name + "' is referred to");
    }
    if (entity->external) {
        if (inAttribute) {
            return Fail(XML_ERROR_ENTITY, p,
                        "attribute values may not refer to the external entity '" + name + "'");
        }
        return true;
    }
    return EntityText(entity, name, p, inAttribute, depth);
}

// An internal entity's text, checked once for each kind of place it is used in.
bool Checker::EntityText(detail::DeclaredEntity* entity, const std::string& name, const char* at,
                         bool inAttribute, int depth) {
    bool& checked = inAttribute ? entity->checkedInAttribute : entity->checked;
    int& height = entity->checkedHeight[inAttribute ? 1 : 0];
    if (checked) {
        // Checked before, perhaps from a shallower place: its references still nest as deep.
        if (depth + height > detail::kMaxEntityDepth) {
            return Fail(XML_ERROR_ENTITY, at, "entity references nest more than 40 deep");
        }
        if (depth + height > deepestEntity) deepestEntity = depth + height;
        return true;
    }
    if (entity->expanding)
        return Fail(XML_ERROR_ENTITY, at, "entity '" + name + "' refers to itself");
    if (depth + 1 > detail::kMaxEntityDepth) {
        return Fail(XML_ERROR_ENTITY, at, "entity references nest more than 40 deep");
    }
    const char* outer = anchor;
    if (!anchor) anchor = at;
    const int outerDeepest = deepestEntity;
    deepestEntity = depth + 1;
    entity->expanding = true;
    const char* p = entity->value.data();
    const char* limit = p + entity->value.size();
    bool ok;
    if (inAttribute) {
        ok = AttributeValue(p, limit, depth + 1);
    } else {
        ok = Content(&p, limit, false, depth + 1);
    }
    entity->expanding = false;
    anchor = outer;
    height = deepestEntity - depth;
    if (outerDeepest > deepestEntity) deepestEntity = outerDeepest;
    if (!ok && failureCode != XML_ERROR_ENTITY && failureCode != XML_ERROR_CHARACTER) {
        // Say that the fault is in the entity's text, not at the reference itself.
        failureDetail = "in the text of entity '" + name + "'" +
                        (failureDetail.empty() ? std::string() : ": " + failureDetail);
    }
    checked = ok;
    return ok;
}

// AttValue content ::= ([^<&"] | Reference)*, the quotes already removed
bool Checker::AttributeValue(const char* p, const char* limit, int depth) {
    for (;;) {
        p = SkipPlain(p, limit, '<', '&', 0);
        if (p >= limit) break;
        switch (kClasses.cls[static_cast<unsigned char>(*p)]) {
            case kLess:
                return Fail(XML_ERROR_PARSING_ATTRIBUTE, p, "'<' in an attribute value");
            case kAmp:
                if (!Reference(&p, limit, true, depth)) return false;
                break;
            case kBad:
                return BadControl(p);
            case kHigh: {
                const int n = Wide(p, limit);
                if (!n) return false;
                p += n;
                break;
            }
            default:
                ++p;
                break;
        }
    }
    return true;
}

// STag ::= '<' Name (S Attribute)* S? '>'; EmptyElemTag ::= '<' Name (S Attribute)* S? '/>'
// Attribute ::= Name Eq AttValue
bool Checker::StartTag(const char** at, const char* limit, bool* empty, const char** name,
                       size_t* length, int depth) {
    const char* p = *at + 1;
    const char* nameEnd = Name(p, limit);
    if (nameEnd == p) return Fail(XML_ERROR_PARSING_ELEMENT, p, "'<' is not followed by a name");
    *name = p;
    *length = static_cast<size_t>(nameEnd - p);
    p = nameEnd;
    // Each fault is reported at the byte where the tag goes wrong, naming the element.
    // (The detail is made only for a failure: a string per tag would cost an allocation.)
    const char* const tagName = *name;
    const size_t tagLength = *length;
    auto element = [tagName, tagLength] { return "'<" + std::string(tagName, tagLength) + ">'"; };
    for (;;) {
        const char* spaced = SkipSpace(p, limit);
        if (spaced >= limit) {
            return Fail(XML_ERROR_PARSING_ELEMENT, limit,
                        "the input ends inside the start tag " + element());
        }
        if (*spaced == '>') {
            *empty = false;
            *at = spaced + 1;
            return true;
        }
        if (*spaced == '/') {
            if (spaced + 1 >= limit || spaced[1] != '>') {
                return Fail(XML_ERROR_PARSING_ELEMENT, spaced + 1,
                            "'/' in the start tag " + element() + " is not followed by '>'");
            }
            *empty = true;
            *at = spaced + 2;
            return true;
        }
        if (spaced == p) {
            return Fail(XML_ERROR_PARSING_ATTRIBUTE, p,
                        "the attribute needs white space before it");
        }
        p = spaced;
        const char* attributeEnd = Name(p, limit);
        if (attributeEnd == p) {
            return Fail(
                XML_ERROR_PARSING_ELEMENT, p,
                "the start tag " + element() + " needs an attribute name, '>' or '/>' here");
        }
        const char* attribute = p;
        auto named = [attribute, attributeEnd] {
            return "attribute '" + std::string(attribute, attributeEnd) + "'";
        };
        p = SkipSpace(attributeEnd, limit);
        if (p >= limit || *p != '=') {
            return Fail(XML_ERROR_PARSING_ATTRIBUTE, p, named() + " needs '=' and a value here");
        }
        p = SkipSpace(p + 1, limit);
        if (p >= limit || (*p != '"' && *p != '\'')) {
            return Fail(XML_ERROR_PARSING_ATTRIBUTE, p,
                        "the value of " + named() + " needs quotes here");
        }
        // AttValue ::= '"' ([^<&"] | Reference)* '"' | "'" ([^<&'] | Reference)* "'"
        const char quote = *p;
        const char* q = p + 1;
        for (;;) {
            q = SkipValuePlain(q, limit, quote);
            if (q >= limit) {
                return Fail(XML_ERROR_PARSING_ATTRIBUTE, limit,
                            "the input ends inside the value of " + named() + OpenedOn(p));
            }
            if (*q == quote) break;
            if (*q == '\t' || *q == '\n' || *q == '\r') {
                ++q;
                continue;
            }
            if (*q == '<') return Fail(XML_ERROR_PARSING_ATTRIBUTE, q, "'<' in an attribute value");
            if (*q == '&') {
                if (const size_t n = CommonReference(q, limit)) {
                    q += n;
                } else if (!Reference(&q, limit, true, depth)) {
                    return false;
                }
            } else if (static_cast<unsigned char>(*q) >= 0x80) {
                int n = CommonWide(q, limit);
                if (!n && !(n = Wide(q, limit))) return false;
                q += n;
            } else {
                return BadControl(q);
            }
        }
        p = q + 1;
    }
}

// content ::= CharData? ((element | Reference | CDSect | PI | Comment) CharData?)*
// With root, reads one element from *p (its '<') and stops after its end; otherwise reads the
// whole range, whose elements must all be closed in it.
bool Checker::Content(const char** at, const char* limit, bool root, int depth) {
    struct Open {
        const char* name;
        size_t length;
    };
    std::vector<Open> open;
    const char* p = *at;
    for (;;) {
        p = SkipPlain(p, limit, '<', '&', ']');
        if (p >= limit) break;
        const unsigned char c = kClasses.cls[static_cast<unsigned char>(*p)];
        switch (c) {
            case kBracket:
                if (limit - p >= 3 && p[1] == ']' && p[2] == '>') {
                    return Fail(XML_ERROR_PARSING_TEXT, p, "']]>' in text");
                }
                ++p;
                continue;
            case kAmp:
                if (const size_t n = CommonReference(p, limit)) {
                    p += n;
                } else if (!Reference(&p, limit, false, depth)) {
                    return false;
                }
                continue;
            case kBad:
                return BadControl(p);
            case kHigh:
                // A run of characters beyond ASCII, as in a word of most languages.
                do {
                    int n = CommonWide(p, limit);
                    if (!n && !(n = Wide(p, limit))) return false;
                    p += n;
                } while (p < limit && static_cast<unsigned char>(*p) >= 0x80);
                continue;
            default:
                break;
        }
        // '<': a start tag unless a '/', '!' or '?' follows
        if (p + 1 >= limit && !anchor)
            return Fail(XML_ERROR_PARSING, p, "the input ends with a '<' that begins nothing");
        const char next = p + 1 < limit ? p[1] : 0;
        if (next != '/' && next != '!' && next != '?') {
            bool empty;
            const char* name;
            size_t length;
            if (!StartTag(&p, limit, &empty, &name, &length, depth)) return false;
            if (!empty) {
                open.push_back({name, length});
            } else if (root && open.empty()) {
                *at = p;
                return true;
            }
            continue;
        }
        if (next == '!') {
            if (Starts(p, limit, "<!--")) {
                if (!Comment(&p, limit)) return false;
            } else if (Starts(p, limit, "<![CDATA[")) {
                if (!CData(&p, limit)) return false;
            } else {
                return FailInWord(XML_ERROR_PARSING,
                                  PastCommonPrefix(p, limit, {"<!--", "<![CDATA["}),
                                  "a declaration inside an element");
            }
        } else if (next == '?') {
            if (!ProcessingInstruction(&p, limit)) return false;
        } else {
            // ETag ::= '</' Name S? '>'
            const char* name = p + 2;
            // The usual end tag: the open element's name and '>' at once.
            if (!open.empty()) {
                const Open& top = open.back();
                if (static_cast<size_t>(limit - name) > top.length && name[top.length] == '>' &&
                    SameBytes(name, top.name, top.length)) {
                    open.pop_back();
                    p = name + top.length + 1;
                    if (root && open.empty()) {
                        *at = p;
                        return true;
                    }
                    continue;
                }
            }
            const char* nameEnd = Name(name, limit);
            if (nameEnd == name)
                return Fail(XML_ERROR_PARSING_ELEMENT, name, "'</' is not followed by a name");
            const char* q = SkipSpace(nameEnd, limit);
            if (q >= limit) {
                return Fail(
                    XML_ERROR_PARSING, limit,
                    "the input ends inside the end tag '</" + std::string(name, nameEnd) + ">'");
            }
            if (*q != '>') return Fail(XML_ERROR_PARSING, q, "the end tag needs '>' at its end");
            const size_t length = static_cast<size_t>(nameEnd - name);
            if (open.empty()) {
                return Fail(XML_ERROR_MISMATCHED_ELEMENT, p,
                            "the end tag '" + std::string(name, length) + "' closes no element");
            }
            const Open& top = open.back();
            if (top.length != length || std::memcmp(top.name, name, length) != 0) {
                if (anchor) {
                    return Fail(XML_ERROR_MISMATCHED_ELEMENT, p,
                                "an end tag for '" + std::string(name, length) + "' where '" +
                                    std::string(top.name, top.length) + "' is open");
                }
                return Fail(XML_ERROR_MISMATCHED_ELEMENT, p,
                            "the end tag '</" + std::string(name, length) + ">' does not close '<" +
                                std::string(top.name, top.length) + ">'" + OpenedOn(top.name));
            }
            open.pop_back();
            p = q + 1;
            if (root && open.empty()) {
                *at = p;
                return true;
            }
        }
    }
    if (!open.empty() && anchor) {
        return Fail(XML_ERROR_MISMATCHED_ELEMENT, anchor,
                    "'" + std::string(open.back().name, open.back().length) + "' has no end tag");
    }
    if (!open.empty()) {
        // The input ends inside an element: the fault is at its end, where the end tag is missing.
        return Fail(XML_ERROR_PARSING, limit,
                    "the input ends before the end tag of '<" +
                        std::string(open.back().name, open.back().length) + ">'" +
                        OpenedOn(open.back().name));
    }
    *at = p;
    return true;
}

}  // namespace

bool XMLDocument::CheckWellFormed(const char** root) {
    const size_t scaled = sourceLength > static_cast<size_t>(-1) / detail::kExpansionFactor
                              ? static_cast<size_t>(-1)
                              : sourceLength * detail::kExpansionFactor;
    Checker checker(sourceText, sourceLength, &doctype,
                    scaled > detail::kMinExpansionLimit ? scaled : detail::kMinExpansionLimit,
                    encoding, byteOrderMark);
    checker.prologOnly = root != nullptr;
    if (checker.Document()) {
        if (root) *root = checker.rootAt;
        if (doctype) {
            // The check's marks are not the expansion's.
            for (auto& entry : doctype->general)
                entry.second.expanding = false;
        }
        return true;
    }
    // Faults inside an entity's text are reported at the reference, so every position is in
    // the parse buffer, which still holds the line ends as written.
    SetStrictErrorAt(checker.failedAt, checker.failureCode, checker.failureDetail.c_str());
    return false;
}

void XMLDocument::SetStrictErrorAt(const char* at, XMLError error, const char* detail) {
    const char* lineStart = sourceText;
    const int line = LineOf(sourceText, at, &lineStart);
    if (!*detail) {
        SetErrorAt(at, error, line, nullptr);
    } else {
        SetErrorAt(at, error, line, "%s", detail);
    }
    if (errorColumn == 0) return;
    // Counted from the start of the line as the strict lines run, in characters; the
    // byte-order mark (after white space at most) is none.
    const char* mark = sourceText;
    while (detail::IsXmlSpace(static_cast<unsigned char>(*mark)))
        ++mark;
    if (!byteOrderMark || std::memcmp(mark, "\xEF\xBB\xBF", 3) != 0) mark = nullptr;
    int column = 1;
    for (const char* q = lineStart; q < at; ++q) {
        if (q == mark) {
            q += 2;
        } else if ((static_cast<unsigned char>(*q) & 0xC0) != 0x80) {
            ++column;
        }
    }
    errorColumn = column;
}

}  // namespace quillon
