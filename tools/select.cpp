// The select command: print the text, attribute value or markup of the elements a path names.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "output_target.h"
#include "select_path.h"

namespace quillon::cli {

namespace {

const char kSelectHelp[] =
    "Usage: quillon select [--xml] [--strict] PATH FILE...\n"
    "Print, one per line, the text of every element that PATH names in each FILE (\"-\" for\n"
    "the standard input), an empty line for an element without text, or the value of an\n"
    "attribute when PATH ends in /@name.\n"
    "\n"
    "PATH is a list of steps from the top: /catalog/book[2]/title, /catalog/*/@id.\n"
    "A step is an element name or *, optionally with a 1-based position [N] among the\n"
    "elements of its parent that the name admits.\n"
    "\n"
    "  --xml       print each matched element with its content as XML instead\n"
    "              (attribute values are printed as they are)\n"
    "  --strict    refuse a FILE that is not well-formed XML 1.0\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 when something matched, 1 when nothing did, 2 for a usage error, a bad\n"
    "PATH, or a FILE that cannot be read or is not well formed.\n";

struct SelectOptions {
    bool asXml = false;
    bool strict = false;
    SelectPath path;
    std::vector<const char*> files;
};

// True when the command goes on; false when it ends here with *exitCode (help, usage error).
bool ReadOptions(int argc, char** argv, SelectOptions* options, int* exitCode) {
    ArgReader args("select", argc, argv);
    while (args.NextOption()) {
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(kSelectHelp, stdout);
            *exitCode = kExitSuccess;
            return false;
        } else if (args.Is("--xml")) {
            options->asXml = true;
        } else if (args.Is("--strict")) {
            options->strict = true;
        } else {
            args.RejectCurrent();
        }
    }
    *exitCode = kExitTrouble;
    if (args.Failed()) return false;
    const auto& operands = args.Operands();
    if (operands.size() < 2) {
        args.Reject(operands.empty() ? "no PATH and no FILE given" : "no FILE given");
        return false;
    }
    std::string error;
    if (!ParseSelectPath(operands[0], &options->path, &error)) {
        Complain("select: bad PATH '%s': %s", operands[0], error.c_str());
        return false;
    }
    options->files.assign(operands.begin() + 1, operands.end());
    return true;
}

void PrintLine(const char* text, FILE* out) {
    std::fputs(text ? text : "", out);
    std::fputc('\n', out);
}

}  // namespace

int RunSelect(int argc, char** argv) {
    SelectOptions options;
    int exitCode = kExitSuccess;
    if (!ReadOptions(argc, argv, &options, &exitCode)) return exitCode;

    OutputTarget target;
    if (!target.Open("-")) return kExitTrouble;
    FILE* out = target.Stream();
    const std::string& attribute = options.path.attribute;
    long matches = 0;
    bool troubled = false;
    for (const char* file : options.files) {
        XMLDocument document;
        document.SetStrict(options.strict);
        if (LoadDocument(file, &document) != LoadStatus::kLoaded) {
            troubled = true;
            continue;
        }
        ForEachMatch(document, options.path, [&](const XMLElement& element) {
            if (!attribute.empty()) {
                const XMLAttribute* found = element.FindAttribute(attribute.c_str());
                if (!found) return;
                PrintLine(found->Value(), out);
            } else if (options.asXml) {
                // A fresh printer per element, so that each starts at the left margin and
                // ends with its own line break.
                XMLPrinter printer(out);
                element.Accept(&printer);
            } else {
                PrintLine(element.GetText(), out);
            }
            ++matches;
        });
    }
    if (!target.Commit() || troubled) return kExitTrouble;
    return matches > 0 ? kExitSuccess : kExitFailure;
}

}  // namespace quillon::cli
