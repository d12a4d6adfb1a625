// insights/data.txt on any text. Properties: what the reader takes writes out
// as text that reads back to a store writing the same text; the same text
// with CR LF line ends (which the quick reader of cell lines leaves to the
// line reader) reads to the same store; and the report and the advice are
// made from such a store without fault.
#include "fuzz_support.h"
#include "insights.h"

#include <string>

using quorl::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorl::fuzz::host();
    fps::InsightStore read;
    fps::read_data_text(read, quorl::fuzz::str_of(data, size));
    quorl::rt::String written = fps::data_text(read);

    fps::InsightStore again;
    fps::read_data_text(again, written.view());
    check(fps::data_text(again).view() == written.view());

    std::string crlf;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') crlf += '\r';
        crlf += static_cast<char>(data[i]);
    }
    fps::InsightStore slow;
    fps::read_data_text(slow, quorl::rt::Str(crlf));
    check(fps::data_text(slow).view() == written.view());

    fps::refresh_advice(read, 60.0f, false, 0);
    quorl::rt::String report = fps::write_report(read, 60.0f, false, 0);
    check(!report.empty());
    return 0;
}
