#!/usr/bin/env node
// Speed of the WebAssembly builds under node against the native tool, on the
// same 1920x1080 frames, in the same run: rounds take turns (SIMD128 build,
// scalar build, `sorv --cpu sse2 --threads 1` raw mode) so that all see the
// same machine. Wall and CPU time a frame, median over the rounds. Reports
// speed; asserts nothing.
// Usage: node bench/web_speed.mjs [BUILD_WEB] [SORV] [FRAMES] [ROUNDS]
import { execFileSync, spawnSync } from "node:child_process";
import { openSync, closeSync, readFileSync } from "node:fs";
import { cpus } from "node:os";
import { dirname, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const [buildWeb = "build-web", sorv = "build/cli/sorv", framesArg = "10", roundsArg = "5"] = process.argv.slice(2);
const frames = Number(framesArg), rounds = Number(roundsArg);
const width = 1920, height = 1080, frameBytes = width * height * 4;

const clip = execFileSync(resolve(root, "bench/raw_clip.sh"), [String(frames)], { encoding: "utf8" }).trim();
const bgra = readFileSync(clip);
// The module takes RGBA: red and blue change places.
const rgba = [];
for (let f = 0; f < frames; f++) {
    const frame = new Uint8Array(bgra.subarray(f * frameBytes, (f + 1) * frameBytes));
    for (let i = 0; i < frame.length; i += 4) [frame[i], frame[i + 2]] = [frame[i + 2], frame[i]];
    rgba.push(frame);
}

const { load } = await import(pathToFileURL(resolve(buildWeb, "package/sorvane.js")).href);
const builds = [await load(), await load({ simd: false })];

// CPU seconds of this process's waited-for children (clock ticks in /proc).
function childCpu() {
    const fields = readFileSync("/proc/self/stat", "utf8").replace(/^.*\) /, "").split(" ");
    return (Number(fields[13]) + Number(fields[14])) / 100;  // cutime + cstime
}

function timeWasm(build, n) {
    for (const frame of rgba.slice(0, 2)) build.filter({ data: frame, width, height });  // warm-up, tier-up
    const c0 = process.cpuUsage(), t0 = performance.now();
    for (let f = 0; f < n; f++) build.filter({ data: rgba[f % frames], width, height });
    const c = process.cpuUsage(c0);
    return { wall: (performance.now() - t0) / n, cpu: (c.user + c.system) / 1000 / n };
}

function timeNative() {
    const input = openSync(clip, "r");
    const c0 = childCpu(), t0 = performance.now();
    const r = spawnSync(sorv, ["--quiet", "--cpu", "sse2", "--threads", "1", "--size", `${width}x${height}`, "-", "-"],
                        { stdio: [input, "ignore", "inherit"] });
    const wall = (performance.now() - t0) / frames, cpu = ((childCpu() - c0) * 1000) / frames;
    closeSync(input);
    if (r.status !== 0) throw new Error(`${sorv} failed`);
    return { wall, cpu };
}

const results = { simd128: [], scalar: [], native: [] };
for (let r = 0; r < rounds; r++) {
    results[builds[0].level].push(timeWasm(builds[0], frames));
    results.scalar.push(timeWasm(builds[1], Math.max(2, frames / 4)));
    results.native.push(timeNative());
}

const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const rows = {};
for (const [name, runs] of Object.entries(results)) {
    if (!runs.length) continue;
    rows[name] = { wall: median(runs.map((x) => x.wall)), cpu: median(runs.map((x) => x.cpu)) };
}
console.log(`1920x1080, ${frames} frames, median of ${rounds} rounds taking turns; node ${process.version}, ` +
            `${cpus()[0].model}, ${cpus().length} processors`);
console.log("build                          ms a frame (wall)  Mpix/s  ms CPU a frame  Mpix/s (CPU)  x native (CPU)");
const label = { simd128: "wasm simd128", scalar: "wasm scalar", native: "sorv --cpu sse2 --threads 1" };
for (const [name, { wall, cpu }] of Object.entries(rows)) {
    const mpix = (ms) => (width * height) / ms / 1000;
    console.log(`${label[name].padEnd(30)} ${wall.toFixed(1).padStart(17)}  ${mpix(wall).toFixed(1).padStart(6)}` +
                `  ${cpu.toFixed(1).padStart(14)}  ${mpix(cpu).toFixed(1).padStart(12)}` +
                `  ${(rows.native.cpu / cpu).toFixed(2).padStart(14)}`);
}
