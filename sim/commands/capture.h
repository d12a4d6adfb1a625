// Frame-time captures of the common recording tools read as one list of
// frame times: PresentMon (1.x, its current default metric set, --v1_metrics
// and --v2_metrics), OCAT, CapFrameX, FrameView and MangoHud logs, and
// quorl_fps's own benchmark files (bench/bench_NNN.csv). The format
// is told from the header (and the lines before it); rows of other processes
// and swap chains are left out, and the chosen stream's rows are put in time
// order when they are not.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace sim {

struct CaptureOptions {
    // "auto", "presentmon", "mangohud", "ocat", "frameview" or "quorl_fps".
    std::string format = "auto";
    // An Application name (any case) or a ProcessID; empty: the stream with
    // the most rows.
    std::string process;
};

// One stream of a capture: the rows of one Application, ProcessID and
// SwapChainAddress (a MangoHud log is one stream of its own).
struct CaptureStream {
    std::string application, process_id, swap_chain;
    size_t rows = 0;
    std::string name() const;  // "dwm.exe pid 1268 swap chain 0x224B280A1C0"
};

struct Capture {
    // "PresentMon 1.x", "PresentMon (default metrics)", "PresentMon --v1_metrics",
    // "PresentMon --v2_metrics", "OCAT", "CapFrameX", "FrameView", "MangoHud",
    // "quorl_fps benchmark".
    std::string format;
    // The column replayed and what it measures, e.g. "MsBetweenPresents: time
    // between presents".
    std::string quantity;
    std::string column;  // the frame-time column's name
    std::string stream;  // the chosen stream's name
    // The rows are samples of a logging interval (MangoHud), not frames.
    bool samples = false;
    std::vector<double> frame_ms;  // in time order
    // Rows of the chosen stream; of them skipped for an NA, empty or missing
    // frame-time cell; rows of the other streams left out.
    size_t rows = 0, skipped = 0, other_streams = 0;
    bool reordered = false;  // the stream's rows were not in time order
    std::vector<CaptureStream> streams;  // every stream found, in order of first row
    std::vector<std::string> notes;      // what the reader did, one sentence each
};

// Reads a capture from its text. No files, no state: the text is all it sees.
// False with a message (naming the line where there is one) when the text is
// no capture this reader knows or has no usable frame.
bool read_capture(const std::string& text, const CaptureOptions& opts, Capture* out, std::string* error);
bool read_capture_file(const std::string& path, const CaptureOptions& opts, Capture* out, std::string* error);

// The frame-time formats --format takes.
std::vector<std::string> capture_formats();

}  // namespace sim
