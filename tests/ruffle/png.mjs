// Reads the pixels of a PNG as Chromium's screenshots write them: 8 bits per
// channel, RGB or RGBA, not interlaced.
import { inflateSync } from "node:zlib";

export function decodePng(buf) {
    if (buf.readUInt32BE(0) !== 0x89504e47) throw new Error("not a PNG file");
    let width = 0, height = 0, channels = 0;
    const data = [];
    for (let at = 8; at < buf.length;) {
        const length = buf.readUInt32BE(at);
        const type = buf.toString("latin1", at + 4, at + 8);
        const body = buf.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            const depth = body[8], colour = body[9], interlace = body[12];
            if (depth !== 8 || (colour !== 2 && colour !== 6) || interlace !== 0)
                throw new Error(`unsupported PNG (depth ${depth}, colour type ${colour}, interlace ${interlace})`);
            channels = colour === 6 ? 4 : 3;
        } else if (type === "IDAT") {
            data.push(body);
        } else if (type === "IEND") {
            break;
        }
        at += 12 + length;
    }
    const raw = inflateSync(Buffer.concat(data));
    const stride = width * channels;
    const px = Buffer.alloc(stride * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (stride + 1)];
        const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
        for (let i = 0; i < stride; ++i) {
            const a = i >= channels ? px[y * stride + i - channels] : 0;
            const b = y > 0 ? px[(y - 1) * stride + i] : 0;
            const c = y > 0 && i >= channels ? px[(y - 1) * stride + i - channels] : 0;
            let v = line[i];
            if (filter === 1) v += a;
            else if (filter === 2) v += b;
            else if (filter === 3) v += (a + b) >> 1;
            else if (filter === 4) {
                const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
                v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            px[y * stride + i] = v & 0xff;
        }
    }
    return {
        width,
        height,
        rgb(x, y) {
            const i = (y * width + x) * channels;
            return [px[i], px[i + 1], px[i + 2]];
        },
    };
}
