// The one-file page in the system's headless Chromium, opened from file:// with
// all network refused: a PNG through #open, a slider moved, the canvas against
// the tool on the same PNG (run from the page's own "copy as" line, which
// names the opened file), entries the number boxes refuse, a broken file and
// a picture above the limit, a video frame, and the screenshot for the README.
// Prints the page's time a frame at 1080p; asserts no speed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { chromium } from "playwright-core";

import { buildWeb, encodePng, firstDifference, root, scenePicture, sorv } from "./common.mjs";

const work = mkdtempSync(join(tmpdir(), "sorv-page-"));
const browserArgs = ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync"];
let context, page;
const requests = [];  // anything but the page's own file, blobs and data

function writePng(name, width, height, seed, noise) {
    const path = join(work, name);
    writeFileSync(path, encodePng(width, height, scenePicture(width, height, seed, noise)));
    return path;
}

// RGBA bytes of a picture file, decoded by ffmpeg.
function decode(path) {
    return new Uint8Array(execFileSync("ffmpeg", ["-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                                       { maxBuffer: 1 << 28 }));
}

async function state() {
    return page.evaluate(() => document.body.dataset.state);
}

async function waitFor(wanted) {
    await page.waitForFunction((s) => document.body.dataset.state === s || document.body.dataset.state === "error",
                               wanted, { timeout: 60000 });
    const now = await state();
    if (now !== wanted) assert.fail(`the page shows "${now}": ${await page.textContent("#message")}`);
}

async function open(path, wanted = "done") {
    await page.setInputFiles("#open", path);
    await waitFor(wanted);
}

// Does what a user would and waits for the next frame shown.
async function nextFrame(action) {
    const shown = await page.evaluate(() => Number(document.body.dataset.shown));
    await action();
    await page.waitForFunction((n) => Number(document.body.dataset.shown) > n || document.body.dataset.state === "error",
                               shown, { timeout: 60000 });
    await waitFor("done");
}

async function setSlider(id, value) {
    await nextFrame(() => page.$eval(`#${id}`, (el, v) => {
        el.value = String(v);
        el.dispatchEvent(new Event("input", { bubbles: true }));
    }, value));
}

async function outputPixels() {
    const b64 = await page.evaluate(() => {
        const c = document.querySelector("canvas#output");
        const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let s = "";
        for (let i = 0; i < d.length; i += 0x8000) s += String.fromCharCode(...d.subarray(i, i + 0x8000));
        return btoa(s);
    });
    return new Uint8Array(Buffer.from(b64, "base64"));
}

before(async () => {
    context = await chromium.launchPersistentContext(join(work, "profile"), {
        executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
        headless: true,
        args: browserArgs,
        viewport: { width: 1280, height: 760 },
    });
    context.on("request", (r) => {
        if (!/^(file|blob|data):/.test(r.url())) requests.push(r.url());
    });
    page = context.pages()[0] || (await context.newPage());
    page.on("pageerror", (e) => console.log(`page error: ${e.message}`));
    await page.goto(pathToFileURL(join(buildWeb, "sorvane.html")).href);
    await waitFor("ready");
});

after(async () => {
    await context?.close();
    rmSync(work, { recursive: true, force: true });
});

describe("the page", () => {
    const png = () => join(work, "scene.png");

    test("loads the SIMD128 module, with controls from the table", async () => {
        assert.equal(await page.evaluate(() => window.sorvane.level), "simd128");
        const ids = await page.evaluate(() => window.sorvane.settings.map((s) => s.name));
        for (const id of ids) assert.ok(await page.$(`#${id}`), `control #${id}`);
        assert.equal(await page.$eval("#f1", (el) => [el.type, el.min, el.max, el.value].join()), "range,0,100,70");
        assert.equal(await page.$eval("#show-noise", (el) => el.type), "checkbox");
        assert.match(await page.$eval("#f1", (el) => el.closest("[title]").title), /band F1/);
        assert.match(await page.textContent("#copy-sorv"), / in\.mp4 out\.mp4$/);  // nothing opened yet
    });

    test("?simd=0 loads the scalar build", async () => {
        const scalar = await context.newPage();
        await scalar.goto(`${pathToFileURL(join(buildWeb, "sorvane.html")).href}?simd=0`);
        await scalar.waitForFunction(() => document.body.dataset.state === "ready");
        assert.equal(await scalar.evaluate(() => window.sorvane.level), "scalar");
        assert.match(await scalar.textContent("#level"), /scalar/);
        await scalar.close();
    });

    test("a PNG through #open, f1 moved: the tool's bytes, from the page's own sorv line run as it is", async () => {
        const [width, height] = [320, 203];
        writePng("scene.png", width, height, 11);
        await open(png());
        await setSlider("f1", 85);
        const shown = await outputPixels();
        assert.equal(shown.length, width * height * 4);

        const line = await page.textContent("#copy-sorv");
        assert.equal(line, "sorv --f1 85 --f2 70 --sharp 2 scene.png scene-sorvane.png");
        execFileSync(sorv, ["--quiet", ...line.split(" ").slice(1)], { cwd: work });
        const expected = decode(join(work, "scene-sorvane.png"));
        for (let i = 3; i < shown.length; i += 4) expected[i] = 255;
        assert.equal(firstDifference(shown, expected, width), null);
    });

    test("the other copy lines carry the same settings", async () => {
        await setSlider("sharp", 3);
        await nextFrame(() => page.check("#show-noise"));
        await nextFrame(() => page.check("#interlace"));
        const text = async (id) => page.textContent(`#${id}`);
        assert.equal(await text("copy-config"), "Config(85,70,3,1,1)");
        assert.match(await text("copy-ffmpeg"), /-vf "frei0r=sorvane:0\.85\|0\.7\|0\.5\|y\|y"/);
        assert.match(await text("copy-melt"), /-filter frei0r\.sorvane f1=0\.85 f2=0\.7 sharp=0\.5 interlace=1 show-noise=1 /);
        assert.match(await text("copy-vapoursynth"),
                     /core\.sorvane\.Denoise\(clip, f1=85, f2=70, sharp=3, interlace=1, show_noise=1\)/);
        await setSlider("sharp", 2);
        assert.match(await text("copy-ffmpeg"), /0\.85\|0\.7\|0\.333333\|y\|y/);  // round(6 x 0.333333) = 2

        // ffmpeg with the frei0r plug-in, given the page's filter string, makes what the page shows.
        const plugin = join(root, "build/frei0r/sorvane.so");
        if (!existsSync(plugin)) return;
        const vf = (await text("copy-ffmpeg")).match(/-vf "([^"]+)"/)[1];
        const out = join(work, "ffmpeg.png");
        execFileSync("ffmpeg", ["-v", "error", "-y", "-i", png(), "-vf", vf, out],
                     { env: { ...process.env, FREI0R_PATH: join(root, "build/frei0r") } });
        const expected = decode(out), shown = await outputPixels();
        for (let i = 3; i < shown.length; i += 4) expected[i] = 255;
        assert.equal(firstDifference(shown, expected, 320), null);
        await nextFrame(() => page.uncheck("#show-noise"));
        await nextFrame(() => page.uncheck("#interlace"));
    });

    test("the number boxes: an integer applies, anything else is refused, saying why, and the box shows what applies",
         async () => {
        const sorvLine = () => page.textContent("#copy-sorv");
        await nextFrame(() => page.fill("#f1-value", "-40"));
        assert.match(await sorvLine(), /^sorv --f1=-40 --f2 70 /);
        assert.equal(await page.$eval("#f1", (el) => el.value), "0");  // the slider at its end
        for (const [entry, why] of [["12.5", "not an integer"], ["abc", "not a number"], ["", "empty"],
                                    ["2147483648", "beyond 32 bits"]]) {
            await page.fill("#f1-value", entry);
            assert.equal(await page.isVisible("#f1-note"), true, entry);
            assert.equal(await page.textContent("#f1-note"), `"${entry}" refused: ${why}${why.startsWith("beyond") ?
                         " (-2147483648 to 2147483647)" : ""}; -40 stays in force`);
            assert.match(await sorvLine(), /^sorv --f1=-40 /, entry);
        }
        await page.press("#f1-value", "Tab");  // the entry ends: the box shows the value in force
        assert.equal(await page.inputValue("#f1-value"), "-40");
        assert.equal(await page.isVisible("#f1-note"), true);
        await nextFrame(() => page.fill("#f1-value", " 85 "));
        assert.equal(await page.isVisible("#f1-note"), false);
        assert.match(await sorvLine(), /^sorv --f1 85 /);
        assert.equal(await state(), "done");
    });

    test("the tool's line quotes a name for the shell, and writes a kind it cannot write as PNG", async () => {
        const gif = join(work, "it's a -scene.gif");
        execFileSync("ffmpeg", ["-v", "error", "-y", "-i", png(), gif]);
        await open(gif);
        const line = await page.textContent("#copy-sorv");
        assert.match(line, / 'it'\\''s a -scene\.gif' 'it'\\''s a -scene-sorvane\.png'$/);
        execFileSync("bash", ["-c", `"$SORV" --quiet ${line.slice("sorv ".length)}`], { cwd: work, env: { ...process.env, SORV: sorv } });
        assert.ok(existsSync(join(work, "it's a -scene-sorvane.png")));
        await open(png());
    });

    test("a broken file and a picture above the limit give a message; the page then works again", async () => {
        const broken = join(work, "broken.png");
        writeFileSync(broken, Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), Buffer.alloc(300, 7)]));
        await open(broken, "error");
        assert.match(await page.textContent("#message"), /Cannot open "broken\.png"/);

        // 10001 x 10001 is just above the 100 megapixels the page takes.
        const big = join(work, "big.png");
        writeFileSync(big, encodePng(10001, 10001, new Uint8Array(10001 * 10001 * 3)));
        await open(big, "error");
        assert.match(await page.textContent("#message"), /Cannot open "big\.png": 10001x10001 is more than the 100 megapixels/);

        await open(png());
        assert.equal(await page.textContent("#message"), "");
    });

    test("a video: a frame picked with the time slider", async () => {
        const video = join(work, "clip.webm");
        execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc2=size=176x144:rate=10:duration=2",
                                "-c:v", "libvpx", "-b:v", "1M", video]);
        await open(video);
        assert.equal(await page.isVisible("#time-slider"), true);
        assert.match(await page.textContent("#copy-sorv"), / clip\.webm clip-sorvane\.webm$/);
        const first = await outputPixels();
        await setSlider("time-slider", 1.5);  // the frame comes after the seek
        const later = await outputPixels();
        assert.notEqual(firstDifference(first, later, 176), null, "another frame is shown");
    });

    test("1080p: time a frame as the page shows it, and the screenshot", async () => {
        writePng("hd.png", 1920, 1080, 5);
        await open(join(work, "hd.png"));
        const times = [];
        for (const f1 of [60, 75, 90, 65, 80, 70, 85]) {
            await setSlider("f1", f1);
            times.push(parseFloat(await page.textContent("#time")));
        }
        times.sort((a, b) => a - b);
        console.log(`# the page's preview, 1920x1080, simd128 in the page's workers: median ${times[3].toFixed(1)} ms a frame ` +
                    `(min ${times[0].toFixed(1)}, max ${times[6].toFixed(1)})`);

        writePng("shot.png", 960, 600, 21, 28);
        await open(join(work, "shot.png"));
        await nextFrame(() => page.click("#reset"));
        await setSlider("f1", 85);
        await page.selectOption("#zoom", "2");  // 200 %, centred: the noise is plain to see
        await page.screenshot({ path: join(buildWeb, "web.png") });
        assert.deepEqual(requests, [], "the page made network requests");
    });
});
