// Where a command's output goes: the standard output, or a file replaced only once complete.
#ifndef QUILLON_TOOLS_OUTPUT_TARGET_H
#define QUILLON_TOOLS_OUTPUT_TARGET_H

#include <cstdio>
#include <string>

namespace quillon::cli {

// Output to a regular file goes into a temporary file beside it, which takes the place of the
// file only when everything has been written, flushed and synced, so that a failure (a full
// disk, an interrupt) never leaves a half-written file. The file keeps its permissions; a
// symbolic link keeps pointing at the file it named. Devices and pipes are written directly.
class OutputTarget {
  public:
    OutputTarget() = default;
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens the standard output (path "-") or prepares to replace path. On failure reports
    // "quillon: PATH: reason" and returns false.
    bool Open(const char* path);
    // The stream to write to; valid after a successful Open until Commit.
    FILE* Stream() const { return stream; }
    // Checks that every byte was written and puts the file in place. On failure reports it,
    // removes the temporary file and returns false.
    bool Commit();

  private:
    bool OpenReplacement(const std::string& target, unsigned mode);
    bool Fail(int error);
    void RemoveTemporary();

    FILE* stream = nullptr;
    std::string shownName;      // the name used in messages
    std::string targetPath;     // the file that the temporary file replaces
    std::string temporaryPath;  // empty unless a temporary file exists
    bool toStandardOutput = false;
};

}  // namespace quillon::cli

#endif  // QUILLON_TOOLS_OUTPUT_TARGET_H
