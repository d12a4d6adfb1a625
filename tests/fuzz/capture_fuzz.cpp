// Frame-time captures on any text: quorl-sim's reader of PresentMon, OCAT,
// CapFrameX, FrameView and MangoHud logs. Properties: a capture that reads has
// finite frame times, its counts add up (the chosen stream's rows are its
// frames and skipped rows, the streams' rows are those and the other
// streams'), and the chosen stream is one of those found; the same text with
// CR LF line ends reads the same; and asking for the format the reader told
// from the header gives the same frames.
#include "capture.h"
#include "fuzz_support.h"

#include <cmath>
#include <string>

using quorl::fuzz::check;

namespace {

// The --format name of a format the reader reports.
std::string format_option(const std::string& format) {
    if (format.starts_with("PresentMon") || format == "CapFrameX") return "presentmon";
    if (format == "OCAT") return "ocat";
    if (format == "FrameView") return "frameview";
    if (format.starts_with("quorl_fps")) return "quorl_fps";
    return "mangohud";
}

bool same_read(const sim::Capture& a, const sim::Capture& b) {
    return a.format == b.format && a.column == b.column && a.stream == b.stream && a.frame_ms == b.frame_ms &&
           a.rows == b.rows && a.skipped == b.skipped && a.other_streams == b.other_streams;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    sim::Capture cap;
    std::string error;
    bool ok = sim::read_capture(text, {}, &cap, &error);
    if (!ok) {
        check(!error.empty());
        return 0;
    }
    check(!cap.frame_ms.empty());
    for (double ms : cap.frame_ms) check(std::isfinite(ms));
    check(cap.rows == cap.frame_ms.size() + cap.skipped);
    size_t stream_rows = 0;
    bool chosen_found = false;
    for (const sim::CaptureStream& s : cap.streams) {
        stream_rows += s.rows;
        chosen_found = chosen_found || s.name() == cap.stream;
    }
    check(stream_rows == cap.rows + cap.other_streams);
    check(chosen_found);

    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        sim::Capture again;
        check(sim::read_capture(crlf, {}, &again, &error));
        check(same_read(cap, again));
    }

    sim::CaptureOptions asked;
    asked.format = format_option(cap.format);
    sim::Capture forced;
    check(sim::read_capture(text, asked, &forced, &error));
    check(forced.frame_ms == cap.frame_ms && forced.format == cap.format);
    return 0;
}
