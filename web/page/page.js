// The page: opens a picture or a video frame, filters it in workers with the
// settings of the controls (made from the engine's table), and shows original
// and filtered side by side with zoom and pan. The latest settings always win:
// one frame is in the workers at a time, and moves made meanwhile collapse
// into the next one.
const $ = (id) => document.getElementById(id);
const PAGE_MAX_PIXELS = 100e6;  // larger pictures are refused with a message

function setState(state, message = "") {
    document.body.dataset.state = state;
    $("message").textContent = message;
}

function inlineBytes(id) {
    const text = atob($(id).textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
}

// ?simd=0 loads the scalar build (for comparisons).
const wantSimd = new URLSearchParams(location.search).get("simd") !== "0";
const wasm = { simd128: inlineBytes("wasm-simd128"), scalar: inlineBytes("wasm-scalar") };
const sorvane = await load({ wasm, simd: wantSimd });
window.sorvane = sorvane;

const values = {};  // setting name -> integer, as the controls stand

// ---- The workers and the queue of one frame ----
// A picture is cut into bands of rows, one per worker. Each worker holds its
// band with MARGIN more rows on either side and returns the band's own rows:
// an output pixel reads only its own source pixel and the luma of pixels at
// most 6 field rows (12 picture rows) away, so the bands give exactly the
// bytes of the whole picture filtered at once.
const MARGIN = 12;
const MIN_BAND_ROWS = 64;
const workerUrl = URL.createObjectURL(new Blob([$("worker-source").textContent], { type: "text/javascript" }));
const workers = [];
let workersReady = 0;
let picture = null;        // { width, height, name }
let generation = 0;        // of the picture the workers hold
let bands = [];            // { from, to, keepFrom, keepTo } per worker in use, in picture rows
let frame = null;          // the frame in the workers: { id, started, pending, data }
let wanted = false;        // the settings changed since that frame was sent

function requestFilter() {
    if (!picture || !bands.length || workersReady < workers.length) return;
    wanted = true;
    pump();
}

function pump() {
    if (frame || !wanted) return;
    wanted = false;
    setState("busy");
    frame = { id: generation, started: performance.now(), pending: bands.length, failed: null,
              data: new Uint8ClampedArray(picture.width * picture.height * 4) };
    for (let i = 0; i < bands.length; i++)
        workers[i].postMessage({ type: "filter", id: generation, settings: { ...values } });
}

function bandDone(i, m) {
    if (!frame) {  // a worker that could not load its module
        if (m.type === "error") setState("error", m.message);
        return;
    }
    if (m.type === "error") frame.failed = m.message;
    else if (m.id === frame.id && m.id === generation) {
        const b = bands[i], rowBytes = picture.width * 4;
        frame.data.set(new Uint8Array(m.data, (b.keepFrom - b.from) * rowBytes, (b.keepTo - b.keepFrom) * rowBytes),
                       b.keepFrom * rowBytes);
    }
    if (--frame.pending > 0) return;
    const done = frame;
    frame = null;
    if (done.failed) {
        setState("error", done.failed);
    } else if (done.id !== generation) {  // a frame of a picture that has been replaced since
        wanted = wanted || picture !== null;
    } else {
        $("output").getContext("2d").putImageData(new ImageData(done.data, picture.width, picture.height), 0, 0);
        $("time").textContent = `${(performance.now() - done.started).toFixed(1)} ms a frame`;
        $("download").disabled = false;
        document.body.dataset.shown = String(Number(document.body.dataset.shown) + 1);
        if (!wanted) setState("done");
    }
    pump();
}

// Hands a picture's bands to the workers.
function sendPicture(imageData) {
    const { width, height, data } = imageData;
    const n = Math.max(1, Math.min(workers.length, Math.floor(height / MIN_BAND_ROWS)));
    bands = [];
    for (let i = 0; i < n; i++) {
        const keepFrom = Math.floor((height * i) / n), keepTo = Math.floor((height * (i + 1)) / n);
        const b = { keepFrom, keepTo, from: Math.max(0, keepFrom - MARGIN), to: Math.min(height, keepTo + MARGIN) };
        bands.push(b);
        const rows = data.slice(b.from * width * 4, b.to * width * 4);
        workers[i].postMessage({ type: "picture", data: rows.buffer, width, height: b.to - b.from }, [rows.buffer]);
    }
}

const workerCount = Math.max(1, Math.min(navigator.hardwareConcurrency || 1, 4));
for (let i = 0; i < workerCount; i++) {
    const worker = new Worker(workerUrl);
    worker.onmessage = (event) => {
        if (event.data.type === "loaded") {
            if (++workersReady === workers.length) {
                setState("ready");
                requestFilter();
            }
        } else {
            bandDone(i, event.data);
        }
    };
    worker.onerror = (event) => setState("error", `A worker failed: ${event.message}`);
    worker.postMessage({ type: "load", wasm, simd: wantSimd });
    workers.push(worker);
}
$("level").textContent = `engine: ${sorvane.level}, ${workerCount} worker${workerCount > 1 ? "s" : ""}`;

// ---- Controls from the settings table ----
const INT32_MIN = -(2 ** 31), INT32_MAX = 2 ** 31 - 1;

// A number box's text as { value } when it is a 32-bit integer, else { why }.
function parseEntry(text) {
    const t = text.trim();
    if (t === "") return { why: "empty" };
    const n = Number(t);
    if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t) || !Number.isFinite(n)) return { why: "not a number" };
    if (!Number.isInteger(n)) return { why: "not an integer" };
    if (n < INT32_MIN || n > INT32_MAX) return { why: `beyond 32 bits (${INT32_MIN} to ${INT32_MAX})` };
    return { value: n === 0 ? 0 : n };  // no -0
}

function buildControls() {
    const box = $("controls");
    for (const s of sorvane.settings) {
        values[s.name] = s.default;
        if (s.isSwitch) {
            const label = document.createElement("label");
            label.className = "switch";
            label.title = s.help;
            const box_ = document.createElement("input");
            box_.type = "checkbox";
            box_.id = s.name;
            box_.checked = s.default !== 0;
            box_.addEventListener("change", () => {
                values[s.name] = box_.checked ? 1 : 0;
                settingsChanged();
            });
            label.append(box_, " " + s.label);
            box.append(label);
            continue;
        }
        const row = document.createElement("div");
        row.className = "setting";
        row.title = `${s.help} (${s.min} to ${s.max}, default ${s.default}; the box takes any integer)`;
        const label = document.createElement("label");
        label.htmlFor = s.name;
        label.textContent = s.label;
        const slider = Object.assign(document.createElement("input"),
                                     { type: "range", id: s.name, min: s.min, max: s.max, step: 1, value: s.default });
        // A text box, so that what was typed can be read and a refusal say why.
        const number = Object.assign(document.createElement("input"),
                                     { type: "text", id: `${s.name}-value`, value: String(s.default), autocomplete: "off",
                                       spellcheck: false });
        number.setAttribute("aria-label", s.label);
        const note = Object.assign(document.createElement("div"), { className: "refused", id: `${s.name}-note`, hidden: true });
        note.setAttribute("role", "alert");
        number.setAttribute("aria-describedby", note.id);
        const apply = (v) => {
            values[s.name] = v;
            slider.value = String(v);
            settingsChanged();
        };
        const accepted = () => {
            note.hidden = true;
            number.removeAttribute("aria-invalid");
        };
        slider.addEventListener("input", () => {
            number.value = slider.value;
            accepted();
            apply(Number(slider.value));
        });
        // Each entry that is an integer applies at once; any other is refused,
        // saying why and what stays in force, and the box shows that value
        // again when the entry ends.
        number.addEventListener("input", () => {
            const entry = parseEntry(number.value);
            if (entry.why) {
                note.textContent = `"${number.value}" refused: ${entry.why}; ${values[s.name]} stays in force`;
                note.hidden = false;
                number.setAttribute("aria-invalid", "true");
                return;
            }
            accepted();
            apply(entry.value);
        });
        number.addEventListener("change", () => {
            number.value = String(values[s.name]);
            number.removeAttribute("aria-invalid");
        });
        number.addEventListener("keydown", (e) => {
            const step = e.key === "ArrowUp" ? 1 : e.key === "ArrowDown" ? -1 : 0;
            const v = values[s.name] + step;
            if (!step || v < INT32_MIN || v > INT32_MAX) return;
            e.preventDefault();
            number.value = String(v);
            accepted();
            apply(v);
        });
        row.append(label, slider, number, note);
        box.append(row);
    }
}

function resetControls() {
    for (const s of sorvane.settings) {
        values[s.name] = s.default;
        if (s.isSwitch) {
            $(s.name).checked = s.default !== 0;
        } else {
            $(s.name).value = $(`${s.name}-value`).value = String(s.default);
            $(`${s.name}-note`).hidden = true;
            $(`${s.name}-value`).removeAttribute("aria-invalid");
        }
    }
    settingsChanged();
}

function settingsChanged() {
    showCopyLines();
    requestFilter();
}

// ---- Copy as ----
// n / d as the shortest decimal that the frei0r side's round(d x v) maps back to n.
function fraction(n, d) {
    if (d === 100) {
        const sign = n < 0 ? "-" : "", a = Math.abs(n);
        const cents = String(a % 100).padStart(2, "0").replace(/0+$/, "");
        return sign + Math.floor(a / 100) + (cents ? "." + cents : "");
    }
    return String(Number((n / d).toFixed(6)));
}

// The tool's files: the opened one and, beside it, NAME-sorvane of the same
// kind where the tool writes that kind (else .png for a picture, .mkv for a
// video), as shell words; placeholders before anything is opened.
const TOOL_WRITES = { picture: ["png", "jpg", "jpeg", "bmp", "tif", "tiff"],
                      video: ["mp4", "m4v", "mov", "mkv", "webm", "avi", "ts", "y4m", "nut"] };
let opened = null;  // { name, kind: "picture" | "video" } of the file shown

function shellWord(word) {
    if (/^[A-Za-z0-9_.,+@%=:/-]+$/.test(word)) return word;
    return `'${word.replace(/'/g, "'\\''")}'`;
}

function toolFiles() {
    if (!opened) return "in.mp4 out.mp4";
    const { name, kind } = opened;
    const dot = name.lastIndexOf(".");
    const stem = dot > 0 ? name.slice(0, dot) : name, ext = dot > 0 ? name.slice(dot + 1) : "";
    const out = TOOL_WRITES[kind].includes(ext.toLowerCase()) ? ext : kind === "video" ? "mkv" : "png";
    const word = (w) => (w.startsWith("-") ? "./" : "") + shellWord(w);  // not taken for an option
    return `${word(name)} ${word(`${stem}-sorvane.${out}`)}`;
}

function copyLines(v) {
    const yn = (x) => (x ? "y" : "n");
    const opt = (name, x) => (x < 0 ? `--${name}=${x}` : `--${name} ${x}`);
    const sorvArgs = [opt("f1", v.f1), opt("f2", v.f2), opt("sharp", v.sharp)];
    for (const name of ["interlace", "show-noise", "disable"]) if (v[name]) sorvArgs.push(`--${name}`);
    const f = { f1: fraction(v.f1, 100), f2: fraction(v.f2, 100), sharp: fraction(v.sharp, 6) };
    return [
        { id: "copy-sorv", what: "the sorv tool", text: `sorv ${sorvArgs.join(" ")} ${toolFiles()}` },
        { id: "copy-ffmpeg", what: "ffmpeg with the frei0r plug-in",
          text: `ffmpeg -i in.mp4 -vf "frei0r=sorvane:${f.f1}|${f.f2}|${f.sharp}|${yn(v.interlace)}|${yn(v["show-noise"])}" -pix_fmt yuv420p -c:a copy out.mp4` },
        { id: "copy-melt", what: "melt with the frei0r plug-in",
          text: `melt in.mp4 -filter frei0r.sorvane f1=${f.f1} f2=${f.f2} sharp=${f.sharp} interlace=${v.interlace} show-noise=${v["show-noise"]} -consumer avformat:out.mp4 vcodec=libx264 crf=18 acodec=aac` },
        { id: "copy-vapoursynth", what: "a VapourSynth script",
          text: `clip = core.sorvane.Denoise(clip, f1=${v.f1}, f2=${v.f2}, sharp=${v.sharp}, interlace=${v.interlace}, show_noise=${v["show-noise"]})` },
        // The Windows host's script call: levels, sharpening, interlace, multithreading (on).
        { id: "copy-config", what: "the Windows plug-in's script line",
          text: `Config(${v.f1},${v.f2},${v.sharp},${v.interlace},1)` },
    ];
}

function showCopyLines() {
    const box = $("copy");
    box.querySelectorAll("div").forEach((d) => d.remove());
    for (const line of copyLines(values)) {
        const row = document.createElement("div");
        const code = Object.assign(document.createElement("code"), { id: line.id, textContent: line.text });
        const what = Object.assign(document.createElement("span"), { className: "what", textContent: line.what });
        const button = Object.assign(document.createElement("button"), { type: "button", textContent: "Copy" });
        button.addEventListener("click", () => copyText(line.text, button));
        const text = document.createElement("div");
        text.style.flex = "1";
        text.append(what, code);
        row.append(text, button);
        box.append(row);
    }
}

async function copyText(text, button) {
    try {
        await navigator.clipboard.writeText(text);
    } catch {
        const area = Object.assign(document.createElement("textarea"), { value: text });
        document.body.append(area);
        area.select();
        document.execCommand("copy");
        area.remove();
    }
    button.textContent = "Copied";
    setTimeout(() => (button.textContent = "Copy"), 1200);
}

// ---- Opening pictures and videos ----
let video = null;

function showPicture(imageData, name) {
    const { width, height } = imageData;
    const orig = $("original"), out = $("output");
    if (orig.width !== width || orig.height !== height) {
        orig.width = out.width = width;
        orig.height = out.height = height;
        fitLater = true;
    }
    orig.getContext("2d").putImageData(imageData, 0, 0);
    picture = { width, height, name };
    generation++;
    sendPicture(imageData);
    $("viewer").classList.remove("no-picture");
    if (fitLater) fit();
    fitLater = false;
    requestFilter();
}
let fitLater = true;

function pixelsOf(source, width, height) {
    if (width * height > PAGE_MAX_PIXELS)
        throw new Error(`${width}x${height} is more than the ${PAGE_MAX_PIXELS / 1e6} megapixels this page takes`);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.drawImage(source, 0, 0);
    return ctx.getImageData(0, 0, width, height);
}

async function openImage(file) {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    try {
        return pixelsOf(bitmap, bitmap.width, bitmap.height);
    } finally {
        bitmap.close();
    }
}

function closeVideo() {
    if (!video) return;
    URL.revokeObjectURL(video.src);
    video.removeAttribute("src");
    video.load();
    video = null;
    $("video-controls").hidden = true;
}

function openVideo(file) {
    const v = document.createElement("video");
    v.muted = true;
    v.preload = "auto";
    v.src = URL.createObjectURL(file);
    return new Promise((resolve, reject) => {
        v.onloadeddata = () => resolve(v);
        v.onerror = () => {
            URL.revokeObjectURL(v.src);
            reject(new Error("the browser cannot decode it"));
        };
    });
}

let seeking = false, seekWanted = null, videoName = "video";
function seekVideo(t) {
    seekWanted = t;
    if (seeking || !video) return;
    seeking = true;
    const target = seekWanted;
    seekWanted = null;
    video.currentTime = target;
    video.onseeked = () => {
        seeking = false;
        try {
            showPicture(pixelsOf(video, video.videoWidth, video.videoHeight), videoName);
        } catch (err) {
            setState("error", `Cannot show the frame: ${err.message}`);
        }
        if (seekWanted !== null) seekVideo(seekWanted);
    };
}

async function openFile(file) {
    if (!file) return;
    const name = file.name.replace(/\.[^.]*$/, "") || "picture";
    setState("busy");  // decoding
    try {
        if (!file.type.startsWith("video/")) {
            try {
                const pixels = await openImage(file);
                closeVideo();
                opened = { name: file.name, kind: "picture" };
                showCopyLines();
                showPicture(pixels, name);
                return;
            } catch (err) {
                if (file.type.startsWith("image/") || err.message.includes("megapixels")) throw err;
            }
        }
        const v = await openVideo(file);
        if (v.videoWidth * v.videoHeight > PAGE_MAX_PIXELS)
            throw new Error(`${v.videoWidth}x${v.videoHeight} is more than the ${PAGE_MAX_PIXELS / 1e6} megapixels this page takes`);
        closeVideo();
        video = v;
        opened = { name: file.name, kind: "video" };
        showCopyLines();
        const slider = $("time-slider");
        slider.max = String(Number.isFinite(v.duration) ? v.duration : 0);
        slider.value = "0";
        $("time-value").textContent = "0.00 s";
        $("video-controls").hidden = false;
        // No picture until the first frame is decoded; results still on their way are dropped.
        picture = null;
        bands = [];
        generation++;
        videoName = name;
        seekVideo(0);
    } catch (err) {
        const why = err && err.message && !/could not be decoded|source image/i.test(err.message)
            ? err.message : "the browser cannot decode it as a picture or a video";
        setState("error", `Cannot open "${file.name}": ${why}.`);
    }
}

$("open").addEventListener("change", (e) => {
    openFile(e.target.files[0]);
    e.target.value = "";  // the same file again is a new choice
});
$("time-slider").addEventListener("input", (e) => {
    const t = Number(e.target.value);
    $("time-value").textContent = `${t.toFixed(2)} s`;
    seekVideo(t);
});
for (const type of ["dragenter", "dragover"])
    document.addEventListener(type, (e) => { e.preventDefault(); $("viewer").classList.add("drop"); });
document.addEventListener("dragleave", () => $("viewer").classList.remove("drop"));
document.addEventListener("drop", (e) => {
    e.preventDefault();
    $("viewer").classList.remove("drop");
    openFile(e.dataTransfer.files[0]);
});

// ---- View: split, zoom and pan; both halves share one transform ----
const view = { scale: 1, tx: 0, ty: 0, split: 0.5, zoom: "fit" };

function applyView() {
    const vw = $("viewer").clientWidth;
    $("stage").style.transform = `translate(${view.tx}px, ${view.ty}px) scale(${view.scale})`;
    const w = $("output").width, mode = $("mode").value;
    const splitX = view.split * vw;
    let clip = mode === "output" ? 0 : mode === "original" ? w : (splitX - view.tx) / view.scale;
    clip = Math.min(Math.max(clip, 0), w);
    $("output").style.clipPath = `inset(0 0 0 ${clip}px)`;
    $("divider").style.left = `${splitX}px`;
    $("divider").hidden = mode !== "split";
}

function fit() {
    const box = $("viewer"), w = $("output").width, h = $("output").height;
    view.zoom = "fit";
    $("zoom").value = "fit";
    view.scale = Math.min(box.clientWidth / w, box.clientHeight / h) || 1;
    view.tx = (box.clientWidth - w * view.scale) / 2;
    view.ty = (box.clientHeight - h * view.scale) / 2;
    applyView();
}

// Zoom to `scale` keeping the picture point under (x, y) of the viewer in place.
function zoomAt(scale, x, y) {
    scale = Math.min(Math.max(scale, 1 / 64), 64);
    view.tx = x - ((x - view.tx) * scale) / view.scale;
    view.ty = y - ((y - view.ty) * scale) / view.scale;
    view.scale = scale;
    applyView();
}

$("zoom").addEventListener("change", (e) => {
    if (e.target.value === "fit") return fit();
    view.zoom = e.target.value;
    const box = $("viewer");
    zoomAt(Number(e.target.value), box.clientWidth / 2, box.clientHeight / 2);
});
$("mode").addEventListener("change", applyView);
$("viewer").addEventListener("wheel", (e) => {
    e.preventDefault();
    const r = $("viewer").getBoundingClientRect();
    view.zoom = "custom";
    zoomAt(view.scale * (e.deltaY < 0 ? 1.25 : 0.8), e.clientX - r.left, e.clientY - r.top);
    $("zoom").querySelector('[value="custom"]').textContent = `${Math.round(view.scale * 100)} %`;
    $("zoom").value = "custom";
}, { passive: false });

let drag = null;
$("viewer").addEventListener("pointerdown", (e) => {
    const onDivider = e.target.closest("#divider");
    drag = { x: e.clientX, y: e.clientY, tx: view.tx, ty: view.ty, divider: !!onDivider };
    $("viewer").setPointerCapture(e.pointerId);
    if (!onDivider) $("viewer").classList.add("dragging");
});
$("viewer").addEventListener("pointermove", (e) => {
    if (!drag) return;
    if (drag.divider) {
        const r = $("viewer").getBoundingClientRect();
        view.split = Math.min(Math.max((e.clientX - r.left) / r.width, 0), 1);
    } else {
        view.tx = drag.tx + e.clientX - drag.x;
        view.ty = drag.ty + e.clientY - drag.y;
    }
    applyView();
});
for (const type of ["pointerup", "pointercancel"])
    $("viewer").addEventListener(type, () => {
        drag = null;
        $("viewer").classList.remove("dragging");
    });
new ResizeObserver(() => (view.zoom === "fit" && picture ? fit() : applyView())).observe($("viewer"));

// ---- Download ----
$("download").addEventListener("click", () => {
    $("output").toBlob((blob) => {
        const a = Object.assign(document.createElement("a"), {
            href: URL.createObjectURL(blob),
            download: `${picture ? picture.name : "picture"}-sorvane.png`,
        });
        a.click();
        setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    }, "image/png");
});
$("reset").addEventListener("click", resetControls);

$("viewer").classList.add("no-picture");
buildControls();
showCopyLines();
applyView();
