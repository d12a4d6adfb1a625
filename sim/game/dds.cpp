/*
 * Decodes an uncompressed 32-bit DDS image into tightly packed RGBA rows. read_dds checks the
 * header and the length of the data before it touches the output, so a refused file leaves the
 * output as it was. The channel masks become byte offsets, which lets one copying loop serve any
 * order of the channels.
 */
#include "dds.h"

namespace sim {

namespace {

constexpr size_t kHeaderBytes = 128;  // "DDS " and the 124-byte header
constexpr uint32_t kFlagCaps = 0x1, kFlagHeight = 0x2, kFlagWidth = 0x4, kFlagPitch = 0x8, kFlagPixelFormat = 0x1000;
constexpr uint32_t kPfAlpha = 0x1, kPfFourCC = 0x4, kPfRgb = 0x40;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr int kMaxSide = 16384;

uint32_t u32(std::string_view f, size_t at) {
    uint32_t v = 0;
    // Reads a little-endian number, highest byte first. The caller must make sure that four bytes
    // exist at this offset. The cast stops bytes above 0x7F from being sign-extended.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(f[at + static_cast<size_t>(i)]);
    return v;
}

// The byte of the pixel word a mask selects: 0 to 3, or -1 when the mask is
// not one whole byte.
int byte_of(uint32_t mask) {
    // The mask 0x00FF0000 gives 2. As the pixel word is little-endian, that is also the byte's
    // offset within the pixel in the file.
    for (int b = 0; b < 4; ++b)
        if (mask == 0xFFu << (8 * b)) return b;
    return -1;
}

bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool read_dds(std::string_view f, RgbaImage* out, std::string* error) {
    // The length is tested first, which keeps all the header reads below in bounds.
    if (f.size() < kHeaderBytes || f.substr(0, 4) != "DDS ") return fail(error, "not a DDS file");
    if (u32(f, 4) != 124) return fail(error, "the header size is not 124");
    uint32_t flags = u32(f, 8);
    uint32_t needed = kFlagCaps | kFlagHeight | kFlagWidth | kFlagPixelFormat;
    if ((flags & needed) != needed) return fail(error, "the header lacks caps, height, width or pixel format");
    uint32_t height = u32(f, 12), width = u32(f, 16), pitch = u32(f, 20);
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return fail(error, "the size is out of range");
    if (u32(f, 76) != 32) return fail(error, "the pixel format size is not 32");
    uint32_t pf = u32(f, 80);
    if (pf & kPfFourCC) return fail(error, "compressed pixels are not read");
    if (!(pf & kPfRgb)) return fail(error, "the pixels are not RGB");
    if (u32(f, 88) != 32) return fail(error, "the pixels are not 32 bits");
    int r = byte_of(u32(f, 92)), g = byte_of(u32(f, 96)), b = byte_of(u32(f, 100));
    bool alpha = (pf & kPfAlpha) != 0;
    // Without the alpha flag the mask is ignored, and the copy below makes each pixel opaque.
    int a = alpha ? byte_of(u32(f, 104)) : -1;
    if (r < 0 || g < 0 || b < 0 || (alpha && a < 0)) return fail(error, "the channel masks are not whole bytes");
    if (r == g || r == b || g == b || (alpha && (a == r || a == g || a == b)))
        return fail(error, "two channels share a byte");
    if (!(u32(f, 108) & kCapsTexture)) return fail(error, "the caps do not say texture");
    size_t row = size_t(width) * 4;
    // The pitch field counts only when its flag is set; otherwise the rows are taken to be packed.
    size_t stride = (flags & kFlagPitch) ? pitch : row;
    if (stride < row) return fail(error, "the pitch is shorter than a row");
    // The last row needs only its pixels, not its padding: a width of 2, a height of 3 and a pitch
    // of 16 need 40 bytes. Data after that is ignored.
    if (f.size() - kHeaderBytes < stride * (height - 1) + row) return fail(error, "the file ends inside the pixels");

    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    out->rgba.resize(row * height);
    for (size_t y = 0; y < height; ++y) {
        // Source rows are a stride apart and output rows are packed, so any padding is dropped
        // here.
        const char* src = f.data() + kHeaderBytes + y * stride;
        uint8_t* dst = out->rgba.data() + y * row;
        for (size_t x = 0; x < width; ++x, src += 4, dst += 4) {
            dst[0] = static_cast<uint8_t>(src[r]);
            dst[1] = static_cast<uint8_t>(src[g]);
            dst[2] = static_cast<uint8_t>(src[b]);
            dst[3] = alpha ? static_cast<uint8_t>(src[a]) : 0xFF;
        }
    }
    return true;
}

}  // namespace sim
