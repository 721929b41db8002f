// Encoding printed UTF-8 into a document's own encoding for saving, with its declaration fixed.
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/lanes.h"
#include "core/simd.h"

#include "encoding/encoding.h"

namespace quillon {
namespace detail {

namespace {

// Where a byte of printed XML stands: only text and attribute values can hold a character
// reference in place of a character.
enum class Context { kText, kTag, kDoubleQuoted, kSingleQuoted, kComment, kCData, kPI, kOther };

const char* ContextName(Context context) {
    switch (context) {
        case Context::kTag:
            return "a name";
        case Context::kComment:
            return "a comment";
        case Context::kCData:
            return "a CDATA section";
        case Context::kPI:
            return "a processing instruction";
        default:
            return "markup";
    }
}

// Follows printed XML from its start to any later position, a byte at a time, and tells which
// context that position is in. Positions asked for only grow, so a whole text costs one pass.
class ContextScanner {
  public:
    ContextScanner(const char* printed, size_t size) : text(printed), length(size) {}

    Context At(size_t target) {
        while (pos < target)
            Step();
        return context;
    }

    // Whether the position last asked for is inside the name of a reference in text or an
    // attribute value, where a character reference cannot stand either. Every '&' there begins
    // a reference, since printing escapes the others.
    bool InReferenceName() const { return inReference; }

  private:
    bool Has(const char* prefix, size_t n) const {
        return length - pos >= n && std::memcmp(text + pos, prefix, n) == 0;
    }

    void Step() {
        const char ch = text[pos];
        if (context == Context::kText || context == Context::kDoubleQuoted ||
            context == Context::kSingleQuoted) {
            const unsigned char byte = static_cast<unsigned char>(ch);
            if (ch == '&') {
                inReference = true;
            } else if (byte < 0x80 && !IsAsciiNameByte(byte)) {
                inReference = false;  // ';' ends the name, and so does anything else
            }
        } else {
            inReference = false;
        }
        switch (context) {
            case Context::kText:
                if (ch != '<') break;
                if (Has("<!--", 4)) {
                    context = Context::kComment;
                    pos += 4;
                } else if (Has("<![CDATA[", 9)) {
                    context = Context::kCData;
                    pos += 9;
                } else if (Has("<?", 2)) {
                    context = Context::kPI;
                    pos += 2;
                } else if (Has("<!", 2)) {
                    context = Context::kOther;
                    depth = 0;
                    quote = 0;
                    pos += 2;
                } else {
                    context = Context::kTag;
                    pos += 1;
                }
                return;
            case Context::kTag:
                if (ch == '"') context = Context::kDoubleQuoted;
                if (ch == '\'') context = Context::kSingleQuoted;
                if (ch == '>') context = Context::kText;
                break;
            case Context::kDoubleQuoted:
                if (ch == '"') context = Context::kTag;
                break;
            case Context::kSingleQuoted:
                if (ch == '\'') context = Context::kTag;
                break;
            case Context::kComment:
                if (Has("-->", 3)) {
                    context = Context::kText;
                    pos += 3;
                    return;
                }
                break;
            case Context::kCData:
                if (Has("]]>", 3)) {
                    context = Context::kText;
                    pos += 3;
                    return;
                }
                break;
            case Context::kPI:
                if (Has("?>", 2)) {
                    context = Context::kText;
                    pos += 2;
                    return;
                }
                break;
            case Context::kOther:
                // A document type declaration's internal subset holds '>' in brackets and
                // quotes.
                if (quote) {
                    if (ch == quote) quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '[') {
                    ++depth;
                } else if (ch == ']') {
                    --depth;
                } else if (ch == '>' && depth <= 0) {
                    context = Context::kText;
                }
                break;
        }
        ++pos;
    }

    static bool IsAsciiNameByte(unsigned char byte) {
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
               (byte >= '0' && byte <= '9') || byte == '_' || byte == ':' || byte == '-' ||
               byte == '.';
    }

    const char* text;
    size_t length;
    size_t pos = 0;
    Context context = Context::kText;
    int depth = 0;
    char quote = 0;
    bool inReference = false;
};

// Reads one UTF-8 character at p (before end): its code point and length, or length 0 when the
// bytes there are not UTF-8 (overlong forms, surrogates and values past 0x10FFFF included).
uint32_t ReadUtf8(const unsigned char* p, const unsigned char* end, int* length) {
    const unsigned lead = p[0];
    *length = 0;
    if (lead < 0x80) {
        *length = 1;
        return lead;
    }
    int n;
    uint32_t cp;
    uint32_t least;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (end - p < n) return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *length = n;
    return cp;
}

// The length of the run of ASCII bytes at p.
size_t AsciiRun(const unsigned char* p, const unsigned char* end) {
    const unsigned char* q = p;
#if QUILLON_SSE2 || QUILLON_NEON
    while (end - q >= 16) {
        const unsigned mask = TopBits(LoadLanes(reinterpret_cast<const char*>(q)));
        if (mask != 0) return static_cast<size_t>(q - p) + __builtin_ctz(mask);
        q += 16;
    }
#endif
    while (q < end && *q < 0x80)
        ++q;
    return static_cast<size_t>(q - p);
}

// Writes characters in one target encoding: the built-in ones here, the rest through iconv.
class TargetWriter {
  public:
    TargetWriter(const EncodingChoice& target, std::string* output)
        : charset(target.charset),
          out(output),
          iconv(target.charset == Charset::kIconv ? target.name : "UTF-8") {}

    bool IsOpen() const { return charset != Charset::kIconv || iconv.IsOpen(); }

    // Writes a run of ASCII and returns how much of it was written: all of it, except in an
    // encoding through iconv that lacks some ASCII character.
    size_t PutAscii(const char* text, size_t n) {
        switch (charset) {
            case Charset::kIconv:
                return iconv.Convert(text, n, out);
            case Charset::kUtf16LE:
            case Charset::kUtf16BE:
            case Charset::kUtf32LE:
            case Charset::kUtf32BE: {
                // Each ASCII byte widens to one unit with zero bytes on its high side.
                const size_t width =
                    (charset == Charset::kUtf16LE || charset == Charset::kUtf16BE) ? 2 : 4;
                const bool little = charset == Charset::kUtf16LE || charset == Charset::kUtf32LE;
                const size_t at = out->size();
                out->resize(at + n * width);
                char* unit = &(*out)[at];
                for (size_t i = 0; i < n; ++i, unit += width)
                    unit[little ? 0 : width - 1] = text[i];
                break;
            }
            default:
                out->append(text, n);
                break;
        }
        return n;
    }

    // Writes the character cp whose UTF-8 form is utf8 (n bytes); false when the target
    // lacks it.
    bool Put(uint32_t cp, const char* utf8, int n) {
        switch (charset) {
            case Charset::kUtf8:
                out->append(utf8, static_cast<size_t>(n));
                return true;
            case Charset::kUtf16LE:
            case Charset::kUtf16BE:
            case Charset::kUtf32LE:
            case Charset::kUtf32BE:
                PutWide(cp);
                return true;
            case Charset::kLatin1:
                if (cp > 0xFF) return false;
                out->push_back(static_cast<char>(cp));
                return true;
            case Charset::kAscii:
                if (cp > 0x7F) return false;
                out->push_back(static_cast<char>(cp));
                return true;
            case Charset::kWindows1252:
                return PutWindows1252(cp);
            case Charset::kIconv:
                return iconv.Keeps(cp, utf8, n) &&
                       iconv.Convert(utf8, static_cast<size_t>(n), out) == static_cast<size_t>(n);
        }
        return false;
    }

    // Converts as much of the valid UTF-8 text as the iconv encoding holds in one call, up to
    // the first character it lacks or would not read back as itself, and returns the bytes
    // taken.
    size_t PutRun(const char* text, size_t n) { return iconv.Convert(text, KeptRun(text, n), out); }

    void Finish() {
        if (charset == Charset::kIconv) iconv.Finish(out);
    }

    // The target's byte-order mark, if it has one.
    void PutByteOrderMark() {
        switch (charset) {
            case Charset::kUtf8:
                out->append("\xEF\xBB\xBF");
                break;
            case Charset::kUtf16LE:
            case Charset::kUtf16BE:
            case Charset::kUtf32LE:
            case Charset::kUtf32BE:
                PutWide(0xFEFF);
                break;
            default:
                break;
        }
    }

  private:
    // The bytes of valid UTF-8 text before its first character that does not read back as
    // itself through iconv.
    size_t KeptRun(const char* text, size_t n) {
        const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
        const unsigned char* end = begin + n;
        const unsigned char* p = begin;
        while (p < end) {
            int length = 0;
            const uint32_t cp = ReadUtf8(p, end, &length);
            if (length == 0 || !iconv.Keeps(cp, reinterpret_cast<const char*>(p), length)) break;
            p += length;
        }
        return static_cast<size_t>(p - begin);
    }

    void PutUnit16(unsigned unit) {
        const char hi = static_cast<char>(unit >> 8);
        const char lo = static_cast<char>(unit & 0xFF);
        if (charset == Charset::kUtf16BE) {
            out->push_back(hi);
            out->push_back(lo);
        } else {
            out->push_back(lo);
            out->push_back(hi);
        }
    }

    void PutWide(uint32_t cp) {
        if (charset == Charset::kUtf32LE || charset == Charset::kUtf32BE) {
            char b[4] = {static_cast<char>(cp >> 24), static_cast<char>((cp >> 16) & 0xFF),
                         static_cast<char>((cp >> 8) & 0xFF), static_cast<char>(cp & 0xFF)};
            if (charset == Charset::kUtf32LE) {
                std::swap(b[0], b[3]);
                std::swap(b[1], b[2]);
            }
            out->append(b, 4);
        } else if (cp >= 0x10000) {
            PutUnit16(0xD800 + ((cp - 0x10000) >> 10));
            PutUnit16(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            PutUnit16(cp);
        }
    }

    bool PutWindows1252(uint32_t cp) {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out->push_back(static_cast<char>(cp));
            return true;
        }
        for (int i = 0; i < 32; ++i) {
            if (kWindows1252High[i] == cp && cp != 0) {
                out->push_back(static_cast<char>(0x80 + i));
                return true;
            }
        }
        return false;
    }

    Charset charset;
    std::string* out;
    IconvEncoder iconv;
};

int LineAt(const char* text, size_t pos) {
    int line = 1;
    for (size_t i = 0; i < pos; ++i)
        line += text[i] == '\n';
    return line;
}

// Encodes one piece of printed XML (the declaration, or what follows it) through writer.
// lineBase is the number of lines before the piece, for the fault's line.
bool EncodePiece(const char* text, size_t length, const EncodingChoice& target,
                 TargetWriter* writer, int lineBase, EncodingFault* fault) {
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = begin + length;
    ContextScanner contexts(text, length);
    size_t i = 0;
    // Through iconv, whole runs are converted at once: the text is checked to be UTF-8 first,
    // so a stop inside a run is a character the encoding lacks.
    const bool runs = target.charset == Charset::kIconv;
    for (size_t j = runs ? AsciiRun(begin, end) : length; j < length;
         j += AsciiRun(begin + j, end)) {
        int n = 0;
        ReadUtf8(begin + j, end, &n);
        if (n == 0) {
            fault->line = lineBase + LineAt(text, j) - 1;
            std::snprintf(fault->detail, sizeof fault->detail,
                          "byte 0x%02X is not UTF-8 and cannot be written in %s",
                          static_cast<unsigned>(begin[j]), target.name);
            return false;
        }
        j += static_cast<size_t>(n);
    }
    while (i < length) {
        if (runs) {
            i += writer->PutRun(text + i, length - i);
            if (i >= length) break;
            // The character at i is one the encoding lacks or would read back as another: it
            // is written below as a reference where the context allows one.
        }
        const size_t ascii = runs ? 0 : AsciiRun(begin + i, end);
        if (ascii) {
            const size_t written = writer->PutAscii(text + i, ascii);
            i += written;
            if (written == ascii) continue;
            fault->line = lineBase + LineAt(text, i) - 1;
            std::snprintf(fault->detail, sizeof fault->detail,
                          "character U+%04X cannot be written in %s",
                          static_cast<unsigned>(begin[i]), target.name);
            return false;
        }
        int n = 0;
        const uint32_t cp = ReadUtf8(begin + i, end, &n);
        if (n == 0 && target.charset == Charset::kUtf8) {
            // UTF-8 text is passed on unchecked, as printing does.
            writer->PutAscii(text + i, 1);
            ++i;
            continue;
        }
        if (n == 0) {
            fault->line = lineBase + LineAt(text, i) - 1;
            std::snprintf(fault->detail, sizeof fault->detail,
                          "byte 0x%02X is not UTF-8 and cannot be written in %s",
                          static_cast<unsigned>(begin[i]), target.name);
            return false;
        }
        if (writer->Put(cp, text + i, n)) {
            i += static_cast<size_t>(n);
            continue;
        }
        const Context context = contexts.At(i);
        if (contexts.InReferenceName()) {
            fault->line = lineBase + LineAt(text, i) - 1;
            std::snprintf(fault->detail, sizeof fault->detail,
                          "character U+%04X cannot be written in %s inside a reference's name",
                          static_cast<unsigned>(cp), target.name);
            return false;
        }
        if (context != Context::kText && context != Context::kDoubleQuoted &&
            context != Context::kSingleQuoted) {
            fault->line = lineBase + LineAt(text, i) - 1;
            std::snprintf(fault->detail, sizeof fault->detail,
                          "character U+%04X cannot be written in %s inside %s",
                          static_cast<unsigned>(cp), target.name, ContextName(context));
            return false;
        }
        char reference[16];
        const int size =
            std::snprintf(reference, sizeof reference, "&#x%X;", static_cast<unsigned>(cp));
        if (writer->PutAscii(reference, static_cast<size_t>(size)) != static_cast<size_t>(size)) {
            fault->line = lineBase + LineAt(text, i) - 1;
            std::snprintf(fault->detail, sizeof fault->detail,
                          "character U+%04X cannot be written in %s, nor its reference",
                          static_cast<unsigned>(cp), target.name);
            return false;
        }
        i += static_cast<size_t>(n);
    }
    return true;
}

// The end of the declaration that starts at text (after its "?>"), or null.
const char* DeclarationEnd(const char* text, const char* end) {
    for (const char* p = text + 2; p + 1 < end; ++p) {
        if (p[0] == '?' && p[1] == '>') return p + 2;
    }
    return nullptr;
}

bool StartsDeclaration(const char* text, const char* end) {
    return end - text >= 6 && std::memcmp(text, "<?xml", 5) == 0 &&
           (text[5] == ' ' || text[5] == '\t' || text[5] == '\n' || text[5] == '\r');
}

// Where ` encoding="..."` goes in a declaration without one: after the version's closing
// quote, or right after "<?xml" when there is no version.
size_t EncodingInsertPoint(const char* decl, const char* end) {
    const char* p = decl + 5;
    for (; p + 7 < end; ++p) {
        if (std::memcmp(p, "version", 7) == 0) break;
    }
    if (p + 7 >= end) return 5;
    const char* q = p + 7;
    while (q < end && *q != '"' && *q != '\'' && *q != '?')
        ++q;
    if (q >= end || *q == '?') return 5;
    const char quote = *q++;
    while (q < end && *q != quote)
        ++q;
    if (q >= end) return 5;
    return static_cast<size_t>(q + 1 - decl);
}

}  // namespace

bool PrintedFitsUtf8(const char* utf8, size_t length) {
    const char* end = utf8 + length;
    const char* p = utf8;
    if (length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    const char* value = nullptr;
    size_t valueLength = 0;
    if (!FindDeclaredEncoding(p, end, &value, &valueLength)) return true;
    return NameFits(value, valueLength, EncodingChoice{}, false);
}

bool EncodePrinted(const EncodingChoice& target, const char* utf8, size_t length, bool newlineAfter,
                   std::string* out, EncodingFault* fault) {
    const char* end = utf8 + length;
    const char* p = utf8;
    const bool byteOrderMark = length >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0;
    if (byteOrderMark) p += 3;
    const char* name = DeclaredName(target, byteOrderMark);

    // The declaration, as it will be written.
    std::string head;
    if (StartsDeclaration(p, end)) {
        const char* declEnd = DeclarationEnd(p, end);
        if (!declEnd) declEnd = end;
        const char* value = nullptr;
        size_t valueLength = 0;
        if (FindDeclaredEncoding(p, declEnd, &value, &valueLength)) {
            head.assign(p, declEnd);
            if (!NameFits(value, valueLength, target, byteOrderMark)) {
                head.replace(static_cast<size_t>(value - p), valueLength, name);
            }
        } else {
            head.assign(p, declEnd);
            head.insert(EncodingInsertPoint(p, declEnd), std::string(" encoding=\"") + name + "\"");
        }
        p = declEnd;
    } else if (target.charset != Charset::kUtf8 &&
               !(byteOrderMark &&
                 (target.charset == Charset::kUtf16LE || target.charset == Charset::kUtf16BE))) {
        // UTF-16 with its mark needs no declaration; every other encoding but UTF-8 does.
        head = std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>";
        if (newlineAfter) head += '\n';
    }

    out->clear();
    // Room for the usual case: as many units as the printed text has bytes.
    size_t unit = 1;
    if (target.charset == Charset::kUtf16LE || target.charset == Charset::kUtf16BE) unit = 2;
    if (target.charset == Charset::kUtf32LE || target.charset == Charset::kUtf32BE) unit = 4;
    if (length < static_cast<size_t>(-1) / 4) out->reserve(length * unit);
    TargetWriter writer(target, out);
    if (!writer.IsOpen()) {
        fault->line = 0;
        std::snprintf(fault->detail, sizeof fault->detail, "encoding=%s", target.name);
        return false;
    }
    if (byteOrderMark) writer.PutByteOrderMark();
    if (!EncodePiece(head.data(), head.size(), target, &writer, 1, fault)) return false;
    const int headLines = LineAt(head.data(), head.size());
    if (!EncodePiece(p, static_cast<size_t>(end - p), target, &writer, headLines, fault)) {
        return false;
    }
    writer.Finish();
    return true;
}

}  // namespace detail
}  // namespace quillon
