// The format command: parse a document and print it again, indented or compact.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "output_target.h"

namespace quillon::cli {

namespace {

// Wider indentation than this is almost surely a typo, and would multiply the output's size.
constexpr long kMaxIndentWidth = 64;
constexpr int kDefaultIndentWidth = 4;

// The default of 4 and the limit of 64 are written out in this text, so they have to change
// together with kDefaultIndentWidth and kMaxIndentWidth.
const char kFormatHelp[] =
    "Usage: quillon format [OPTIONS] FILE\n"
    "Parse FILE (\"-\" for the standard input) and print it again.\n"
    "\n"
    "  --indent N             indent each level by N spaces (default 4, 0 to 64)\n"
    "  --compact              no line breaks or indentation between elements\n"
    "  --collapse-whitespace  trim text and fold its white space runs into one space\n"
    "  --keep-whitespace      keep white space between markup as content (mixed content\n"
    "                         such as XHTML): no layout is added next to text\n"
    "  --keep-entities        pass references such as &nbsp; through unchanged\n"
    "  --encoding NAME        write in the encoding NAME (UTF-8, UTF-16, ISO-8859-1, ...)\n"
    "                         instead of the one FILE is in\n"
    "  --strict               refuse a FILE that is not well-formed XML 1.0\n"
    "  -o, --output OUT       write to OUT (\"-\" for the standard output) instead of the\n"
    "                         standard output; OUT is replaced only once complete\n"
    "  --in-place             replace FILE itself, only once the new text is complete\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 when done, 1 when FILE is not well formed or cannot be written in the\n"
    "encoding (nothing is written), 2 for a usage error, an unknown encoding or a file that\n"
    "cannot be read or written.\n";

// A printer whose indentation is width spaces per level instead of four.
class IndentingPrinter : public XMLPrinter {
  public:
    // No stream is passed to the base here; RunFormat hands the output stream to SaveFile together
    // with the printer.
    explicit IndentingPrinter(int indentWidth)
        : XMLPrinter(nullptr, false, 0), width(indentWidth) {}

  protected:
    // Replaces the base class's fixed indentation by writing levels times width spaces in pieces
    // cut from one constant string. With a width of 2, three levels give 6 spaces in a single
    // write; a width or level of 0 writes nothing.
    void PrintSpace(int levels) override {
        static const char kSpaces[] = "                                                ";
        constexpr long kChunk = sizeof kSpaces - 1;
        for (long left = static_cast<long>(levels) * width; left > 0; left -= kChunk)
            Write(kSpaces, static_cast<size_t>(left < kChunk ? left : kChunk));
    }

  private:
    int width;
};

// A compact printer that ends the text with a line feed, like any text file.
class CompactLinePrinter : public XMLPrinter {
  public:
    CompactLinePrinter() : XMLPrinter(nullptr, true, 0) {}

    // The base class finishes first, so the line feed comes after everything it writes for the
    // document.
    bool VisitExit(const XMLDocument& document) override {
        XMLPrinter::VisitExit(document);
        Putc('\n');
        return true;
    }
};

struct FormatOptions {
    int indentWidth = kDefaultIndentWidth;
    // Kept apart from indentWidth, because an explicit "--indent 4" leaves the same width as no
    // option at all and must still clash with --compact.
    bool indentGiven = false;
    bool compact = false;
    bool collapseWhitespace = false;
    bool keepWhitespace = false;
    bool keepEntities = false;
    bool inPlace = false;
    // Null means the standard output, unless inPlace sends the text back to input.
    const char* output = nullptr;
    const char* input = nullptr;
    const char* encoding = nullptr;
    bool strict = false;
};

// Reads the indentation width; false (and nothing set) when text is not a number in range.
bool ParseIndentWidth(const char* text, int* width) {
    // strtol would skip leading white space and take a sign, so " 4", "+4" and "-1" are turned
    // away here, as is an empty text. It also means that value cannot be negative below.
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a leftover error would
    // otherwise look like a number out of range.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The end check refuses trailing characters: "12x" stops at the x. "64" passes and "65" does
    // not.
    if (errno != 0 || *end != '\0' || value > kMaxIndentWidth) return false;
    *width = static_cast<int>(value);
    return true;
}

// True when the command goes on; false when it ends here with *exitCode (help, usage error).
bool ReadOptions(int argc, char** argv, FormatOptions* options, int* exitCode) {
    ArgReader args("format", argc, argv);
    while (args.NextOption()) {
        const char* value = nullptr;
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(kFormatHelp, stdout);
            *exitCode = kExitSuccess;
            // Help ends the reading at once, so a missing FILE or clashing options are not looked
            // at.
            return false;
        } else if (args.Is("--compact")) {
            options->compact = true;
        } else if (args.Is("--collapse-whitespace")) {
            options->collapseWhitespace = true;
        } else if (args.Is("--keep-whitespace")) {
            options->keepWhitespace = true;
        } else if (args.Is("--keep-entities")) {
            options->keepEntities = true;
        } else if (args.Is("--strict")) {
            options->strict = true;
        } else if (args.Is("--in-place")) {
            options->inPlace = true;
        } else if (args.IsValued("--indent", &value)) {
            options->indentGiven = true;
            // value is null when --indent is the last argument; IsValued has already rejected
            // that, so there is nothing to parse.
            if (value && !ParseIndentWidth(value, &options->indentWidth))
                args.Reject("--indent wants a number of spaces from 0 to %ld, not '%s'",
                            kMaxIndentWidth, value);
        } else if (args.IsValued("--encoding", &value)) {
            options->encoding = value;
        } else if (args.IsValued("-o", &value) || args.IsValued("--output", &value)) {
            options->output = value;
        } else {
            args.RejectCurrent();
        }
    }
    // Operands are gathered by NextOption as it skips over them, so they can be counted only after
    // the loop has run to its end. The result is null when the count is wrong, and Failed is then
    // true.
    options->input = args.OneInput();
    if (options->compact && options->indentGiven)
        args.Reject("--compact and --indent do not go together");
    if (options->collapseWhitespace && options->keepWhitespace)
        args.Reject("--collapse-whitespace and --keep-whitespace do not go together");
    args.CheckInPlace(options->inPlace, options->output, options->input);
    *exitCode = kExitTrouble;
    // RunFormat looks at *exitCode only when this is false, so setting it to kExitTrouble does no
    // harm on success.
    return !args.Failed();
}

}  // namespace

int RunFormat(int argc, char** argv) {
    FormatOptions options;
    int exitCode = kExitSuccess;
    if (!ReadOptions(argc, argv, &options, &exitCode)) return exitCode;

    // The two flags are never both set here, since ReadOptions rejects that pair; the order of the
    // tests does not matter.
    const Whitespace whitespace = options.collapseWhitespace ? WHITESPACE_COLLAPSE
                                  : options.keepWhitespace   ? WHITESPACE_PRESERVE
                                                             : WHITESPACE_KEEP;
    XMLDocument document(!options.keepEntities, whitespace);
    // Strictness has to be set before LoadDocument, because it governs the parsing done there.
    document.SetStrict(options.strict);
    // LoadDocument has already reported the reason, so a failure only needs its exit status: 1 for
    // a malformed document, 2 for one that could not be read.
    switch (LoadDocument(options.input, &document)) {
        case LoadStatus::kLoaded:
            break;
        case LoadStatus::kMalformed:
            return kExitFailure;
        case LoadStatus::kUnreadable:
            return kExitTrouble;
    }

    // Tested before the target is opened, so a wrong name ends the command before any temporary
    // file exists.
    if (options.encoding && document.SetEncoding(options.encoding) != XML_SUCCESS) {
        Complain("format: unknown encoding '%s'", options.encoding);
        return kExitTrouble;
    }

    // Only a document that parsed opens the output, so a failure leaves every file untouched.
    // The text is written in the document's encoding: the one it was read in, or the one asked
    // for.
    const char* outputPath = options.inPlace ? options.input : options.output;
    // From here on, a return without a successful Commit lets the destructor remove the temporary
    // file, and the file to be replaced stays as it was.
    OutputTarget target;
    if (!target.Open(outputPath ? outputPath : "-")) return kExitTrouble;
    XMLError saved;
    if (options.compact) {
        CompactLinePrinter printer;
        saved = document.SaveFile(target.Stream(), &printer);
    } else {
        IndentingPrinter printer(options.indentWidth);
        saved = document.SaveFile(target.Stream(), &printer);
    }
    // An encoding error returns 1 without a Commit; otherwise Commit checks the writes and puts
    // the file in place.
    return FinishSave(document, saved, options.input, &target);
}

}  // namespace quillon::cli
