// Character encodings: names, detection, decoding to UTF-8 and encoding from it.
//
// A document is read in whatever encoding it comes in and turned into UTF-8 once, into the
// document's own buffer; everything after that works on UTF-8. Saving turns printed UTF-8 back
// into the document's encoding.
#ifndef QUILLON_ENCODING_ENCODING_H
#define QUILLON_ENCODING_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace quillon {
namespace detail {

// The encodings decoded and encoded without any library; every other one goes through iconv.
enum class Charset : unsigned char {
    kUtf8,
    kUtf16LE,
    kUtf16BE,
    kUtf32LE,
    kUtf32BE,
    kLatin1,
    kAscii,
    kWindows1252,
    kIconv
};

// The longest encoding name kept. Registered names are far shorter (the longest IANA name has
// 45 characters); a longer one is refused rather than cut.
inline constexpr size_t kMaxEncodingName = 47;

// An encoding chosen for reading or writing. name is the canonical name of a built-in encoding
// ("UTF-16LE", "ISO-8859-1"), or the name as given for one that iconv handles.
struct EncodingChoice {
    Charset charset = Charset::kUtf8;
    char name[kMaxEncodingName + 1] = "UTF-8";
};

// Why a text could not be read or written: the line (1 for the first) and a detail for the
// error message.
struct EncodingFault {
    int line = 0;
    char detail[160] = "";
    // The declaration's name breaks the XML grammar for encoding names (a strict parse reports
    // that as a fault of the declaration).
    bool malformedName = false;
};

// ---- names (names.cpp) ----------------------------------------------------------------------

// Looks up an encoding name (compared without regard to case, with the usual aliases). True
// with *choice set when this build can read and write it. A name that does not follow the XML
// grammar for encoding names is refused before it reaches iconv.
bool LookupEncoding(const char* name, size_t length, EncodingChoice* choice);

// Whether name follows the XML grammar for encoding names (EncName), of any length.
bool MatchesEncodingNameRule(const char* name, size_t length);
// Whether name follows that grammar and is no longer than kMaxEncodingName: a name that this
// library can look up.
bool IsEncodingName(const char* name, size_t length);

// The name the XML declaration gives for text written in choice; with byteOrderMark, the
// UTF-16 and UTF-32 forms are named without their byte order ("UTF-16"), which the mark gives.
const char* DeclaredName(const EncodingChoice& choice, bool byteOrderMark);

// Whether a declared name describes text written in choice (with or without a mark), so that a
// declaration holding it can stay as it is.
bool NameFits(const char* name, size_t length, const EncodingChoice& choice, bool byteOrderMark);

// ---- detection (detect.cpp) -----------------------------------------------------------------

// Finds the encoding of a document from its first bytes: a byte-order mark, the pattern of
// "<?xm" in UTF-16 or UTF-32, then the encoding named by the XML declaration; UTF-8 when none
// of these says otherwise. A mark wins over the declaration. False, with the fault, when the
// declaration names an encoding this build cannot read.
bool DetectEncoding(const char* bytes, size_t length, EncodingChoice* choice, EncodingFault* fault);

// A quick look for the common case, with no work beyond the first bytes: true when
// DetectEncoding would choose UTF-8 for this text because it opens with markup and a
// declaration that names no encoding or UTF-8 (or with markup that is no declaration). False
// says nothing: DetectEncoding decides.
bool IsPlainUtf8(const char* bytes, size_t length);
// Finds the value of the declaration's encoding pseudo-attribute in the UTF-8 (or ASCII
// compatible) text of an XML declaration that starts at text: sets [*value, *value + *length)
// and returns true, or false when the text is no declaration or names no encoding. Reads no
// further than end.
bool FindDeclaredEncoding(const char* text, const char* end, const char** value, size_t* length);

// ---- decoding (decode.cpp, iconv_codec.cpp) -------------------------------------------------

// The most UTF-8 bytes that length bytes of a built-in encoding can decode to.
size_t DecodedBound(Charset charset, size_t length);

// Decodes length bytes of a built-in encoding into out, which has room for DecodedBound bytes;
// *produced is the number written. False, with the fault, at the first sequence that is not
// valid in the encoding; nothing is ever replaced.
bool DecodeBuiltIn(Charset charset, const char* in, size_t length, char* out, size_t* produced,
                   EncodingFault* fault);

// Whether iconv can convert between name and UTF-8 both ways (always false without iconv).
bool IconvSupports(const char* name);

// Decodes the start of an EBCDIC text that opens with "<?xm" (4C 6F A7 94) up to the XML
// declaration's "?>", appending it as UTF-8 to *out; the characters of a declaration are the
// same in every EBCDIC code page. False when there is no "?>" within limit bytes or no iconv.
bool DecodeEbcdicDeclaration(const char* in, size_t length, size_t limit, std::string* out);

// Decodes length bytes in the encoding name through iconv, appending UTF-8 to *out.
bool DecodeWithIconv(const char* name, const char* in, size_t length, std::string* out,
                     EncodingFault* fault);

// An open iconv conversion from UTF-8 into a named encoding (iconv_codec.cpp).
class IconvEncoder {
  public:
    explicit IconvEncoder(const char* name);
    ~IconvEncoder();
    IconvEncoder(const IconvEncoder&) = delete;
    IconvEncoder& operator=(const IconvEncoder&) = delete;

    // False when the conversion could not be opened.
    bool IsOpen() const;
    // Converts valid UTF-8 from in, appending to *out, and returns the bytes taken: all of
    // them, or those before the first character the encoding cannot hold.
    size_t Convert(const char* in, size_t length, std::string* out);
    // Appends what a stateful encoding needs to end its text (a shift back to ASCII).
    void Finish(std::string* out);
    // Whether the character whose UTF-8 form is utf8 (n bytes) reads back as itself once
    // written: some conversions map a character one way only (glibc's Shift_JIS writes U+005C
    // as the byte 0x5C, which reads as U+00A5), and such a character must be written as a
    // reference instead. Answers are remembered per character.
    bool Keeps(uint32_t cp, const char* utf8, int n);

  private:
    void* handle;
    std::string encodingName;
    // A second pair of conversions for Keeps, so that checking never disturbs the state of
    // the text being written; opened on first use.
    void* checkOut = nullptr;
    void* checkIn = nullptr;
    signed char asciiKept[128] = {};  // 0 not yet known, 1 kept, -1 not kept
    std::unordered_map<uint32_t, bool> kept;
};

// ---- encoding (encode.cpp) ------------------------------------------------------------------

// Turns printed UTF-8 into target. A character the target cannot hold becomes a numeric
// character reference in text and attribute values; anywhere else (names, comments,
// processing instructions, CDATA sections, other markup) it is a fault, as is text that is not
// UTF-8 (which a UTF-8 target takes as it stands, as printing does). A leading byte-order mark
// becomes the target's own, or is dropped where the target has none. The XML declaration is made to
// name target: its encoding is rewritten or added, and a declaration is added where there is none,
// unless the target is UTF-8, or UTF-16 with a byte-order mark (which the XML standard lets stand
// without one). newlineAfter says whether an added declaration stands on a line of its own.
bool EncodePrinted(const EncodingChoice& target, const char* utf8, size_t length, bool newlineAfter,
                   std::string* out, EncodingFault* fault);

// Whether printed UTF-8 can go out as it stands: target is UTF-8 and the text has no
// declaration that names another encoding.
bool PrintedFitsUtf8(const char* utf8, size_t length);

// Appends the UTF-8 form of code point cp (below 0x110000, not a surrogate) to out and
// returns the position after it.
inline char* PutUtf8(uint32_t cp, char* out) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// The code points of windows-1252's bytes 0x80 to 0x9F; 0 for the five bytes it leaves
// unmapped.
extern const uint16_t kWindows1252High[32];

}  // namespace detail
}  // namespace quillon

#endif  // QUILLON_ENCODING_ENCODING_H
