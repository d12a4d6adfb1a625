// Placeholder number conversion (integers exact; floats approximate) until the
// full implementation lands.
#include "num.h"

namespace quorl::rt {

int u64_to_chars(char* buf, uint64_t v) {
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

int u64_to_hex(char* buf, uint64_t v, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[16];
    int n = 0;
    do {
        tmp[n++] = digits[v & 15];
        v >>= 4;
    } while (v != 0);
    for (int i = 0; i < n; ++i) buf[i] = tmp[n - 1 - i];
    return n;
}

void append_fixed(String& out, double v, unsigned decimals) {
    if (v < 0) {
        out.push('-');
        v = -v;
    }
    double scale = 1;
    for (unsigned i = 0; i < decimals; ++i) scale *= 10;
    uint64_t whole = static_cast<uint64_t>(v * scale + 0.5);
    char buf[24];
    uint64_t ip = whole / static_cast<uint64_t>(scale);
    out.append(buf, static_cast<size_t>(u64_to_chars(buf, ip)));
    if (decimals > 0) {
        out.push('.');
        uint64_t frac = whole % static_cast<uint64_t>(scale);
        int n = u64_to_chars(buf, frac);
        for (unsigned i = static_cast<unsigned>(n); i < decimals; ++i) out.push('0');
        out.append(buf, static_cast<size_t>(n));
    }
}

void append_shortest(String& out, double v) { append_fixed(out, v, 6); }
void append_shortest(String& out, float v) { append_fixed(out, v, 6); }
int shortest_digits(double, char*, int*) { return 0; }
int shortest_digits(float, char*, int*) { return 0; }
bool parse_f64(Str, double*) { return false; }
bool parse_f32(Str, float*) { return false; }

}  // namespace quorl::rt
