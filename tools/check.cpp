// The check command: report every file that is not well formed, from files and folders, with
// the files parsed in parallel and the reports printed in a fixed order.
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.h"

namespace quillon::cli {

namespace {

namespace fs = std::filesystem;

// More parallel parses than this gain nothing on any machine the tool runs on, and each one
// holds a whole document in memory.
constexpr unsigned kMaxJobs = 256;

const char kCheckHelp[] =
    "Usage: quillon check [--lenient] [-j N] FILE|FOLDER...\n"
    "Parse each FILE (\"-\" for the standard input) and every *.xml file below each FOLDER\n"
    "as XML 1.0, strictly: every violation of well-formedness is reported.\n"
    "Nothing is printed for a well-formed file; for each other one, a report on the standard\n"
    "error, in the order of the arguments and of the sorted folder listing:\n"
    "  FILE:LINE:COLUMN: XML_ERROR_NAME: detail\n"
    "followed by the source line and a caret under the column.\n"
    "\n"
    "  --lenient     check only what the library's default parse refuses\n"
    "  -j, --jobs N  parse N files at once (default: the processors it may use)\n"
    "  -h, --help    show this help\n"
    "\n"
    "Exit status: 0 when every file is well formed, 1 when any is not, 2 for a usage error\n"
    "or a file or folder that cannot be read.\n";

// One file to check and, once it has been, what came of it.
struct Task {
    std::string path;
    std::string messages;  // the reports, printed when the task's turn comes
    LoadStatus status = LoadStatus::kLoaded;
    bool done = false;
    bool outOfMemory = false;  // too little memory even for the report
};

// Adds every *.xml file below folder, in sorted order, as a task. A folder that cannot be read
// (wholly or in part) becomes a task that only reports that.
void AddFolder(const std::string& folder, std::vector<Task>* tasks) {
    std::vector<std::string> files;
    std::error_code error;
    // Links to folders are not followed, so that a link cycle cannot make the walk endless.
    fs::recursive_directory_iterator it(folder, error), end;
    for (; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        if (it->path().extension() == ".xml" && it->is_regular_file(kindError)) {
            files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    for (std::string& file : files) {
        tasks->push_back(Task{std::move(file), {}, LoadStatus::kLoaded, false});
    }
    if (error) {
        Task failed;
        failed.path = folder;
        failed.messages = "quillon: " + folder + ": " + error.message() + "\n";
        failed.status = LoadStatus::kUnreadable;
        failed.done = true;
        tasks->push_back(std::move(failed));
    }
}

// The processors this process may run on (a CPU affinity mask, as taskset or a container sets
// it, may allow fewer than the machine has).
unsigned UsableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    const unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors;
}

bool IsFolder(const char* path) {
    std::error_code error;
    return std::strcmp(path, "-") != 0 && fs::is_directory(path, error);
}

void CheckOne(Task* task, bool strict) {
    try {
        // One document per file: each parse starts from a clean error state and memory.
        XMLDocument document;
        document.SetStrict(strict);
        task->status = LoadDocument(task->path.c_str(), &document, &task->messages);
    } catch (const std::bad_alloc&) {
        // LoadDocument reports running out of memory itself, unless the report cannot be
        // made either: then it is printed without being stored.
        task->status = LoadStatus::kUnreadable;
        task->outOfMemory = true;
    }
}

// Runs the tasks on up to jobs threads; the reports are printed in task order as soon as each
// task and all before it are done.
void CheckAll(std::vector<Task>* tasks, unsigned jobs, bool strict) {
    std::mutex mutex;
    std::condition_variable finished;
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= tasks->size()) return;
            Task& task = (*tasks)[i];
            if (!task.done) CheckOne(&task, strict);
            {
                std::lock_guard<std::mutex> lock(mutex);
                task.done = true;
            }
            finished.notify_one();
        }
    };

    std::vector<std::thread> workers;
    const size_t wanted = std::min<size_t>(jobs, tasks->size());
    if (wanted > 1) {
        try {
            for (size_t i = 0; i < wanted; ++i)
                workers.emplace_back(work);
        } catch (const std::exception&) {
            // Fewer threads than asked for: those that started do the work.
        }
    }
    if (workers.empty()) work();

    for (Task& task : *tasks) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [&] { return task.done; });
        }
        std::fputs(task.messages.c_str(), stderr);
        if (task.outOfMemory)
            std::fprintf(stderr, "quillon: %s: out of memory\n", DisplayName(task.path.c_str()));
        std::string().swap(task.messages);
    }
    for (std::thread& worker : workers)
        worker.join();
}

}  // namespace

int RunCheck(int argc, char** argv) {
    ArgReader args("check", argc, argv);
    unsigned jobs = std::min(UsableProcessors(), kMaxJobs);
    bool lenient = false;
    const char* value = nullptr;
    while (args.NextOption()) {
        if (args.Is("--help") || args.Is("-h")) {
            std::fputs(kCheckHelp, stdout);
            return kExitSuccess;
        }
        if (args.Is("--lenient")) {
            lenient = true;
            continue;
        }
        if (args.IsValued("--jobs", &value) || args.IsValued("-j", &value)) {
            if (!value) continue;
            char* end = nullptr;
            const long n = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || n < 1 || n > static_cast<long>(kMaxJobs)) {
                args.Reject("--jobs wants a number from 1 to %u, not '%s'", kMaxJobs, value);
                continue;
            }
            jobs = static_cast<unsigned>(n);
            continue;
        }
        args.RejectCurrent();
    }
    if (args.Operands().empty()) args.Reject("no FILE given");
    if (args.Failed()) return kExitTrouble;

    std::vector<Task> tasks;
    for (const char* operand : args.Operands()) {
        if (IsFolder(operand)) {
            AddFolder(operand, &tasks);
        } else {
            tasks.push_back(Task{operand, {}, LoadStatus::kLoaded, false});
        }
    }
    CheckAll(&tasks, jobs, !lenient);

    bool malformed = false;
    bool unreadable = false;
    for (const Task& task : tasks) {
        malformed |= task.status == LoadStatus::kMalformed;
        unreadable |= task.status == LoadStatus::kUnreadable;
    }
    if (unreadable) return kExitTrouble;
    return malformed ? kExitFailure : kExitSuccess;
}

}  // namespace quillon::cli
