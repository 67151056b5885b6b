// The page's worker: holds its band of the opened picture and filters it with
// each set of settings the page sends, one at a time.
import { load } from "../sorvane.js";

let engine = null;
let picture = null;

self.onmessage = async (event) => {
    const m = event.data;
    try {
        if (m.type === "load") {
            engine = await load({ wasm: m.wasm, simd: m.simd });
            self.postMessage({ type: "loaded", level: engine.level });
        } else if (m.type === "picture") {
            picture = { data: new Uint8ClampedArray(m.data), width: m.width, height: m.height };
        } else if (m.type === "filter") {
            const out = engine.filter(picture, m.settings);
            self.postMessage({ type: "result", id: m.id, data: out.data.buffer, width: out.width, height: out.height },
                             [out.data.buffer]);
        }
    } catch (err) {
        self.postMessage({ type: "error", id: m.id, message: String(err && err.message ? err.message : err) });
    }
};
