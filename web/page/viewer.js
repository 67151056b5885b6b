// The viewer: original and filtered on two canvases under one transform, with
// split (a draggable divider), zoom (the menu, the wheel) and pan (dragging).
import { $ } from "./status.js";

export class Viewer {
    #view = { scale: 1, tx: 0, ty: 0, split: 0.5, zoom: "fit" };
    #drag = null;
    #hasPicture = false;
    #box = $("viewer");
    #original = $("original");
    #output = $("output");

    constructor() {
        const box = this.#box;
        box.classList.add("no-picture");
        $("zoom").addEventListener("change", (e) => {
            if (e.target.value === "fit") return this.fit();
            this.#view.zoom = e.target.value;
            this.#zoomAt(Number(e.target.value), box.clientWidth / 2, box.clientHeight / 2);
        });
        $("mode").addEventListener("change", () => this.#apply());
        box.addEventListener("wheel", (e) => {
            e.preventDefault();
            const r = box.getBoundingClientRect();
            this.#view.zoom = "custom";
            this.#zoomAt(this.#view.scale * (e.deltaY < 0 ? 1.25 : 0.8), e.clientX - r.left, e.clientY - r.top);
            $("zoom").querySelector('[value="custom"]').textContent = `${Math.round(this.#view.scale * 100)} %`;
            $("zoom").value = "custom";
        }, { passive: false });
        box.addEventListener("pointerdown", (e) => {
            const onDivider = !!e.target.closest("#divider");
            this.#drag = { x: e.clientX, y: e.clientY, tx: this.#view.tx, ty: this.#view.ty, divider: onDivider };
            box.setPointerCapture(e.pointerId);
            if (!onDivider) box.classList.add("dragging");
        });
        box.addEventListener("pointermove", (e) => this.#move(e));
        for (const type of ["pointerup", "pointercancel"])
            box.addEventListener(type, () => {
                this.#drag = null;
                box.classList.remove("dragging");
            });
        new ResizeObserver(() => (this.#view.zoom === "fit" && this.#hasPicture ? this.fit() : this.#apply())).observe(box);
        this.#apply();
    }

    // A new original; the view fits it when its size differs from the last.
    showOriginal(imageData) {
        const { width, height } = imageData;
        const resized = !this.#hasPicture || this.#original.width !== width || this.#original.height !== height;
        if (resized) {
            this.#original.width = this.#output.width = width;
            this.#original.height = this.#output.height = height;
        }
        this.#original.getContext("2d").putImageData(imageData, 0, 0);
        this.#hasPicture = true;
        this.#box.classList.remove("no-picture");
        if (resized) this.fit();
    }

    showOutput(imageData) {
        this.#output.getContext("2d").putImageData(imageData, 0, 0);
    }

    fit() {
        const box = this.#box, w = this.#output.width, h = this.#output.height, view = this.#view;
        view.zoom = "fit";
        $("zoom").value = "fit";
        view.scale = Math.min(box.clientWidth / w, box.clientHeight / h) || 1;
        view.tx = (box.clientWidth - w * view.scale) / 2;
        view.ty = (box.clientHeight - h * view.scale) / 2;
        this.#apply();
    }

    #apply() {
        const view = this.#view, vw = this.#box.clientWidth;
        $("stage").style.transform = `translate(${view.tx}px, ${view.ty}px) scale(${view.scale})`;
        const w = this.#output.width, mode = $("mode").value;
        const splitX = view.split * vw;
        let clip = mode === "output" ? 0 : mode === "original" ? w : (splitX - view.tx) / view.scale;
        clip = Math.min(Math.max(clip, 0), w);
        this.#output.style.clipPath = `inset(0 0 0 ${clip}px)`;
        $("divider").style.left = `${splitX}px`;
        $("divider").hidden = mode !== "split";
    }

    // Zoom to `scale` keeping the picture point under (x, y) of the viewer in place.
    #zoomAt(scale, x, y) {
        const view = this.#view;
        scale = Math.min(Math.max(scale, 1 / 64), 64);
        view.tx = x - ((x - view.tx) * scale) / view.scale;
        view.ty = y - ((y - view.ty) * scale) / view.scale;
        view.scale = scale;
        this.#apply();
    }

    #move(e) {
        const drag = this.#drag, view = this.#view;
        if (!drag) return;
        if (drag.divider) {
            const r = this.#box.getBoundingClientRect();
            view.split = Math.min(Math.max((e.clientX - r.left) / r.width, 0), 1);
        } else {
            view.tx = drag.tx + e.clientX - drag.x;
            view.ty = drag.ty + e.clientY - drag.y;
        }
        this.#apply();
    }
}
