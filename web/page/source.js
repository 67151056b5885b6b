// What the page opens: a picture decoded to RGBA, or a video whose frames are
// read at chosen times. Failures the page explains are PageErrors; anything
// else that fails to decode is the browser's own (a DOMException).
export const PAGE_MAX_PIXELS = 100e6;  // larger pictures are refused with a message

export class PageError extends Error {}
export class TooLargeError extends PageError {
    constructor(width, height) {
        super(`${width}x${height} is more than the ${PAGE_MAX_PIXELS / 1e6} megapixels this page takes`);
    }
}
export class UndecodableError extends PageError {}

function checkSize(width, height) {
    if (width * height > PAGE_MAX_PIXELS) throw new TooLargeError(width, height);
}

// The pixels of an image, a bitmap or a video's current frame, as ImageData.
export function pixelsOf(source, width, height) {
    checkSize(width, height);
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.drawImage(source, 0, 0);
    return ctx.getImageData(0, 0, width, height);
}

// A picture file's pixels, as they are stored (no colour conversion, alpha
// not premultiplied).
export async function decodePicture(file) {
    const bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    try {
        return pixelsOf(bitmap, bitmap.width, bitmap.height);
    } finally {
        bitmap.close();
    }
}

// A video element holding the file, once its first frame is there.
export async function openVideo(file) {
    const v = document.createElement("video");
    v.muted = true;
    v.preload = "auto";
    v.src = URL.createObjectURL(file);
    try {
        await new Promise((resolve, reject) => {
            v.onloadeddata = resolve;
            v.onerror = () => reject(new UndecodableError("the browser cannot decode it"));
        });
        checkSize(v.videoWidth, v.videoHeight);
    } catch (err) {
        URL.revokeObjectURL(v.src);
        throw err;
    }
    return v;
}

// The open video's frames: seeks one at a time; times asked for meanwhile
// collapse into the latest.
export class VideoFrames {
    #video = null;
    #seeking = false;
    #wanted = null;
    #shown;
    #failed;

    // shown(imageData) for each frame read; failed(error) when one cannot be.
    constructor(shown, failed) {
        this.#shown = shown;
        this.#failed = failed;
    }

    get duration() {
        return this.#video && Number.isFinite(this.#video.duration) ? this.#video.duration : 0;
    }

    // Takes `video` (from openVideo) in place of the open one.
    replace(video) {
        this.close();
        this.#video = video;
    }

    close() {
        const v = this.#video;
        if (!v) return;
        URL.revokeObjectURL(v.src);
        v.removeAttribute("src");
        v.load();
        this.#video = null;
        // A seek of the closed video may never end: the next video starts afresh.
        this.#seeking = false;
        this.#wanted = null;
    }

    seek(t) {
        this.#wanted = t;
        const v = this.#video;
        if (this.#seeking || !v) return;
        this.#seeking = true;
        const target = this.#wanted;
        this.#wanted = null;
        v.currentTime = target;
        v.onseeked = () => {
            if (v !== this.#video) return;  // closed meanwhile
            this.#seeking = false;
            try {
                this.#shown(pixelsOf(v, v.videoWidth, v.videoHeight));
            } catch (err) {
                this.#failed(err);
            }
            if (this.#wanted !== null) this.seek(this.#wanted);
        };
    }
}
