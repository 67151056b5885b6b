// Sorvane's JavaScript module: loads the engine's WebAssembly build (SIMD128
// where the runtime accepts it, else scalar) and filters RGBA pictures as
// canvas ImageData holds them. Works in node 18 and later and in browsers.
//
//   const sorvane = await load();   // load({ simd: false }): the scalar build
//   const out = sorvane.filter({ data, width, height }, { f1: 85, "show-noise": true });
//
// load({ wasm: { simd128, scalar } }) takes the modules' bytes instead of
// reading them beside this file (the one-file page does that).

// The smallest module that uses a vector type: valid only where SIMD128 is.
const SIMD_PROBE = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // header
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // type: () -> v128
    0x03, 0x02, 0x01, 0x00,                          // one function of that type
    0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b,  // i32.const 0, i8x16.splat
]);

export function simdSupported() {
    try {
        return WebAssembly.validate(SIMD_PROBE);
    } catch {
        return false;
    }
}

async function readBeside(file) {
    const url = new URL(file, import.meta.url);
    if (url.protocol === "file:" && typeof process === "object" && process.versions && process.versions.node) {
        const { readFile } = await import("node:fs/promises");
        return readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error(`sorvane: cannot load ${url}: HTTP ${response.status}`);
    return response.arrayBuffer();
}

// A value as a message names it: `the string "85"`, `the bigint 85n`, `1.5`.
function shown(value) {
    if (typeof value === "string") return `the string ${JSON.stringify(value)}`;
    if (typeof value === "bigint") return `the bigint ${value}n`;
    if (typeof value === "function") return "a function";
    if (Array.isArray(value)) return "an array";
    if (value !== null && typeof value === "object") return "an object";
    return String(value);
}

// true, false, 1 or 0; TypeError otherwise.
function switchValue(value, what) {
    if (value === true || value === 1) return true;
    if (value === false || value === 0) return false;
    throw new TypeError(`sorvane: ${what} is a switch: give true, false, 1 or 0, not ${shown(value)}`);
}

export async function load(options = {}) {
    if (options === null || typeof options !== "object")
        throw new TypeError(`sorvane: load takes an options object ({ simd, wasm }) or nothing, not ${shown(options)}`);
    const wantSimd = options.simd === undefined ? true : switchValue(options.simd, "simd");
    const level = wantSimd && simdSupported() ? "simd128" : "scalar";
    const bytes = (options.wasm && options.wasm[level]) || (await readBeside(`./sorvane-${level}.wasm`));
    const module = await WebAssembly.compile(bytes);
    return new Sorvane(module, await instantiate(module));
}

function imports() {
    return {
        wasi_snapshot_preview1: {
            proc_exit(code) {
                throw new Error(`sorvane: the engine stopped (code ${code})`);
            },
        },
        env: { emscripten_notify_memory_growth() {} },
    };
}

async function instantiate(module) {
    const instance = await WebAssembly.instantiate(module, imports());
    if (instance.exports._initialize) instance.exports._initialize();
    return instance;
}

function cString(memory, ptr) {
    if (!ptr) return null;
    const bytes = new Uint8Array(memory.buffer);
    let end = ptr;
    while (bytes[end]) end++;
    return new TextDecoder().decode(bytes.subarray(ptr, end));
}

// The table's ShownIn bits.
const SHOWN_IN_TOOL = 1, SHOWN_IN_PLUGINS = 2;

function readTable(exports) {
    const settings = [];
    for (let i = 0; i < exports.sorv_setting_count(); i++) {
        const text = (field) => cString(exports.memory, exports.sorv_setting_text(i, field));
        const min = exports.sorv_setting_value(i, 1), max = exports.sorv_setting_value(i, 2);
        const shown = exports.sorv_setting_value(i, 3);
        settings.push(Object.freeze({
            name: text(0),
            label: text(1),
            min,
            max,
            default: exports.sorv_setting_value(i, 0),
            help: text(2),
            isSwitch: min === 0 && max === 1,
            // The front-ends that offer the row: the tool (and this page), and plug-in hosts.
            shownIn: Object.freeze({ tool: (shown & SHOWN_IN_TOOL) !== 0, plugins: (shown & SHOWN_IN_PLUGINS) !== 0 }),
        }));
    }
    return Object.freeze(settings);
}

class Sorvane {
    #module;
    #instance;
    #byName;

    constructor(module, instance) {
        this.#module = module;
        this.#instance = instance;
        const e = instance.exports;
        this.version = cString(e.memory, e.sorv_version());
        this.level = cString(e.memory, e.sorv_level());
        this.settings = readTable(e);
        this.maxPixels = e.sorv_max_pixels() >>> 0;  // the largest picture that always fits
        this.#byName = new Map(this.settings.map((s) => [s.name, s]));
        Object.freeze(this);
    }

    // Bytes of the module's memory: it grows to hold the largest frame so far, and no further.
    get memoryBytes() {
        return this.#instance.exports.memory.buffer.byteLength;
    }

    // The settings as integers in table order: defaults, then the given keys.
    #values(given) {
        if (given === undefined || given === null) given = {};
        if (typeof given !== "object") throw new TypeError("sorvane: settings must be an object");
        const values = new Map(this.settings.map((s) => [s.name, s.default]));
        for (const [key, value] of Object.entries(given)) {
            const s = this.settings[this.#row(key)];
            if (value === undefined) continue;  // as if not given: the default
            if (s.isSwitch) {
                values.set(key, switchValue(value, `setting "${key}"`) ? 1 : 0);
            } else {
                if (typeof value !== "number" || !Number.isInteger(value))
                    throw new TypeError(`sorvane: setting "${key}" must be an integer, not ${shown(value)}`);
                if (value < -(2 ** 31) || value > 2 ** 31 - 1)
                    throw new RangeError(`sorvane: setting "${key}" must fit 32 bits, not ${value}`);
                values.set(key, value);
            }
        }
        return [...values.values()];
    }

    // The row named `name`; TypeError for a name the table does not have.
    #row(name) {
        const s = this.#byName.get(name);
        if (!s) throw new TypeError(`sorvane: unknown setting "${name}" (known: ${[...this.#byName.keys()].join(", ")})`);
        return this.settings.indexOf(s);
    }

    // The frei0r double that gives `value` of setting `name` (0 to 1 spans the dialog's range).
    frei0rOf(name, value) {
        const index = this.#row(name);
        if (typeof value !== "number" || !Number.isInteger(value) || value < -(2 ** 31) || value > 2 ** 31 - 1)
            throw new TypeError(`sorvane: setting "${name}" must be a 32-bit integer, not ${shown(value)}`);
        return this.#instance.exports.sorv_frei0r_of_setting(index, value);
    }

    // The value a frei0r host makes of the double `v` for setting `name`.
    settingOfFrei0r(name, v) {
        const index = this.#row(name);
        if (typeof v !== "number" || !Number.isFinite(v))
            throw new TypeError(`sorvane: a frei0r value must be a finite number, not ${shown(v)}`);
        return this.#instance.exports.sorv_setting_of_frei0r(index, v);
    }

    // Filters one RGBA picture; returns a new one of the same size, alpha kept.
    filter(image, settings) {
        if (!image || typeof image !== "object") throw new TypeError("sorvane: give a picture { data, width, height }");
        const { data, width, height } = image;
        if (!(data instanceof Uint8Array || data instanceof Uint8ClampedArray))
            throw new TypeError("sorvane: data must be a Uint8Array or Uint8ClampedArray of RGBA bytes");
        for (const [name, v] of [["width", width], ["height", height]]) {
            if (typeof v !== "number" || !Number.isInteger(v)) throw new TypeError(`sorvane: ${name} must be an integer, not ${shown(v)}`);
            if (v < 1) throw new RangeError(`sorvane: ${name} must be at least 1, not ${v}`);
        }
        const pixels = width * height;
        if (pixels > this.maxPixels)
            throw new RangeError(`sorvane: ${width}x${height} is ${pixels} pixels, beyond the ${this.maxPixels} the module's memory can hold`);
        if (data.length !== pixels * 4)
            throw new RangeError(`sorvane: data holds ${data.length} bytes; ${width}x${height} RGBA needs ${pixels * 4}`);
        const values = this.#values(settings);

        // A module whose memory could not grow is replaced by a fresh one, which
        // gets one more try: what the failed call grew is given back either way.
        let ptr = this.#frame(width, height);
        if (!ptr) {
            this.#reset();
            ptr = this.#frame(width, height);
        }
        if (!ptr) {
            this.#reset();
            throw new RangeError(`sorvane: no memory for a ${width}x${height} picture`);
        }
        const e = this.#instance.exports;
        try {
            new Uint8Array(e.memory.buffer, ptr, pixels * 4).set(data);
            const at = e.sorv_settings() >>> 0;
            new Int32Array(e.memory.buffer, at, values.length).set(values);
            if (e.sorv_filter(at) !== 0) throw new Error("the engine has no frame");
            // The buffer as it is after the call (memory may have grown), copied once.
            return { data: new Uint8ClampedArray(e.memory.buffer.slice(ptr, ptr + pixels * 4)), width, height };
        } catch (err) {
            this.#restart(err);
        }
    }

    // The frame buffer's address in the module's memory; 0 when it cannot hold the picture.
    #frame(width, height) {
        try {
            return this.#instance.exports.sorv_frame(width, height) >>> 0;
        } catch (err) {
            this.#restart(err);
        }
    }

    // A fresh instance in place of this one, with the memory it starts with.
    #reset() {
        this.#instance = new WebAssembly.Instance(this.#module, imports());
        if (this.#instance.exports._initialize) this.#instance.exports._initialize();
    }

    // After a trap (or a stop) inside the module, whatever the instance held is
    // suspect: a fresh one takes its place, and the caller gets an Error.
    #restart(err) {
        this.#reset();
        throw new Error(`sorvane: filtering failed and the engine was restarted (${err && err.message})`);
    }
}
