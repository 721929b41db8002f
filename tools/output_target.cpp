// Writing a command's output safely: stream checks, and replacing a file through a temporary.
#include "output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"

namespace quillon::cli {

namespace {

// The temporary file of the replacement in progress, for the signal handler to remove. Kept in
// a fixed buffer because a handler may not allocate.
char pendingTemporary[PATH_MAX + 1];

extern "C" void RemovePendingAndDie(int signalNumber) {
    if (pendingTemporary[0] != '\0') unlink(pendingTemporary);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

// An interrupt while a temporary file exists would leave it behind; remove it on the way out.
void GuardTemporary(const std::string& path) {
    if (path.size() > PATH_MAX) return;
    std::memcpy(pendingTemporary, path.c_str(), path.size() + 1);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signalNumber, RemovePendingAndDie);
}

void UnguardTemporary() {
    pendingTemporary[0] = '\0';
}

// The permissions a newly created file gets: 0666 less the process's umask.
unsigned NewFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666u & ~static_cast<unsigned>(mask);
}

}  // namespace

OutputTarget::~OutputTarget() {
    if (stream && !toStandardOutput) std::fclose(stream);
    RemoveTemporary();
}

bool OutputTarget::Open(const char* path) {
    shownName = path;
    if (std::strcmp(path, "-") == 0) {
        shownName = "standard output";
        toStandardOutput = true;
        stream = stdout;
        errno = 0;
        return true;
    }
    struct stat info;
    if (stat(path, &info) != 0) {
        if (errno != ENOENT) return Fail(errno);
        return OpenReplacement(path, NewFileMode());
    }
    if (S_ISDIR(info.st_mode)) return Fail(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        // A device or a pipe cannot be replaced by a file; write into it as it is.
        stream = std::fopen(path, "wb");
        if (!stream) return Fail(errno);
        errno = 0;
        return true;
    }
    // Replace the file a symbolic link points at, not the link itself.
    char* resolved = realpath(path, nullptr);
    if (!resolved) return Fail(errno);
    const std::string target = resolved;
    std::free(resolved);
    return OpenReplacement(target, static_cast<unsigned>(info.st_mode) & 07777u);
}

bool OutputTarget::OpenReplacement(const std::string& target, unsigned mode) {
    targetPath = target;
    // The temporary file must be in the target's own folder: rename cannot cross file systems.
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + base + ".XXXXXX";
    const int descriptor = mkstemp(&pattern[0]);
    if (descriptor < 0) {
        const int error = errno;
        // The folder refuses, not the file (which may well be writable): say so.
        if (error == EACCES || error == EPERM) {
            Complain("%s: %s (no temporary file can be made beside it)", shownName.c_str(),
                     std::strerror(error));
            return false;
        }
        return Fail(error);
    }
    temporaryPath = pattern;
    GuardTemporary(temporaryPath);
    if (fchmod(descriptor, static_cast<mode_t>(mode)) != 0) {
        const int error = errno;
        close(descriptor);
        return Fail(error);
    }
    stream = fdopen(descriptor, "wb");
    if (!stream) {
        const int error = errno;
        close(descriptor);
        return Fail(error);
    }
    errno = 0;
    return true;
}

bool OutputTarget::Commit() {
    // The printer does not look at the results of its writes; the stream's error flag and the
    // final flush tell whether every byte got out.
    if (std::fflush(stream) != 0 || std::ferror(stream)) return Fail(errno);
    if (toStandardOutput) return true;
    if (!temporaryPath.empty() && fsync(fileno(stream)) != 0) return Fail(errno);
    FILE* written = stream;
    stream = nullptr;
    if (std::fclose(written) != 0) return Fail(errno);
    if (temporaryPath.empty()) return true;
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0) return Fail(errno);
    temporaryPath.clear();
    UnguardTemporary();
    return true;
}

bool OutputTarget::Fail(int error) {
    Complain("%s: %s", shownName.c_str(), error ? std::strerror(error) : "write error");
    if (stream && !toStandardOutput) std::fclose(stream);
    stream = nullptr;
    RemoveTemporary();
    return false;
}

void OutputTarget::RemoveTemporary() {
    if (temporaryPath.empty()) return;
    unlink(temporaryPath.c_str());
    temporaryPath.clear();
    UnguardTemporary();
}

int FinishSave(const XMLDocument& document, XMLError saved, const char* input,
               OutputTarget* target) {
    if (saved == XML_ERROR_ENCODING) {
        // The message's detail, after "Line number=N: ", names the character and where it is.
        const char* detail = std::strstr(document.ErrorStr(), "Line number=");
        detail = detail ? std::strstr(detail, ": ") : nullptr;
        std::fprintf(stderr, "%s: XML_ERROR_ENCODING: %s\n", DisplayName(input),
                     detail ? detail + 2 : "");
        return kExitFailure;
    }
    return target->Commit() ? kExitSuccess : kExitTrouble;
}

}  // namespace quillon::cli
