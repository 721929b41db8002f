// Writes a large document straight to a stream with the push interface, without building a tree:
// memory use stays flat however many rows are written.
//
//   push_writer [rows] > rows.xml
#include <quillon.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    const long rows = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    if (rows < 0) {
        std::fprintf(stderr, "usage: push_writer [rows]\n");
        return 2;
    }

    quillon::XMLPrinter printer(stdout);  // stream mode: bytes go to stdout as they are made
    printer.PushHeader(false, true);
    printer.OpenElement("measurements");
    printer.PushAttribute("rows", static_cast<int64_t>(rows));
    for (long i = 0; i < rows; ++i) {
        printer.OpenElement("m");
        printer.PushAttribute("seq", static_cast<int64_t>(i));
        printer.PushAttribute("ok", i % 7 != 0);
        printer.PushText(static_cast<double>(i) * 0.25);
        printer.CloseElement();
    }
    printer.CloseElement();
    // The printer ignores the stream's results; a full disk or a closed pipe shows here.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::perror("push_writer");
        return 1;
    }
    return 0;
}
