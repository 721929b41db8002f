// Detection of a document's encoding from its first bytes and its XML declaration.
#include <cstdio>
#include <cstring>

#include "encoding/encoding.h"
#include "quillon.h"

namespace quillon {
namespace detail {

namespace {

bool IsBlankByte(unsigned char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r';
}

// The first character of a document in UTF-16 or UTF-32 without a mark: markup or white space.
bool CanStartDocument(unsigned char ch) {
    return ch == '<' || IsBlankByte(ch);
}

void SetChoice(EncodingChoice* choice, Charset charset, const char* name) {
    choice->charset = charset;
    std::strcpy(choice->name, name);
}

int LineAt(const char* begin, const char* at) {
    int line = 1;
    for (const char* p = begin; p < at; ++p)
        line += *p == '\n';
    return line;
}

// Writes the name into the detail, with anything but printable ASCII shown as '?', so that a
// hostile name cannot put control bytes into a message.
void NameFault(EncodingFault* fault, const char* name, size_t length, const char* why) {
    char shown[kMaxEncodingName + 4];
    size_t n = 0;
    for (; n < length && n < kMaxEncodingName; ++n) {
        const unsigned char ch = static_cast<unsigned char>(name[n]);
        shown[n] = (ch >= 0x20 && ch < 0x7F) ? static_cast<char>(ch) : '?';
    }
    if (n < length) {
        std::memcpy(shown + n, "...", 3);
        n += 3;
    }
    shown[n] = '\0';
    std::snprintf(fault->detail, sizeof fault->detail, "encoding=%s%s", shown, why);
}

// Compares n bytes of text with a lower-case ASCII word, ignoring the letter case of text.
bool SameLowerWord(const char* text, const char* word, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const unsigned char lower = (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
        if (lower != static_cast<unsigned char>(word[i])) return false;
    }
    return true;
}

// The declarations nearly every document opens with: <?xml version="1.N"?>, or the same with
// encoding="UTF-8" (in either quotes, the name in any letter case) right after the version.
// True when text opens with one of them; the general search then finds no encoding, or UTF-8,
// since nothing before these bytes can start an encoding or end the declaration.
bool OpensWithUtf8Declaration(const char* text, const char* end) {
    // <?xml version="1.N"
    constexpr size_t kVersionBytes = 19;
    if (static_cast<size_t>(end - text) < kVersionBytes + 2 ||
        std::memcmp(text, "<?xml version=", 14) != 0) {
        return false;
    }
    const char quote = text[14];
    if ((quote != '"' && quote != '\'') || text[15] != '1' || text[16] != '.' ||
        static_cast<unsigned char>(text[17] - '0') > 9 || text[18] != quote) {
        return false;
    }
    const char* p = text + kVersionBytes;
    if (p[0] == '?' && p[1] == '>') return true;
    // encoding="UTF-8"
    constexpr size_t kEncodingBytes = 17;
    if (static_cast<size_t>(end - p) < kEncodingBytes || std::memcmp(p, " encoding=", 10) != 0) {
        return false;
    }
    const char nameQuote = p[10];
    return (nameQuote == '"' || nameQuote == '\'') && SameLowerWord(p + 11, "utf-8", 5) &&
           p[16] == nameQuote;
}

// The longest XML declaration looked for at the start of an EBCDIC text.
constexpr size_t kMaxEbcdicDeclaration = 512;

bool DetectEbcdic(const char* bytes, size_t length, EncodingChoice* choice, EncodingFault* fault);

}  // namespace

// EncodingDecl -> S 'encoding' Eq ('"' EncName '"' | "'" EncName "'")
// The whole declaration is searched, up to its "?>": the same declaration must give the same
// encoding however long it is, or a print that shortens it (line ends) would read otherwise.
// The search stops at the declaration's end, so it costs no more than reading it.
bool FindDeclaredEncoding(const char* text, const char* end, const char** value, size_t* length) {
    if (end - text < 6 || std::memcmp(text, "<?xml", 5) != 0 ||
        !IsBlankByte(static_cast<unsigned char>(text[5]))) {
        return false;
    }
    for (const char* p = text + 5; p + 8 < end; ++p) {
        if (p[0] == '?' && p[1] == '>') return false;
        if (!IsBlankByte(static_cast<unsigned char>(p[0])) ||
            std::memcmp(p + 1, "encoding", 8) != 0) {
            continue;
        }
        const char* q = p + 9;
        while (q < end && IsBlankByte(static_cast<unsigned char>(*q)))
            ++q;
        if (q >= end || *q != '=') continue;
        ++q;
        while (q < end && IsBlankByte(static_cast<unsigned char>(*q)))
            ++q;
        if (q >= end || (*q != '"' && *q != '\'')) continue;
        const char quote = *q++;
        const char* start = q;
        while (q < end && *q != quote && *q != '?' && *q != '>')
            ++q;
        if (q >= end || *q != quote) return false;
        *value = start;
        *length = static_cast<size_t>(q - start);
        return true;
    }
    return false;
}

// A text that opens with '<' and a second byte that is not zero has no byte-order mark and is
// in no UTF-16 or UTF-32 form; it is UTF-8 unless a declaration names something else.
bool IsPlainUtf8(const char* bytes, size_t length) {
    if (length < 2 || bytes[0] != '<' || bytes[1] == 0) return false;
    return bytes[1] != '?' || OpensWithUtf8Declaration(bytes, bytes + length);
}

bool DetectEncoding(const char* bytes, size_t length, EncodingChoice* choice,
                    EncodingFault* fault) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    SetChoice(choice, Charset::kUtf8, "UTF-8");
    // Byte-order marks; UTF-32LE's starts with UTF-16LE's, so it is tried first.
    if (length >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        SetChoice(choice, Charset::kUtf32LE, "UTF-32LE");
        return true;
    }
    if (length >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        SetChoice(choice, Charset::kUtf32BE, "UTF-32BE");
        return true;
    }
    if (length >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        SetChoice(choice, Charset::kUtf16LE, "UTF-16LE");
        return true;
    }
    if (length >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        SetChoice(choice, Charset::kUtf16BE, "UTF-16BE");
        return true;
    }
    // Without a mark, the first character (markup or white space) shows the width and order
    // by where its zero bytes stand.
    if (length >= 4) {
        if (b[0] == 0 && b[1] == 0 && b[2] == 0 && CanStartDocument(b[3])) {
            SetChoice(choice, Charset::kUtf32BE, "UTF-32BE");
            return true;
        }
        if (CanStartDocument(b[0]) && b[1] == 0 && b[2] == 0 && b[3] == 0) {
            SetChoice(choice, Charset::kUtf32LE, "UTF-32LE");
            return true;
        }
        if (b[0] == 0 && CanStartDocument(b[1]) && b[2] == 0 && b[3] != 0) {
            SetChoice(choice, Charset::kUtf16BE, "UTF-16BE");
            return true;
        }
        if (CanStartDocument(b[0]) && b[1] == 0 && b[2] != 0 && b[3] == 0) {
            SetChoice(choice, Charset::kUtf16LE, "UTF-16LE");
            return true;
        }
    }
    // EBCDIC: "<?xm" in any of its code pages. The declaration must name which one.
    if (length >= 4 && b[0] == 0x4C && b[1] == 0x6F && b[2] == 0xA7 && b[3] == 0x94)
        return DetectEbcdic(bytes, length, choice, fault);
    // An ASCII-compatible text: white space and a UTF-8 mark may stand before the declaration,
    // skipped by the parser's own rule (which takes form feeds and vertical tabs too), so that
    // every declaration the parser reads is the one looked at here. A UTF-8 mark wins over it.
    const char* end = bytes + length;
    const char* p = bytes;
    while (p < end && XMLUtil::IsBlank(static_cast<unsigned char>(*p)))
        ++p;
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) return true;
    // ISO-2022-KR text opens with the designation of its Korean set, before the declaration.
    if (p == bytes && end - p >= 4 && std::memcmp(p, "\x1B$)C", 4) == 0) p += 4;
    const char* value = nullptr;
    size_t valueLength = 0;
    if (!FindDeclaredEncoding(p, end, &value, &valueLength)) return true;
    EncodingChoice declared;
    if (!LookupEncoding(value, valueLength, &declared)) {
        fault->malformedName = !MatchesEncodingNameRule(value, valueLength);
        fault->line = LineAt(bytes, value);
        NameFault(fault, value, valueLength, "");
        return false;
    }
    if (declared.charset == Charset::kUtf16LE || declared.charset == Charset::kUtf16BE ||
        declared.charset == Charset::kUtf32LE || declared.charset == Charset::kUtf32BE) {
        // The declaration was just read as single bytes, so the text is not in these.
        fault->line = LineAt(bytes, value);
        NameFault(fault, value, valueLength, " (the text is in an 8-bit encoding)");
        return false;
    }
    *choice = declared;
    return true;
}

namespace {

// An EBCDIC text is read in the code page its declaration names, which must be one that iconv
// has; without a declaration that names one, the text cannot be read.
bool DetectEbcdic(const char* bytes, size_t length, EncodingChoice* choice, EncodingFault* fault) {
    fault->line = 1;
    std::string declaration;
    const char* value = nullptr;
    size_t valueLength = 0;
    if (!DecodeEbcdicDeclaration(bytes, length, kMaxEbcdicDeclaration, &declaration) ||
        !FindDeclaredEncoding(declaration.data(), declaration.data() + declaration.size(), &value,
                              &valueLength)) {
        std::snprintf(fault->detail, sizeof fault->detail,
                      "the text is in EBCDIC, and its XML declaration names no encoding");
        return false;
    }
    EncodingChoice declared;
    if (!LookupEncoding(value, valueLength, &declared)) {
        fault->malformedName = !MatchesEncodingNameRule(value, valueLength);
        NameFault(fault, value, valueLength, "");
        return false;
    }
    // The code page must read the text's first bytes as "<?xm" again, as EBCDIC ones do.
    std::string start;
    EncodingFault ignored;
    if (declared.charset != Charset::kIconv ||
        !DecodeWithIconv(declared.name, bytes, 4, &start, &ignored) || start != "<?xm") {
        NameFault(fault, value, valueLength, " (the text is in EBCDIC)");
        return false;
    }
    *choice = declared;
    return true;
}

}  // namespace

}  // namespace detail
}  // namespace quillon
