/*
 * Reads a frame-time log in one of several CSV layouts and fills a Capture with the frame times of
 * one stream. read_capture() wraps the text in Lines, which hands out lines cut in place, and
 * Reader::read() does the work: it finds the header, lets detect() or forced() pick a Layout,
 * groups the rows into streams by application, process and swap chain, then keeps the stream
 * choose_stream() picks. Failures come back as false with a message, and libfccp's exceptions are
 * turned into the same form.
 */
#include "capture.h"

#define CSV_IO_NO_THREAD
// libfccp: the cell splitter. Its error records copy file names into fixed
// buffers with strncpy, cut on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-truncation"
#include <libfccp/csv.h>
#pragma GCC diagnostic pop

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace sim {

namespace {

using Quote = io::double_quote_escape<',', '"'>;
using Trim = io::trim_chars<' ', '\t'>;

// The cells of one line: split where a comma stands outside double quotes,
// blanks around each cell trimmed, quotes taken off ("a, ""b""" reads a, "b").
std::vector<std::string> split_cells(char* line) {
    // The line is consumed: cells are cut by writing NULs into it, and chop_next_column sets
    // `line` to null after the last cell. "a,,b" gives three cells and "a," two, the last one
    // empty.
    std::vector<std::string> out;
    while (line != nullptr) {
        char* begin = nullptr;
        char* end = nullptr;
        io::detail::chop_next_column<Quote>(line, begin, end);
        // Trimming comes before unescaping because quotes are taken off only when they are the
        // cell's first and last characters; blanks inside the quotes stay.
        Trim::trim(begin, end);
        Quote::unescape(begin, end);
        out.emplace_back(begin, end);
    }
    return out;
}

bool blank(const char* line) {
    for (; *line != '\0'; ++line)
        if (*line != ' ' && *line != '\t') return false;
    return true;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// from_chars ignores the locale, so the decimal sign is a point. The whole cell must be used up
// ("16.7ms" is refused), and the isfinite test turns away "inf" and "nan", which from_chars
// accepts.
std::optional<double> number(const std::string& cell) {
    double v = 0;
    const char* end = cell.data() + cell.size();
    auto r = std::from_chars(cell.data(), end, v);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

bool missing(const std::string& cell) { return cell.empty() || cell == "NA"; }

struct Header {
    std::vector<std::string> names;
    // Case matters: "MsBetweenPresents" and "msBetweenPresents" lead to different layouts. With
    // duplicate names the first column wins.
    std::optional<size_t> find(const char* name) const {
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::nullopt;
    }
    bool has(const char* name) const { return find(name).has_value(); }
};

// How one format is read: its name, the frame-time column and what it
// measures.
struct Layout {
    std::string format;
    const char* column = nullptr;
    const char* quantity = nullptr;
    // True when a row is a periodic sample and not one frame; only the MangoHud layout sets it.
    bool samples = false;
};

constexpr const char* kBetweenPresents = "time between presents";

// The PresentMon layouts, told apart by their frame-time column and the
// columns only the current default set has (CPUStartQPC alone says nothing:
// the default set and --v2_metrics both have it).
std::optional<Layout> presentmon_layout(const Header& h, bool slash_preamble) {
    // Several layouts share this name, so other evidence decides: `//` lines mean CapFrameX,
    // FrameType or MsBetweenAppStart mean the default metrics, and none of these means 1.x.
    if (h.has("MsBetweenPresents")) {
        std::string f = slash_preamble                                        ? "CapFrameX"
                        : h.has("FrameType") || h.has("MsBetweenAppStart") ? "PresentMon (default metrics)"
                                                                              : "PresentMon 1.x";
        return Layout{f, "MsBetweenPresents", kBetweenPresents};
    }
    if (h.has("msBetweenPresents")) return Layout{"PresentMon --v1_metrics", "msBetweenPresents", kBetweenPresents};
    if (h.has("FrameTime"))
        return Layout{"PresentMon --v2_metrics", "FrameTime",
                      "CPU start to next CPU start (not the time between presents)"};
    return std::nullopt;
}

// The mod's own benchmark file (bench/bench_NNN.csv): "t_ms,frame_ms".
std::optional<Layout> bench_layout(const Header& h) {
    if (!h.has("frame_ms")) return std::nullopt;
    return Layout{"quorl_fps benchmark", "frame_ms", "the frame time the mod sampled"};
}

std::optional<Layout> mangohud_layout(const Header& h) {
    if (!h.has("frametime")) return std::nullopt;
    return Layout{"MangoHud", "frametime", "one sample per ~100 ms logging interval, not one per frame", true};
}

// What the header looks like without being told.
std::optional<Layout> detect(const Header& h, bool slash_preamble) {
    if (std::optional<Layout> m = mangohud_layout(h)) return m;
    if (std::optional<Layout> b = bench_layout(h)) return b;
    // OCAT and FrameView share PresentMon's column, so they must be tested before
    // presentmon_layout(), which would claim the header. With `//` lines the test is skipped, so
    // that a CapFrameX file with a Motherboard column isn't taken for OCAT.
    if (h.has("MsBetweenPresents") && !slash_preamble) {
        if (h.has("Render Queue Depth")) return Layout{"FrameView", "MsBetweenPresents", kBetweenPresents};
        if (h.has("Motherboard")) return Layout{"OCAT", "MsBetweenPresents", kBetweenPresents};
    }
    return presentmon_layout(h, slash_preamble);
}

// The layout a --format names, as far as the header has its column.
std::optional<Layout> forced(const std::string& format, const Header& h, bool slash_preamble) {
    if (format == "mangohud") return mangohud_layout(h);
    if (format == "quorl_fps") return bench_layout(h);
    if (format == "presentmon") return presentmon_layout(h, slash_preamble);
    // Only "ocat" and "frameview" get here: Reader::read() handles "auto" and refuses unknown
    // names first.
    if (!h.has("MsBetweenPresents")) return std::nullopt;
    return Layout{format == "ocat" ? "OCAT" : "FrameView", "MsBetweenPresents", kBetweenPresents};
}

const char* looked_for(const std::string& format) {
    if (format == "mangohud") return "frametime";
    if (format == "quorl_fps") return "frame_ms";
    if (format == "presentmon") return "MsBetweenPresents, msBetweenPresents, FrameTime";
    if (format == "ocat" || format == "frameview") return "MsBetweenPresents";
    return "MsBetweenPresents (PresentMon 1.x and its default metrics, OCAT, CapFrameX, FrameView), "
           "msBetweenPresents (PresentMon --v1_metrics), FrameTime (PresentMon --v2_metrics), frametime (MangoHud), frame_ms (quorl_fps's bench/bench_NNN.csv)";
}

// The header's first cells, for a message.
std::string header_start(const Header& h) {
    std::string out;
    for (size_t i = 0; i < h.names.size() && i < 6; ++i) out += (i ? "," : "") + h.names[i];
    if (h.names.size() > 6) out += ",…";
    return out;
}

struct Row {
    size_t stream = 0;
    size_t line = 0;
    double time = 0;
    std::optional<double> ms;  // empty: NA, empty or missing
};

// The columns the rows are ordered by within a stream, best first.
constexpr const char* kTimeColumns[] = {"TimeInQPC", "CPUStartQPC", "QPCTime", "TimeInSeconds", "elapsed", "t_ms"};

std::string count_text(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The stream --process names, the busiest of its swap chains.
std::optional<size_t> choose_stream(const std::vector<CaptureStream>& streams, const std::string& process) {
    std::optional<size_t> best;
    auto consider = [&](size_t i) {
        // Strictly greater, so among equals the first stream seen wins: row counts of 10, 25 and
        // 25 choose the second.
        if (!best || streams[i].rows > streams[*best].rows) best = i;
    };
    if (process.empty()) {
        for (size_t i = 0; i < streams.size(); ++i) consider(i);
        return best;
    }
    bool digits = std::all_of(process.begin(), process.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Digits are tried as a process id first. The name is compared only when no id matched, so a
    // program whose name is a number can still be found.
    if (digits)
        for (size_t i = 0; i < streams.size(); ++i)
            if (streams[i].process_id == process) consider(i);
    if (!best)
        for (size_t i = 0; i < streams.size(); ++i)
            if (lower(streams[i].application) == lower(process)) consider(i);
    return best;
}

// The text's lines, cut in place in a copy of it: at each "\n", a "\r" before
// it taken off, the last line read with or without its line feed. The lines
// are counted from 1 for the messages; a line keeps libfccp's limit of
// 2^24 - 1 bytes.
class Lines {
public:
    // The pointers lead into text_'s own buffer, so a Lines object must not be copied or moved
    // once built; Reader::read() takes it by reference.
    Lines(const char* begin, const char* end) : text_(begin, end) {
        at_ = text_.data();
        end_ = at_ + text_.size();
    }

    char* next_line() {
        if (at_ == end_) return nullptr;
        ++line_;
        char* begin = at_;
        char* feed = static_cast<char*>(std::memchr(begin, '\n', static_cast<size_t>(end_ - begin)));
        if (feed == nullptr) feed = end_;  // the terminating NUL of text_
        // The 1 stands for the line feed: 2^24 - 1 bytes, a "\r" included, give 2^24 and pass,
        // while one byte more throws.
        if (feed - begin + 1 > kLongestLine) {
            io::error::line_length_limit_exceeded err;
            err.set_file_name("capture");
            err.set_file_line(line_);
            throw err;
        }
        // at_ reaches end_ after the last line, with or without its feed, so the next call returns
        // null: "a\n" is one line.
        at_ = feed == end_ ? end_ : feed + 1;
        *feed = '\0';
        if (feed != begin && feed[-1] == '\r') feed[-1] = '\0';
        return begin;
    }

    unsigned get_file_line() const { return line_; }

private:
    static constexpr long kLongestLine = 1L << 24;
    std::string text_;
    char* at_ = nullptr;
    char* end_ = nullptr;
    unsigned line_ = 0;
};

struct Reader {
    const CaptureOptions& opts;
    Capture* out;
    std::string* error;

    // Returns false so that read() can set the message and leave in one statement.
    bool fail(const std::string& what) {
        *error = what;
        return false;
    }

    bool read(Lines& lines);
};

// Works in order: preamble, header, layout, all rows, then the choice of stream, the time order
// and the frame times. The stream can't be chosen earlier because the busiest one is known only
// after the last row. On false, `out` may be partly filled.
bool Reader::read(Lines& lines) {
    // The lines before the header: CapFrameX's "//key=value" lines, or
    // MangoHud's system information (its names, then its values).
    char* line = nullptr;
    size_t slash_lines = 0;
    bool system_info = false;
    while ((line = lines.next_line()) != nullptr) {
        if (blank(line)) continue;
        if (line[0] == '/' && line[1] == '/') {
            ++slash_lines;
            continue;
        }
        break;
    }
    if (line == nullptr) return fail("no header line: the capture is empty");
    Header h{split_cells(line)};
    // MangoHud's line of names is recognised by os and cpu without frametime. The first
    // next_line() passes over the values and the second fetches the real header, so `h` must be
    // split again.
    if (!h.has("frametime") && h.has("os") && h.has("cpu")) {
        system_info = true;
        if (lines.next_line() == nullptr || (line = lines.next_line()) == nullptr)
            return fail("line " + std::to_string(lines.get_file_line()) +
                        ": the system information ends without a header line");
        h = Header{split_cells(line)};
    }
    const size_t header_line = lines.get_file_line();

    std::optional<Layout> layout;
    // Detection runs even when a format is asked for, so that a mismatch can be noted; the asked
    // format still wins.
    std::optional<Layout> seen = detect(h, slash_lines > 0);
    if (opts.format == "auto" || opts.format.empty()) {
        layout = seen;
    } else if (const std::vector<std::string> known = capture_formats();
               std::find(known.begin(), known.end(), opts.format) == known.end()) {
        return fail("unknown format `" + opts.format + "` (auto, presentmon, mangohud, ocat, frameview, quorl_fps)");
    } else {
        layout = forced(opts.format, h, slash_lines > 0);
        if (layout && seen && seen->format != layout->format)
            out->notes.push_back("read as " + layout->format + " as asked; the header looks like " + seen->format);
    }
    if (!layout)
        return fail("line " + std::to_string(header_line) + ": no frame-time column; looked for " +
                    looked_for(opts.format) + " (the header reads " + header_start(h) + ")");

    out->format = layout->format;
    out->column = layout->column;
    out->quantity = std::string(layout->column) + ": " + layout->quantity;
    out->samples = layout->samples;
    if (slash_lines > 0)
        out->notes.push_back(count_text(slash_lines, "`//key=value` line", "`//key=value` lines") +
                             " before the header skipped");
    if (system_info) out->notes.push_back("the two lines of system information before the header skipped");

    // The dereference holds because each Layout is built only after the header was found to have
    // its column.
    const size_t frame_col = *h.find(layout->column);
    std::optional<size_t> app_col = h.find("Application"), pid_col = h.find("ProcessID"),
                          chain_col = h.find("SwapChainAddress");
    std::optional<size_t> time_col;
    const char* time_name = nullptr;
    for (const char* name : kTimeColumns)
        if ((time_col = h.find(name))) {
            time_name = name;
            break;
        }

    std::vector<Row> rows;
    size_t short_rows = 0;
    while ((line = lines.next_line()) != nullptr) {
        if (blank(line)) continue;
        const size_t at = lines.get_file_line();
        std::vector<std::string> cells = split_cells(line);
        // Short rows are kept: cell() gives an empty string for a column past the row's end, so a
        // missing frame time counts as skipped and a missing process column as an empty key.
        if (cells.size() < h.names.size()) ++short_rows;
        auto cell = [&](std::optional<size_t> col) -> std::string {
            return col && *col < cells.size() ? cells[*col] : std::string();
        };
        CaptureStream key{cell(app_col), cell(pid_col), cell(chain_col)};
        size_t s = 0;
        // A stream is matched on all three fields. A new combination is appended, so streams stand
        // in order of first appearance and Row::stream stays a valid index.
        while (s < out->streams.size() &&
               (out->streams[s].application != key.application || out->streams[s].process_id != key.process_id ||
                out->streams[s].swap_chain != key.swap_chain))
            ++s;
        if (s == out->streams.size()) out->streams.push_back(key);
        ++out->streams[s].rows;

        Row r;
        r.stream = s;
        r.line = at;
        std::string ms = cell(frame_col);
        // An empty or "NA" cell leaves `ms` unset, but other unreadable text fails the whole
        // capture, even in a stream that would not be chosen.
        if (!missing(ms)) {
            r.ms = number(ms);
            if (!r.ms)
                return fail("line " + std::to_string(at) + ": " + layout->column + " is `" + ms +
                            "`, not a number");
        }
        // A row without a time of its own keeps its place after the one before it.
        std::optional<double> t = time_col ? number(cell(time_col)) : std::nullopt;
        // NaN is only a mark here; it must be replaced before the sort, whose comparison needs
        // ordered values.
        r.time = t ? *t : std::nan("");
        rows.push_back(r);
    }
    if (rows.empty()) return fail("line " + std::to_string(header_line) + ": a header without rows");
    if (short_rows > 0)
        out->notes.push_back(count_text(short_rows, "row has", "rows have") + " fewer fields than the header" +
                             (layout->format == "OCAT" ? " (OCAT fills its system information on the first row only)"
                                                       : ""));

    std::optional<size_t> chosen = choose_stream(out->streams, opts.process);
    if (!chosen) {
        std::string list;
        for (const CaptureStream& s : out->streams)
            list += (list.empty() ? "" : "; ") + s.name() + " (" + count_text(s.rows, "row", "rows") + ")";
        return fail("no stream of process `" + opts.process + "`; the capture has: " + list);
    }
    const CaptureStream& stream = out->streams[*chosen];
    out->stream = stream.name();
    out->rows = stream.rows;
    out->other_streams = rows.size() - stream.rows;
    if (out->streams.size() > 1)
        out->notes.push_back(count_text(out->other_streams, "row", "rows") + " of " +
                             count_text(out->streams.size() - 1, "other stream", "other streams") +
                             " (processes and swap chains) left out");

    std::vector<Row> mine;
    double last = -INFINITY;
    for (const Row& r : rows) {
        if (r.stream != *chosen) continue;
        Row kept = r;
        // `last` is the highest time so far. Times 5, 7, none, 6 become 5, 7, 7, 6; the 6 is below
        // 7 and sets `reordered`, and the sort gives 5, 6, 7, 7. Rows before the first time get
        // -INFINITY and stay in front.
        if (std::isnan(kept.time)) kept.time = last;
        if (kept.time < last) out->reordered = true;
        last = std::max(last, kept.time);
        mine.push_back(kept);
    }
    if (out->reordered) {
        // Stable, so a row with a borrowed time stays behind the one it was borrowed from.
        // time_name is set here: without a time column every time is -INFINITY and `reordered`
        // stays false.
        std::stable_sort(mine.begin(), mine.end(), [](const Row& a, const Row& b) { return a.time < b.time; });
        out->notes.push_back(std::string("the stream's rows were not in time order: put in order by ") + time_name);
    }
    for (const Row& r : mine) {
        if (r.ms)
            out->frame_ms.push_back(*r.ms);
        else
            ++out->skipped;
    }
    if (out->skipped > 0)
        out->notes.push_back(count_text(out->skipped, "row", "rows") + " without a frame time (NA, empty or missing " +
                             layout->column + ") left out");
    if (out->frame_ms.empty())
        return fail("no frame times: every " + std::string(layout->column) + " cell of " + out->stream +
                    " is NA, empty or missing (" + count_text(out->rows, "row", "rows") + ")");
    return true;
}

}  // namespace

std::string CaptureStream::name() const {
    if (application.empty() && process_id.empty() && swap_chain.empty()) return "the whole log (no process column)";
    // "game.exe", "1234" and "0x1F" give "game.exe pid 1234 swap chain 0x1F"; empty parts are left
    // out.
    std::string out = application.empty() ? "(no name)" : application;
    if (!process_id.empty()) out += " pid " + process_id;
    if (!swap_chain.empty()) out += " swap chain " + swap_chain;
    return out;
}

std::vector<std::string> capture_formats() { return {"auto", "presentmon", "mangohud", "ocat", "frameview", "quorl_fps"}; }

bool read_capture(const std::string& text, const CaptureOptions& opts, Capture* out, std::string* error) {
    *out = Capture{};
    // A UTF-8 byte order mark would otherwise become part of the first column's name, and the
    // exact lookup would miss it.
    size_t skip = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Declared outside the try block so that the handlers can ask it for the line reached. The
    // quoted-cell handler must stay first, since std::exception matches that error too.
    Lines lines(text.data() + skip, text.data() + text.size());
    Reader reader{opts, out, error};
    try {
        return reader.read(lines);
    } catch (const io::error::escaped_string_not_closed&) {
        *error = "line " + std::to_string(lines.get_file_line()) + ": a quoted cell is not closed";
    } catch (const std::exception& e) {
        *error = "line " + std::to_string(lines.get_file_line()) + ": " + e.what();
    }
    return false;
}

bool read_capture_file(const std::string& path, const CaptureOptions& opts, Capture* out, std::string* error) {
    // Binary mode leaves line ends as they are in the file; Lines takes off the "\r" itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "can't read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (!read_capture(ss.str(), opts, out, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace sim
