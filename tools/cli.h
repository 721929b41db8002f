// Shared pieces of the quillon tool: exit codes, messages and the command entry points.
#ifndef QUILLON_TOOLS_CLI_H
#define QUILLON_TOOLS_CLI_H

#include <string>
#include <vector>

#include "quillon.h"

namespace quillon::cli {

// The tool's exit codes. kExitFailure means "the answer is no": a file is not well formed, or
// select found nothing. kExitTrouble means the tool could not do its job: a usage error, a bad
// EXPR, a file that cannot be read or written.
enum ExitCode : int { kExitSuccess = 0, kExitFailure = 1, kExitTrouble = 2 };

// Writes "quillon: " and the formatted message as one line to standard error.
void Complain(const char* format, ...) QUILLON_PRINTF_LIKE(1, 2);

// The name a file is called by in messages: "<stdin>" for "-", else the path as given.
const char* DisplayName(const char* path);

// Walks the arguments of one command. Operands are collected in order; "-" is an operand (the
// standard input) and "--" makes every later argument an operand.
class ArgReader {
  public:
    ArgReader(const char* command, int argc, char** argv);

    // Moves to the next option, collecting operands on the way; false when none is left.
    bool NextOption();
    // True when the current option is flag (a long "--name" or a short "-x" form).
    bool Is(const char* flag) const;
    // True when the current option is the valued option flag; its value is taken from
    // "--name=VALUE", "-xVALUE" or the next argument. A missing value is reported and counts
    // as a usage error (see Failed).
    bool IsValued(const char* flag, const char** value);
    // Reports the current option as unknown.
    void RejectCurrent();
    // Reports a usage error of the command.
    void Reject(const char* format, ...) QUILLON_PRINTF_LIKE(2, 3);

    // The one FILE operand of a command that reads one file; reports none or more than one.
    const char* OneInput();
    // Reports --in-place given with --output or for the standard input.
    void CheckInPlace(bool inPlace, const char* output, const char* input);

    const char* Current() const { return current; }
    const std::vector<const char*>& Operands() const { return operands; }
    bool Failed() const { return failed; }

  private:
    const char* command;
    int argc;
    char** argv;
    int next = 0;
    bool optionsEnded = false;
    bool failed = false;
    const char* current = nullptr;
    std::vector<const char*> operands;
};

// What reading one input into a document came to. On kUnreadable or kMalformed the reason has
// been reported on standard error already.
enum class LoadStatus { kLoaded, kMalformed, kUnreadable };

// Reads the file at path ("-" for the standard input) into document and parses it. A parse
// error is reported in the form editors jump to, "FILE:LINE:COLUMN: XML_ERROR_NAME: detail"
// with an excerpt of the input; a file that cannot be read, or needs more memory than there is,
// as "quillon: FILE: reason". Reports go to messages, or to standard error when it is null.
// After a failure the document may be empty.
LoadStatus LoadDocument(const char* path, XMLDocument* document, std::string* messages = nullptr);

class OutputTarget;
// Ends a command that saved document to target, with saved the save's result: a character the
// output encoding cannot hold is reported as "FILE: XML_ERROR_ENCODING: detail" (FILE the
// input's name) and fails the command; otherwise the output is committed. Returns the exit code.
int FinishSave(const XMLDocument& document, XMLError saved, const char* input,
               OutputTarget* target);

// The command entry points; argv holds the arguments after the command name.
int RunCheck(int argc, char** argv);
int RunFormat(int argc, char** argv);
int RunSelect(int argc, char** argv);
int RunEdit(int argc, char** argv);

}  // namespace quillon::cli

#endif  // QUILLON_TOOLS_CLI_H
