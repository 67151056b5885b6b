// The workers and the queue of one frame. A picture is cut into bands of rows,
// one per worker. Each worker holds its band with MARGIN more rows on either
// side and returns the band's own rows: an output pixel reads only its own
// source pixel and the luma of pixels at most 6 field rows (12 picture rows)
// away, so the bands give exactly the bytes of the whole picture filtered at
// once. One frame is in the workers at a time; settings that change meanwhile
// collapse into the next one, so the latest always win.
const MARGIN = 12;
const MIN_BAND_ROWS = 64;

export class FramePool {
    #workers = [];
    #ready = 0;
    #picture = null;     // { width, height } the workers hold
    #generation = 0;     // of that picture
    #bands = [];         // { from, to, keepFrom, keepTo } per worker in use, in picture rows
    #frame = null;       // the frame in the workers: { id, started, pending, failed, data }
    #wanted = false;     // the settings changed since that frame was sent
    #settings;           // () => the settings to filter with, as the module takes them
    #events;

    // events: ready(), busy(), shown(imageData, milliseconds, more), failed(message).
    constructor({ count, source, wasm, simd, settings, events }) {
        this.#settings = settings;
        this.#events = events;
        const url = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
        for (let i = 0; i < count; i++) {
            const worker = new Worker(url);
            worker.onmessage = (event) => this.#message(i, event.data);
            worker.onerror = (event) => events.failed(`A worker failed: ${event.message}`);
            worker.postMessage({ type: "load", wasm, simd });
            this.#workers.push(worker);
        }
    }

    get count() {
        return this.#workers.length;
    }

    // Hands a picture's bands to the workers and asks for a frame of it.
    setPicture(imageData) {
        const { width, height, data } = imageData;
        const n = Math.max(1, Math.min(this.#workers.length, Math.floor(height / MIN_BAND_ROWS)));
        this.#picture = { width, height };
        this.#generation++;
        this.#bands = [];
        for (let i = 0; i < n; i++) {
            const keepFrom = Math.floor((height * i) / n), keepTo = Math.floor((height * (i + 1)) / n);
            const b = { keepFrom, keepTo, from: Math.max(0, keepFrom - MARGIN), to: Math.min(height, keepTo + MARGIN) };
            this.#bands.push(b);
            const rows = data.slice(b.from * width * 4, b.to * width * 4);
            this.#workers[i].postMessage({ type: "picture", data: rows.buffer, width, height: b.to - b.from }, [rows.buffer]);
        }
        this.request();
    }

    // No picture until the next one is set; results still on their way are dropped.
    clearPicture() {
        this.#picture = null;
        this.#bands = [];
        this.#generation++;
    }

    // A frame with the settings as they are now, as soon as the workers are free.
    request() {
        if (!this.#picture || this.#ready < this.#workers.length) return;
        this.#wanted = true;
        this.#pump();
    }

    #pump() {
        if (this.#frame || !this.#wanted) return;
        this.#wanted = false;
        this.#events.busy();
        const { width, height } = this.#picture;
        this.#frame = { id: this.#generation, started: performance.now(), pending: this.#bands.length, failed: null,
                        data: new Uint8ClampedArray(width * height * 4) };
        const settings = this.#settings();
        for (let i = 0; i < this.#bands.length; i++)
            this.#workers[i].postMessage({ type: "filter", id: this.#generation, settings });
    }

    #message(i, m) {
        if (m.type === "loaded") {
            if (++this.#ready === this.#workers.length) {
                this.#events.ready();
                this.request();
            }
            return;
        }
        const frame = this.#frame;
        if (!frame) {  // a worker that could not load its module
            if (m.type === "error") this.#events.failed(m.message);
            return;
        }
        if (m.type === "error") frame.failed = m.message;
        else if (m.id === frame.id && m.id === this.#generation) {
            const b = this.#bands[i], rowBytes = this.#picture.width * 4;
            frame.data.set(new Uint8Array(m.data, (b.keepFrom - b.from) * rowBytes, (b.keepTo - b.keepFrom) * rowBytes),
                           b.keepFrom * rowBytes);
        }
        if (--frame.pending > 0) return;
        this.#frame = null;
        if (frame.failed) {
            this.#events.failed(frame.failed);
        } else if (frame.id !== this.#generation) {  // a frame of a picture that has been replaced since
            this.#wanted = this.#wanted || this.#picture !== null;
        } else {
            const { width, height } = this.#picture;
            this.#events.shown(new ImageData(frame.data, width, height), performance.now() - frame.started, this.#wanted);
        }
        this.#pump();
    }
}
