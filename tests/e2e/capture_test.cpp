// The capture reader: every real capture of tests/data/captures (and, when
// the shared folder is beside the repository, the MangoHud and FrameView
// logs read from there) gives its format, stream, rows and frame times; small
// texts for what real files do to a reader: byte-order marks, CR LF, a
// missing last line feed, NA and empty cells, rows out of order, several
// processes and swap chains, OCAT's short rows, quoted cells with commas,
// cells with blanks in front, and headers it does not know.
#include "capture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace fs = std::filesystem;

namespace {

// Captures under this folder have to be there: RealCaptures passes over an absent file only when
// its case is marked shared, so one lost from here fails the test at the read.
std::string data_dir() { return std::string(QUORL_SOURCE_DIR) + "/tests/data/captures"; }
std::string shared_dir() { return std::string(QUORL_SOURCE_DIR) + "/../shared/captures"; }

// Each file is read with default options, so the reader has to recognise the format from the text
// and pick the stream itself. The numbers in the table belong to the files' present contents;
// replacing a capture means working out its row again.
TEST(Capture, RealCaptures) {
    struct {
        const char* file;
        bool shared;  // read from ../shared/captures (no licence to copy them here)
        const char* format;
        const char* stream;
        // `rows` counts the chosen stream, `other_rows` the rows of the streams left out, and
        // `streams` counts the chosen one too. In presentmon-default-case0.csv that is 197 + 160 =
        // 357 rows spread over 10 streams; a file with a single stream has 0 other rows and 1
        // stream.
        size_t rows, other_rows, streams;
        double first_ms, last_ms, sum_ms;  // the sum as a decimal sum of the column's text
    } cases[] = {
        {"presentmon-default-case0.csv", false, "PresentMon (default metrics)",
         "dwm.exe pid 1268 swap chain 0x224B280A1C0", 197, 160, 10, 16.4754, 17.0864, 4804.0319},
        {"presentmon-default-case5.csv", false, "PresentMon (default metrics)",
         "PresentBench.exe pid 24892 swap chain 0x2A70D2CAC00", 258, 389, 7, 11.0622, 11.0554, 2902.5974},
        {"presentmon-v1metrics-case0.csv", false, "PresentMon --v1_metrics",
         "dwm.exe pid 1268 swap chain 0x00000224B280A1C0", 199, 169, 10, 16.4754, 50.1157, 4870.4841},
        {"presentmon-v2metrics-case0.csv", false, "PresentMon --v2_metrics",
         "dwm.exe pid 1268 swap chain 0x224B280A1C0", 197, 160, 10, 16.3893, 17.1166, 4803.9992},
        {"presentmon-1x-csgo.csv", false, "PresentMon 1.x", "csgo.exe pid 27396 swap chain 0x000000001AB0B4C0", 4265, 0,
         1, 10.564, 6.282, 36168.414},
        {"presentmon-1x-farcry.csv", false, "PresentMon 1.x",
         "FarCryNewDawn.exe pid 9208 swap chain 0x00000259DAE0BCF0", 1171, 0, 1, 16.811, 12.547, 15255.999},
        {"ocat-metroexodus.csv", false, "OCAT", "MetroExodus.exe pid 13840 swap chain 0x00000000215D7910", 2502, 0, 1,
         9.681, 9.877, 25386.433},
        {"capframex-re2.csv", false, "CapFrameX", "re2.exe pid 1936 swap chain 0x0000000076F3DB00", 7285, 0, 1, 3.387,
         3.681, 25443.206},
        {"frameview-witcher3.csv", true, "FrameView", "witcher3.exe pid 1832 swap chain 0x000002900C071B50", 1146, 0, 1,
         30.063, 21.729, 26929.546},
        {"frameview-alanwake2-dlss-quality.csv", true, "FrameView",
         "AlanWake2.exe pid 11720 swap chain 0x000001610132BAA0", 2047, 0, 1, 14.742, 14.707, 30025.899},
        {"mangohud-run1.csv", true, "MangoHud", "the whole log (no process column)", 298, 0, 1, 4.18737, 3.89377,
         1235.48607},
        {"mangohud-run2.csv", true, "MangoHud", "the whole log (no process column)", 298, 0, 1, 4.22523, 4.56765,
         1233.12071},
    };
    // Counted rather than skipped on the spot, because GTEST_SKIP returns from the test and would
    // drop the cases still to come.
    size_t skipped = 0;
    for (const auto& c : cases) {
        // The checks below are the same lines for all the files, so the trace is what tells which
        // capture failed.
        SCOPED_TRACE(c.file);
        std::string path = (c.shared ? shared_dir() : data_dir()) + "/" + c.file;
        if (c.shared && !fs::exists(path)) {
            ++skipped;
            continue;
        }
        sim::Capture cap;
        std::string error;
        // An ASSERT leaves the whole test, not just this turn of the loop: after a failed read the
        // later captures are not tried.
        ASSERT_TRUE(sim::read_capture_file(path, {}, &cap, &error)) << error;
        EXPECT_EQ(cap.format, c.format);
        EXPECT_EQ(cap.stream, c.stream);
        EXPECT_EQ(cap.rows, c.rows);
        EXPECT_EQ(cap.skipped, 0u);  // no frame-time cell of these files is NA
        // Despite its name, `other_streams` holds a number of rows, not of streams; the streams
        // themselves are counted by `streams.size()` on the next line.
        EXPECT_EQ(cap.other_streams, c.other_rows);
        EXPECT_EQ(cap.streams.size(), c.streams);
        EXPECT_FALSE(cap.reordered);  // time goes back only across streams
        // True only for MangoHud, whose rows are samples of an interval and not single frames. The
        // std::string is needed because `==` between two `const char*` would compare addresses
        // instead of text.
        EXPECT_EQ(cap.samples, std::string(c.format) == "MangoHud");
        // Has to be an ASSERT: `front()` and `back()` below are undefined on an empty vector. The
        // size can equal `rows` here only because no row was skipped; in general `rows` counts the
        // skipped ones as well.
        ASSERT_EQ(cap.frame_ms.size(), c.rows);
        // Compared exactly, first and last alike: the reader must turn the cell's text into the
        // same double as the compiler makes of the literal.
        EXPECT_EQ(cap.frame_ms.front(), c.first_ms);
        EXPECT_EQ(cap.frame_ms.back(), c.last_ms);
        // Adding thousands of doubles gathers rounding error that the decimal sum lacks, hence the
        // tolerance. The start value must stay 0.0: with a plain 0 std::accumulate would add in
        // int and cut off the fraction at each step.
        EXPECT_NEAR(std::accumulate(cap.frame_ms.begin(), cap.frame_ms.end(), 0.0), c.sum_ms, 1e-6);
    }
    // Reached after the loop, so the captures that were present have been checked by now. A
    // failure recorded there still counts, since googletest reports a test that both failed and
    // skipped as failed.
    if (skipped > 0)
        GTEST_SKIP() << skipped << " captures without a licence to copy them are read from " << shared_dir()
                     << ", which is absent";
}

// The quantity replayed: FrameTime is no time between presents; a MangoHud
// row is a sample of an interval.
TEST(Capture, QuantityNamesWhatWasReplayed) {
    // One data row is enough, as the quantity follows from the frame-time column. The column's
    // name is repeated as the header spells it, so `MsBetweenPresents` and `msBetweenPresents`
    // give different texts although both mean the time between presents.
    struct {
        const char* text;
        const char* quantity;
    } cases[] = {
        {"Application,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents\na,1,0x1,0.1,16\n",
         "MsBetweenPresents: time between presents"},
        {"Application,ProcessID,SwapChainAddress,TimeInSeconds,msBetweenPresents\na,1,0x1,0.1,16\n",
         "msBetweenPresents: time between presents"},
        {"Application,ProcessID,SwapChainAddress,CPUStartQPC,FrameTime\na,1,0x1,100,16\n",
         "FrameTime: CPU start to next CPU start (not the time between presents)"},
        {"fps,frametime,elapsed\n60,16.6,100000000\n",
         "frametime: one sample per ~100 ms logging interval, not one per frame"},
    };
    // No process is named and each text holds a single stream, so the choice of a stream plays no
    // part in these cases.
    for (const auto& c : cases) {
        sim::Capture cap;
        std::string error;
        ASSERT_TRUE(sim::read_capture(c.text, {}, &cap, &error)) << error;
        EXPECT_EQ(cap.quantity, c.quantity);
    }
}

// The --v1_metrics file has the default file's frames for dwm.exe, and two
// more at its end.
TEST(Capture, V1MetricsHoldsTheDefaultFramesAndTwoMore) {
    sim::Capture v1, def;
    std::string error;
    ASSERT_TRUE(sim::read_capture_file(data_dir() + "/presentmon-v1metrics-case0.csv", {}, &v1, &error)) << error;
    ASSERT_TRUE(sim::read_capture_file(data_dir() + "/presentmon-default-case0.csv", {}, &def, &error)) << error;
    // The lengths are settled first, as an ASSERT, because the next line steps a fixed distance
    // into `v1`: 199 frames against 197.
    ASSERT_EQ(v1.frame_ms.size(), def.frame_ms.size() + 2);
    // 197 is the default file's frame count, the same as in RealCaptures, and has to change
    // together with that file. The frames must match exactly and in order; only the two at the end
    // of `v1` stay out of the comparison.
    EXPECT_EQ(std::vector<double>(v1.frame_ms.begin(), v1.frame_ms.begin() + 197), def.frame_ms);
}

// Six columns with the frame time last and no line feed at the end, so that each text adds its
// own, `\n` or `\r\n`. A row such as `a.exe,1,0x1,0,0.3` has five fields and so ends before its
// frame time.
const char* const kHeader = "Application,ProcessID,SwapChainAddress,Dropped,TimeInSeconds,MsBetweenPresents";

TEST(Capture, TextsThatTrapAReader) {
    struct {
        const char* what;
        std::string text;
        // The format first, then the process by name or id; `{}` leaves both to the reader. Naming
        // `b.EXE` shows the difference: a.exe has the most rows, 3, but the reader must take
        // B.exe's swap chain 0x2 with 2 rows, and leave out 3 + 1 = 4 rows of 2 streams.
        sim::CaptureOptions opts;
        const char* format;
        const char* stream;
        // The frame times of the chosen stream in the order they are replayed, which need not be
        // the order of the text. Rows at 0.3, 0.1, 0.2 and NA with 30, 10, 20 and 25 ms become 10,
        // 20, 30, 25: the row without a time goes last.
        std::vector<double> frames;
        // `skipped` counts rows of the chosen stream that have no frame time; rows of other
        // streams go into `other_rows` instead.
        size_t skipped, other_rows;
        bool reordered;
        // The full list in order, so an empty one demands that the reader stays silent. The
        // wording follows the count, as in `1 row has` and `2 rows have`.
        std::vector<std::string> notes;
    } cases[] = {
        {"a byte-order mark, CR LF and no line feed after the last row",
         std::string("\xEF\xBB\xBF") + kHeader + "\r\na.exe,1,0x1,0,0.10,16.5\r\na.exe,1,0x1,1,0.12,17.25",
         {}, "PresentMon 1.x", "a.exe pid 1 swap chain 0x1", {16.5, 17.25}, 0, 0, false, {}},
        {"NA and empty frame-time cells, a row cut short before it, blank lines",
         std::string(kHeader) +
             "\na.exe,1,0x1,0,0.1,NA\n\na.exe,1,0x1,0,0.2,\na.exe,1,0x1,0,0.3\na.exe,1,0x1,0,0.4,20\n",
         {}, "PresentMon 1.x", "a.exe pid 1 swap chain 0x1", {20}, 3, 0, false,
         {"1 row has fewer fields than the header",
          "3 rows without a frame time (NA, empty or missing MsBetweenPresents) left out"}},
        {"rows out of time order within a stream; another stream's times go back without counting",
         std::string(kHeader) + "\na.exe,1,0x1,0,0.3,30\nb.exe,2,0x2,0,0.0,5\na.exe,1,0x1,0,0.1,10\n"
                                "a.exe,1,0x1,0,0.2,20\na.exe,1,0x1,0,NA,25\n",
         {}, "PresentMon 1.x", "a.exe pid 1 swap chain 0x1", {10, 20, 30, 25}, 0, 1, true,
         {"1 row of 1 other stream (processes and swap chains) left out",
          "the stream's rows were not in time order: put in order by TimeInSeconds"}},
        {"the busiest stream by default, a process's busiest swap chain when named, any case",
         std::string(kHeader) + "\na.exe,1,0x1,0,0.1,1\nB.exe,2,0x0,0,0.1,2\nB.exe,2,0x2,0,0.1,3\nB.exe,2,0x2,0,0.2,4\n"
                                "a.exe,1,0x1,0,0.2,5\na.exe,1,0x1,0,0.3,6\n",
         {"auto", "b.EXE"}, "PresentMon 1.x", "B.exe pid 2 swap chain 0x2", {3, 4}, 0, 4, false,
         {"4 rows of 2 other streams (processes and swap chains) left out"}},
        {"a process by its id",
         std::string(kHeader) + "\na.exe,1,0x1,0,0.1,1\nb.exe,2,0x2,0,0.1,3\na.exe,1,0x1,0,0.2,5\n", {"auto", "2"},
         "PresentMon 1.x", "b.exe pid 2 swap chain 0x2", {3}, 0, 2, false,
         {"2 rows of 1 other stream (processes and swap chains) left out"}},
        {"OCAT: system information in quoted cells with commas on the first row only",
         "Application,ProcessID,SwapChainAddress,Dropped,TimeInSeconds,MsBetweenPresents,Motherboard,OS,Comment\n"
         "m.exe,7,0x9,0,0.01,9.5,\"Board, Inc. (X)\",\"Windows 10, 64-bit\",Test\n"
         "m.exe,7,0x9,0,0.02,10.25\nm.exe,7,0x9,0,0.03,11\n",
         {}, "OCAT", "m.exe pid 7 swap chain 0x9", {9.5, 10.25, 11}, 0, 0, false,
         {"2 rows have fewer fields than the header (OCAT fills its system information on the first row only)"}},
        {"FrameView: cells with a blank in front",
         "Application,GPU,ProcessID,SwapChainAddress,TimeInSeconds,MsBetweenPresents,Render Queue Depth,GPU0Temp(C)\n"
         "w.exe,GPU X,5,0x3,100.5, 16.25, 82, 45\nw.exe,GPU X,5,0x3,100.52,\t17.5 ,NA,NA\n",
         {}, "FrameView", "w.exe pid 5 swap chain 0x3", {16.25, 17.5}, 0, 0, false, {}},
        {"CapFrameX: //key=value lines before the header",
         std::string("//GameName=re2.exe\n//Comment=Test\n") + kHeader + "\nr.exe,1,0x1,1,0,3.5\n", {}, "CapFrameX",
         "r.exe pid 1 swap chain 0x1", {3.5}, 0, 0, false, {"2 `//key=value` lines before the header skipped"}},
        {"MangoHud: two lines of system information, an empty driver cell",
         "os,cpu,gpu,ram,kernel,driver,cpuscheduler\nLinux,CPU,GPU,1,6.1,,performance\n"
         "fps,frametime,cpu_load,elapsed\n238.8,4.1875,21,333365637\n240,4.25,20,433400000\n",
         {}, "MangoHud", "the whole log (no process column)", {4.1875, 4.25}, 0, 0, false,
         {"the two lines of system information before the header skipped"}},
        {"the default metric set: CPUStartQPC beside MsBetweenPresents is not --v2_metrics",
         "Application,ProcessID,SwapChainAddress,FrameType,TimeInQPC,MsBetweenPresents,CPUStartQPC,MsBetweenAppStart\n"
         "d.exe,3,0x4,Application,200,16.5,100,16.25\n",
         {}, "PresentMon (default metrics)", "d.exe pid 3 swap chain 0x4", {16.5}, 0, 0, false, {}},
        {"a format asked for that the header allows",
         std::string(kHeader) + "\na.exe,1,0x1,0,0.1,16\n", {"frameview", ""}, "FrameView",
         "a.exe pid 1 swap chain 0x1", {16}, 0, 0, false,
         {"read as FrameView as asked; the header looks like PresentMon 1.x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Capture cap;
        std::string error;
        ASSERT_TRUE(sim::read_capture(c.text, c.opts, &cap, &error)) << error;
        EXPECT_EQ(cap.format, c.format);
        EXPECT_EQ(cap.stream, c.stream);
        EXPECT_EQ(cap.frame_ms, c.frames);
        EXPECT_EQ(cap.skipped, c.skipped);
        EXPECT_EQ(cap.other_streams, c.other_rows);
        // A row without a frame time is still a row of the stream, while a blank line is none: the
        // case with NA cells has 1 frame and 3 skipped rows, so 4 rows in spite of the blank line
        // between them.
        EXPECT_EQ(cap.rows, c.frames.size() + c.skipped);
        EXPECT_EQ(cap.reordered, c.reordered);
        EXPECT_EQ(cap.notes, c.notes);
    }
}

// Covers input the reader has to refuse with a message that says where or why. A single missing
// frame time is no error, only a skipped row, but a stream with nothing else is one.
TEST(Capture, Errors) {
    struct {
        const char* what;
        std::string text;
        // The options shape the message too: with no format given, the reader lists the columns of
        // all the formats it looked for, but when `mangohud` is asked for it names only
        // `frametime`.
        sim::CaptureOptions opts;
        const char* error;
    } cases[] = {
        {"no text", "", {}, "no header line: the capture is empty"},
        {"a header without rows", std::string(kHeader) + "\n", {}, "line 1: a header without rows"},
        {"an unknown header", "time,fps\n0.1,60\n", {},
         "line 1: no frame-time column; looked for MsBetweenPresents (PresentMon 1.x and its default metrics, OCAT, "
         "CapFrameX, FrameView), msBetweenPresents (PresentMon --v1_metrics), FrameTime (PresentMon --v2_metrics), "
         "frametime (MangoHud), frame_ms (quorl_fps's bench/bench_NNN.csv) (the header reads time,fps)"},
        {"a format whose column the header lacks", std::string(kHeader) + "\na.exe,1,0x1,0,0.1,16\n",
         {"mangohud", ""},
         "line 1: no frame-time column; looked for frametime (the header reads "
         "Application,ProcessID,SwapChainAddress,Dropped,TimeInSeconds,MsBetweenPresents)"},
        {"an unknown format", std::string(kHeader) + "\na.exe,1,0x1,0,0.1,16\n", {"ocat2", ""},
         "unknown format `ocat2` (auto, presentmon, mangohud, ocat, frameview, quorl_fps)"},
        {"a frame time that is no number", std::string(kHeader) + "\na.exe,1,0x1,0,0.1,16\na.exe,1,0x1,0,0.2,1x6\n", {},
         "line 3: MsBetweenPresents is `1x6`, not a number"},
        {"a quote not closed", std::string(kHeader) + "\na.exe,1,\"0x1,0,0.1,16\n", {},
         "line 2: a quoted cell is not closed"},
        {"an unknown process",
         std::string(kHeader) + "\na.exe,1,0x1,0,0.1,16\nb.exe,2,0x2,0,0.1,16\na.exe,1,0x1,0,0.2,16\n",
         {"auto", "c.exe"},
         "no stream of process `c.exe`; the capture has: a.exe pid 1 swap chain 0x1 (2 rows); b.exe pid 2 swap chain "
         "0x2 (1 row)"},
        {"only NA frame times", std::string(kHeader) + "\na.exe,1,0x1,0,0.1,NA\n", {},
         "no frame times: every MsBetweenPresents cell of a.exe pid 1 swap chain 0x1 is NA, empty or missing (1 row)"},
        {"system information without a header", "os,cpu,gpu\nLinux,CPU,GPU\n", {},
         "line 2: the system information ends without a header line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Capture cap;
        std::string error;
        // An EXPECT, unlike in the tests above: should a text be accepted by mistake, the message
        // is still compared and the remaining cases still run. Nothing is checked about `cap`
        // after a refusal.
        EXPECT_FALSE(sim::read_capture(c.text, c.opts, &cap, &error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
