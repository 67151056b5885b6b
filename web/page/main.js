// The page: opens a picture or a video frame, filters it in workers with the
// settings of the controls (made from the engine's table), and shows original
// and filtered side by side with zoom and pan. The parts: workers.js (the
// workers and the frame queue), controls.js, copy.js, viewer.js and source.js
// (what is opened); this file wires them to the page's elements.
import { load } from "../sorvane.js";
import { buildControls } from "./controls.js";
import { copyLines, showCopyLines } from "./copy.js";
import { decodePicture, openVideo, PageError, TooLargeError, VideoFrames } from "./source.js";
import { $, setState } from "./status.js";
import { Viewer } from "./viewer.js";
import { FramePool } from "./workers.js";

function inlineBytes(id) {
    const text = atob($(id).textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
}

// ?simd=0 loads the scalar build (for comparisons).
const simd = new URLSearchParams(location.search).get("simd") !== "0";
const wasm = { simd128: inlineBytes("wasm-simd128"), scalar: inlineBytes("wasm-scalar") };
const sorvane = await load({ wasm, simd });
window.sorvane = sorvane;

const page = {
    opened: null,         // { name, kind: "picture" | "video" } of the file shown
    pictureName: null,    // the name downloads take, without its extension
};
const viewer = new Viewer();

const pool = new FramePool({
    count: Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 4)),
    source: $("worker-source").textContent,
    wasm,
    simd,
    settings: () => ({ ...controls.values }),
    events: {
        ready: () => setState("ready"),
        busy: () => setState("busy"),
        failed: (message) => setState("error", message),
        shown: (imageData, ms, more) => {
            viewer.showOutput(imageData);
            $("time").textContent = `${ms.toFixed(1)} ms a frame`;
            $("download").disabled = false;
            document.body.dataset.shown = String(Number(document.body.dataset.shown) + 1);
            if (!more) setState("done");
        },
    },
});
$("level").textContent = `engine: ${sorvane.level}, ${pool.count} worker${pool.count > 1 ? "s" : ""}`;

const controls = buildControls($("controls"), sorvane.settings, () => {
    refreshCopyLines();
    pool.request();
});
const refreshCopyLines = () => showCopyLines($("copy"), copyLines(sorvane, controls.values, page.opened));

function showPicture(imageData, name) {
    page.pictureName = name;
    viewer.showOriginal(imageData);
    pool.setPicture(imageData);
}

const video = new VideoFrames((imageData) => showPicture(imageData, page.pictureName),
                              (err) => setState("error", `Cannot show the frame: ${err.message}`));

// Our own errors say what is wrong; the browser's decoders only that they failed.
function whyNotOpened(err) {
    if (err instanceof PageError) return err.message;
    if (err instanceof DOMException) return "the browser cannot decode it as a picture or a video";
    return String(err && err.message ? err.message : err);
}

async function openFile(file) {
    if (!file) return;
    const name = file.name.replace(/\.[^.]*$/, "") || "picture";
    setState("busy");  // decoding
    try {
        if (!file.type.startsWith("video/")) {
            try {
                const pixels = await decodePicture(file);
                video.close();
                $("video-controls").hidden = true;
                page.opened = { name: file.name, kind: "picture" };
                refreshCopyLines();
                showPicture(pixels, name);
                return;
            } catch (err) {
                // A file of no declared kind may still be a video.
                if (file.type.startsWith("image/") || err instanceof TooLargeError) throw err;
            }
        }
        video.replace(await openVideo(file));
        page.opened = { name: file.name, kind: "video" };
        page.pictureName = name;
        refreshCopyLines();
        const slider = $("time-slider");
        slider.max = String(video.duration);
        slider.value = "0";
        $("time-value").textContent = "0.00 s";
        $("video-controls").hidden = false;
        // No picture until the first frame is decoded.
        pool.clearPicture();
        video.seek(0);
    } catch (err) {
        setState("error", `Cannot open "${file.name}": ${whyNotOpened(err)}.`);
    }
}

$("open").addEventListener("change", (e) => {
    openFile(e.target.files[0]);
    e.target.value = "";  // the same file again is a new choice
});
$("time-slider").addEventListener("input", (e) => {
    const t = Number(e.target.value);
    $("time-value").textContent = `${t.toFixed(2)} s`;
    video.seek(t);
});
for (const type of ["dragenter", "dragover"])
    document.addEventListener(type, (e) => { e.preventDefault(); $("viewer").classList.add("drop"); });
document.addEventListener("dragleave", () => $("viewer").classList.remove("drop"));
document.addEventListener("drop", (e) => {
    e.preventDefault();
    $("viewer").classList.remove("drop");
    openFile(e.dataTransfer.files[0]);
});

$("download").addEventListener("click", () => {
    $("output").toBlob((blob) => {
        const a = Object.assign(document.createElement("a"), {
            href: URL.createObjectURL(blob),
            download: `${page.pictureName || "picture"}-sorvane.png`,
        });
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, "image/png");
});
$("reset").addEventListener("click", controls.reset);

refreshCopyLines();
