// The quillon command-line tool: check, format, query and edit XML from the shell.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "cli.h"

#ifndef QUILLON_VERSION
// Has to be a string literal, since main joins it to "quillon " at compile time.
#define QUILLON_VERSION "unknown"
#endif

namespace {

const char kToolHelp[] =
    "Usage: quillon COMMAND [OPTIONS] FILE...\n"
    "Check, format, query and edit XML documents. FILE \"-\" is the standard input.\n"
    "\n"
    "Commands:\n"
    "  check FILE|FOLDER...  report the files that are not well formed\n"
    "  format [OPTIONS] FILE print a document indented (or compact) again\n"
    "  select EXPR FILE...   print what the XPath expression EXPR selects or computes\n"
    "  edit EDIT... FILE     update, delete, insert or rename the nodes XPath selects\n"
    "\n"
    "  -h, --help            show this help; 'quillon COMMAND --help' for a command\n"
    "  --version             show the version\n"
    "\n"
    "Exit status: 0 for success, 1 when a file is not well formed or select matched\n"
    "nothing, 2 for a usage error or a file that cannot be read or written.\n";

// Help and version texts go to the standard output too; a failure to write them is an error.
int FinishStandardOutput() {
    // The flush brings out errors of text still in the buffer, and the error flag keeps those of
    // earlier writes.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return quillon::cli::kExitSuccess;
    quillon::cli::Complain("standard output: %s", std::strerror(errno ? errno : EIO));
    return quillon::cli::kExitTrouble;
}

struct Command {
    const char* name;
    // Gets only the arguments after the command's name, so argv[0] is the first option or operand.
    int (*run)(int argc, char** argv);
};

// main looks commands up here, while kToolHelp lists them by hand: a new command needs an entry in
// both.
constexpr Command kCommands[] = {
    {"check", quillon::cli::RunCheck},
    {"format", quillon::cli::RunFormat},
    {"select", quillon::cli::RunSelect},
    {"edit", quillon::cli::RunEdit},
};

}  // namespace

int main(int argc, char** argv) {
    using namespace quillon::cli;
    // Past this test argv[1] exists and argc - 2 below cannot be negative.
    if (argc < 2) {
        Complain("no command given (see 'quillon --help')");
        return kExitTrouble;
    }
    const char* name = argv[1];
    if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 ||
        std::strcmp(name, "help") == 0) {
        std::fputs(kToolHelp, stdout);
        return FinishStandardOutput();
    }
    if (std::strcmp(name, "--version") == 0) {
        std::puts("quillon " QUILLON_VERSION);
        return FinishStandardOutput();
    }
    for (const Command& command : kCommands) {
        if (std::strcmp(name, command.name) != 0) continue;
        int result;
        try {
            // For "quillon format --compact a.xml" argc is 4, and the command gets 2 arguments
            // starting at "--compact".
            result = command.run(argc - 2, argv + 2);
        } catch (const std::bad_alloc&) {
            // The commands catch this per file; what is left is output or bookkeeping.
            Complain("%s: out of memory", command.name);
            return kExitTrouble;
        }
        // A command's own failure status is kept. Only a success is checked against the standard
        // output, where a write may have failed unnoticed, as with a command's help text.
        return result == kExitSuccess ? FinishStandardOutput() : result;
    }
    // Reached only when no entry of kCommands matched; a leading dash merely changes the wording
    // of the message.
    if (name[0] == '-')
        Complain("unknown option '%s' (see 'quillon --help')", name);
    else
        Complain("unknown command '%s' (see 'quillon --help')", name);
    return kExitTrouble;
}
