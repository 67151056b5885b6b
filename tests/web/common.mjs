// Shared by the web tests: where the builds are, seeded random pictures, and
// the native tool's raw mode as the reference.
import { spawnSync } from "node:child_process";
import { resolve } from "node:path";
import zlib from "node:zlib";

export const root = resolve(new URL("../..", import.meta.url).pathname);
export const buildWeb = resolve(root, process.env.SORV_BUILD_WEB || "build-web");
export const sorv = resolve(root, process.env.SORV || "build/cli/sorv");

// xorshift32: the same pictures on every run for a seed.
export function random(seed) {
    let x = seed >>> 0 || 1;
    return () => {
        x ^= x << 13;
        x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5;
        return (x >>>= 0);
    };
}

export function randomPicture(width, height, seed) {
    const next = random(seed);
    const data = new Uint8Array(width * height * 4);
    for (let i = 0; i < data.length; i += 4) {
        const v = next();
        data.set([v & 255, (v >>> 8) & 255, (v >>> 16) & 255, v >>> 24], i);
    }
    return { data, width, height };
}

// The tool's output for an RGBA picture, as RGBA with the input's alpha (the
// tool's raw frames are BGRA, and it writes byte 3 as 0).
export function sorvFilter({ data, width, height }, settings = {}) {
    const bgra = Buffer.from(data);
    for (let i = 0; i < bgra.length; i += 4) [bgra[i], bgra[i + 2]] = [bgra[i + 2], bgra[i]];
    const args = ["--quiet", "--size", `${width}x${height}`];
    for (const [name, value] of Object.entries(settings)) {
        if (typeof value === "boolean" || name === "interlace" || name === "show-noise" || name === "disable") {
            if (value) args.push(`--${name}`);
        } else args.push(`--${name}=${value}`);
    }
    const r = spawnSync(sorv, [...args, "-", "-"], { input: bgra, maxBuffer: 1 << 30 });
    if (r.status !== 0) throw new Error(`sorv ${args.join(" ")}: ${r.stderr}`);
    const out = new Uint8Array(r.stdout);
    for (let i = 0; i < out.length; i += 4) {
        [out[i], out[i + 2]] = [out[i + 2], out[i]];
        out[i + 3] = data[i + 3];
    }
    return out;
}

// The first differing pixel as text, or null.
export function firstDifference(a, b, width) {
    if (a.length !== b.length) return `lengths ${a.length} and ${b.length}`;
    for (let i = 0; i < a.length; i++)
        if (a[i] !== b[i]) {
            const p = i >> 2;
            return `pixel (${p % width}, ${Math.floor(p / width)}) byte ${i & 3}: ${a[i]} vs ${b[i]}`;
        }
    return null;
}

// A PNG of RGB pixels (colour type 2, no colour chunks: browsers take it as sRGB and change nothing).
export function encodePng(width, height, rgb) {
    const crcTable = Array.from({ length: 256 }, (_, n) => {
        let c = n;
        for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
        return c >>> 0;
    });
    const crc = (buf) => {
        let c = 0xffffffff;
        for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8);
        return (c ^ 0xffffffff) >>> 0;
    };
    const chunk = (type, data) => {
        const out = Buffer.alloc(12 + data.length);
        out.writeUInt32BE(data.length, 0);
        out.write(type, 4, "latin1");
        data.copy(out, 8);
        out.writeUInt32BE(crc(out.subarray(4, 8 + data.length)), 8 + data.length);
        return out;
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header.set([8, 2, 0, 0, 0], 8);
    const raw = Buffer.alloc(height * (1 + width * 3));
    for (let y = 0; y < height; y++) Buffer.from(rgb.buffer, rgb.byteOffset + y * width * 3, width * 3).copy(raw, y * (1 + width * 3) + 1);
    return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk("IHDR", header),
                          chunk("IDAT", zlib.deflateSync(raw, { level: 1 })), chunk("IEND", Buffer.alloc(0))]);
}

// A noisy test picture with something to look at: colour gradients, rings and
// bars of fine detail, with seeded noise of the given strength over it.
export function scenePicture(width, height, seed, noise = 24) {
    const next = random(seed);
    const rgb = new Uint8Array(width * height * 3);
    for (let y = 0; y < height; y++)
        for (let x = 0; x < width; x++) {
            const u = x / width, v = y / height;
            const r = Math.hypot(u - 0.3, (v - 0.45) * (height / width)) * width;
            const ring = Math.cos(r * r / (width * 0.8)) * 50;
            const bars = y > height * 0.8 ? (((x >> 2) & 1) * 90 - 45) : 0;
            const base = [40 + 180 * u + ring, 60 + 120 * v + ring * 0.6, 200 - 150 * u * v - ring + bars];
            for (let c = 0; c < 3; c++) {
                const n = ((next() & 255) - 128) * noise / 128;
                rgb[3 * (y * width + x) + c] = Math.max(0, Math.min(255, Math.round(base[c] + bars + n)));
            }
        }
    return rgb;
}
