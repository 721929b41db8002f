// Command-line plumbing of the quillon tool: messages and the reading of options and operands.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace quillon::cli {

// Adds the "quillon: " prefix and the line feed itself, so format should hold neither.
void Complain(const char* format, ...) {
    std::fputs("quillon: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

// Returns either path itself or a constant string, so the caller has nothing to free.
const char* DisplayName(const char* path) {
    return std::strcmp(path, "-") == 0 ? "<stdin>" : path;
}

ArgReader::ArgReader(const char* commandName, int count, char** arguments)
    : command(commandName), argc(count), argv(arguments) {}

bool ArgReader::NextOption() {
    while (next < argc) {
        const char* arg = argv[next++];
        // A lone "-" counts as an operand, as it names the standard input. Operands may stand
        // before or between options, and after "--" even "-x" is one.
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            operands.push_back(arg);
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            optionsEnded = true;
            continue;
        }
        current = arg;
        return true;
    }
    current = nullptr;
    return false;
}

bool ArgReader::Is(const char* flag) const {
    return current && std::strcmp(current, flag) == 0;
}

// Returns true when the current option is flag, even if its value is missing: *value is then null
// and the error already reported, so callers must test it.
bool ArgReader::IsValued(const char* flag, const char** value) {
    if (!current) return false;
    const size_t length = std::strlen(flag);
    // This compares only a prefix: "--indented" gets past it for "--indent" and is refused below,
    // because "e" is not "=".
    if (std::strncmp(current, flag, length) != 0) return false;
    const char* rest = current + length;
    const bool isLong = flag[1] == '-';
    if (*rest != '\0') {
        // "--name=VALUE"; a short option takes the rest of its argument as it is: "-oFILE".
        if (isLong && *rest != '=') return false;
        *value = isLong ? rest + 1 : rest;
        return true;
    }
    // next already stands behind the option. The following argument is taken whatever it looks
    // like, so "-o --compact" names an output called "--compact".
    if (next >= argc) {
        Reject("option '%s' needs a value", flag);
        *value = nullptr;
        return true;
    }
    *value = argv[next++];
    return true;
}

void ArgReader::RejectCurrent() {
    Reject("unknown option '%s'", current);
}

void ArgReader::Reject(const char* format, ...) {
    // Only the first usage error is reported: later ones are usually its consequences.
    if (failed) return;
    failed = true;
    // A longer message is cut to fit, still with its terminating NUL.
    char reason[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    Complain("%s: %s (see 'quillon %s --help')", command, reason, command);
}

const char* ArgReader::OneInput() {
    if (operands.empty()) {
        Reject("no FILE given");
    } else if (operands.size() > 1) {
        Reject("one FILE at a time, got %zu", operands.size());
    } else {
        return operands[0];
    }
    return nullptr;
}

void ArgReader::CheckInPlace(bool inPlace, const char* output, const char* input) {
    if (inPlace && output) Reject("--in-place and --output do not go together");
    // input is null when OneInput found no single operand.
    if (inPlace && input && std::strcmp(input, "-") == 0)
        Reject("--in-place needs a file, not the standard input");
}

}  // namespace quillon::cli
