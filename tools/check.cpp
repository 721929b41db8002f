// The check command: report every file that is not well formed, one line each.
#include <cstdio>

#include "cli.h"

namespace quillon::cli {

namespace {

const char kCheckHelp[] =
    "Usage: quillon check [--lenient] FILE...\n"
    "Parse each FILE (\"-\" for the standard input) as XML 1.0, strictly: every violation of\n"
    "well-formedness is reported. Nothing is printed for a well-formed file; for each other\n"
    "one, one line on the standard error:\n"
    "  FILE:LINE: XML_ERROR_NAME: detail\n"
    "\n"
    "  --lenient   check only what the library's default parse refuses\n"
    "  -h, --help  show this help\n"
    "\n"
    "Exit status: 0 when every FILE is well formed, 1 when any is not, 2 for a usage error\n"
    "or a FILE that cannot be read.\n";

}  // namespace

int RunCheck(int argc, char** argv) {
    ArgReader args("check", argc, argv);
    bool lenient = false;
    while (args.NextOption()) {
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(kCheckHelp, stdout);
            return kExitSuccess;
        }
        if (args.Is("--lenient")) {
            lenient = true;
            continue;
        }
        args.RejectCurrent();
    }
    if (args.Operands().empty()) args.Reject("no FILE given");
    if (args.Failed()) return kExitTrouble;

    bool malformed = false;
    bool unreadable = false;
    for (const char* file : args.Operands()) {
        // One document per file: each parse starts from a clean error state and memory.
        XMLDocument document;
        document.SetStrict(!lenient);
        switch (LoadDocument(file, &document)) {
            case LoadStatus::kLoaded:
                break;
            case LoadStatus::kMalformed:
                malformed = true;
                break;
            case LoadStatus::kUnreadable:
                unreadable = true;
                break;
        }
    }
    if (unreadable) return kExitTrouble;
    return malformed ? kExitFailure : kExitSuccess;
}

}  // namespace quillon::cli
