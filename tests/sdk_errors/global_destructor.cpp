// A global whose destructor would have to be registered when the library
// loads: refused like a constructor, naming it.
namespace press {
struct Buffer {
    ~Buffer() { bytes[0] = 0; }
    char bytes[64];
};
Buffer g_log_buffer;
}  // namespace press

char* log_buffer() { return press::g_log_buffer.bytes; }
