// The JavaScript module under node: both builds against the native tool's raw
// mode, against each other on frames around the vector width, settings and
// their checks, and bad input that must throw and leave the module working.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { buildWeb, firstDifference, random, randomPicture, sorvFilter } from "./common.mjs";

const { load, simdSupported } = await import(pathToFileURL(`${buildWeb}/package/sorvane.js`).href);
const simd = await load();
const scalar = await load({ simd: false });
const builds = [simd, scalar];

function assertSame(actual, expected, width, what) {
    const d = firstDifference(actual, expected, width);
    assert.equal(d, null, `${what}: ${d}`);
}

describe("load", () => {
    test("the SIMD128 build where node has SIMD, and the scalar build on request", () => {
        assert.ok(simdSupported(), "node 18+ accepts SIMD128");
        assert.equal(simd.level, "simd128");  // a silent fallback would make every comparison pass
        assert.equal(scalar.level, "scalar");
        assert.match(simd.version, /^\d+\.\d+\.\d+$/);
        assert.equal(scalar.version, simd.version);
    });

    test("options: 0 and 1 as a switch takes them, anything else but an object or nothing is a TypeError", async () => {
        assert.equal((await load({ simd: 0 })).level, "scalar");
        assert.equal((await load({ simd: 1 })).level, "simd128");
        assert.equal((await load({ simd: undefined })).level, "simd128");
        for (const bad of [null, 5, "simd"])
            await assert.rejects(load(bad), (e) => e instanceof TypeError && /load takes an options object/.test(e.message));
        await assert.rejects(load({ simd: "no" }),
                             (e) => e instanceof TypeError && /simd is a switch: .*, not the string "no"$/.test(e.message));
    });

    test("the settings table", () => {
        assert.deepEqual(simd.settings.map((s) => s.name), ["f1", "f2", "sharp", "interlace", "show-noise", "disable"]);
        const f1 = simd.settings[0];
        assert.deepEqual({ ...f1, help: undefined, label: undefined },
                         { name: "f1", min: 0, max: 100, default: 70, isSwitch: false, help: undefined, label: undefined,
                           shownIn: { tool: true, plugins: true } });
        // Plug-in hosts leave the filter out of their chain instead of a bypass row.
        assert.deepEqual(simd.settings.filter((s) => !s.shownIn.plugins).map((s) => s.name), ["disable"]);
        assert.ok(f1.help.length > 10 && f1.label.length > 2);
        assert.ok(simd.settings.find((s) => s.name === "show-noise").isSwitch);
        assert.throws(() => { simd.settings[0].min = 5; }, TypeError);  // frozen
    });

    test("frei0r doubles both ways, as the plug-in maps them; unknown names and bad values are TypeErrors", () => {
        assert.equal(simd.frei0rOf("f1", 85), 0.85);
        assert.equal(simd.frei0rOf("sharp", 3), 0.5);
        assert.equal(simd.frei0rOf("interlace", 1), 1);
        for (const [name, v, value] of [["f1", 0.85, 85], ["sharp", 0.333333, 2], ["f2", -0.4, -40], ["f1", 1e30, 2147483647],
                                         ["interlace", 0.5, 1], ["show-noise", 0.49, 0]])
            assert.equal(simd.settingOfFrei0r(name, v), value, `${name} ${v}`);
        assert.throws(() => simd.frei0rOf("F1", 1), /unknown setting "F1"/);
        assert.throws(() => simd.frei0rOf("f1", 1.5), TypeError);
        assert.throws(() => simd.settingOfFrei0r("f1", NaN), TypeError);
    });
});

describe("the tool's bytes", () => {
    const sizes = [[1, 1], [7, 3], [13, 1], [1, 19], [29, 17], [77, 41], [640, 360]];
    for (const [width, height] of sizes)
        test(`${width}x${height}, defaults, both builds, alpha kept`, () => {
            const picture = randomPicture(width, height, width * 1000 + height);
            const expected = sorvFilter(picture);
            for (const build of builds) {
                const out = build.filter(picture);
                assert.ok(out.data instanceof Uint8ClampedArray);
                assert.equal(out.width, width);
                assert.equal(out.height, height);
                assertSame(out.data, expected, width, build.level);
            }
        });

    const settings = [
        { f1: 85, f2: 60, sharp: 3 },
        { "show-noise": true },
        { interlace: 1, f1: 100, f2: 0, sharp: 6 },
        { f1: 250, f2: -40, sharp: -3 },                                // beyond the dialog's ranges
        { f1: 2147483647, f2: -2147483648, sharp: 2147483647 },        // the 32-bit ends
        { f1: 40, sharp: 1000000, "show-noise": 1, interlace: true },
        { disable: true },
    ];
    for (const s of settings)
        test(`settings ${JSON.stringify(s)}`, () => {
            const picture = randomPicture(97, 23, 7);
            const expected = sorvFilter(picture, s);
            for (const build of builds) assertSame(build.filter(picture, s).data, expected, 97, build.level);
        });

    test("every colour's luma: 4096x4096, one pixel of each colour", () => {
        const picture = { data: new Uint8Array(4096 * 4096 * 4), width: 4096, height: 4096 };
        const next = random(99);
        for (let c = 0; c < 1 << 24; c++) {
            // Colours in a shuffled order of rows, so neighbours differ in every channel.
            picture.data[4 * c] = c & 255;
            picture.data[4 * c + 1] = (c >> 8) & 255;
            picture.data[4 * c + 2] = c >> 16;
            picture.data[4 * c + 3] = next() & 255;
        }
        const expected = sorvFilter(picture, { "show-noise": true });
        for (const build of builds) assertSame(build.filter(picture, { "show-noise": true }).data, expected, 4096, build.level);
    });
});

describe("SIMD128 against scalar", () => {
    test("widths 1..80 around the vector width and reach, flat, checkerboard and random, every switch", () => {
        const next = random(2024);
        let cases = 0;
        for (let width = 1; width <= 80; width++)
            for (const height of [1, 2, 12, 13, 25]) {
                const kind = next() % 3;
                const picture = randomPicture(width, height, next());
                if (kind === 0) picture.data.fill(next() & 255);
                if (kind === 1)
                    for (let i = 0; i < picture.data.length; i += 4) {
                        const on = ((i >> 2) % width + Math.floor((i >> 2) / width)) & 1;
                        picture.data.fill(on ? 255 : 0, i, i + 3);
                    }
                const levels = [next() % 101, next() % 101, next() % 7];
                if (next() % 4 === 0) levels[next() % 3] = (next() | 0);  // anything 32 bits hold
                const s = { f1: levels[0], f2: levels[1], sharp: levels[2], interlace: next() & 1, "show-noise": next() & 1 };
                const a = simd.filter(picture, s), b = scalar.filter(picture, s);
                assertSame(a.data, b.data, width, `${width}x${height} ${JSON.stringify(s)}`);
                cases++;
            }
        assert.equal(cases, 400);
    });
});

describe("bad input", () => {
    const picture = randomPicture(9, 5, 3);
    const good = simd.filter(picture, { f1: 90 });

    const typeErrors = [
        [{ f1: 1.5 }, /"f1" must be an integer, not 1\.5$/],
        [{ f2: NaN }, /"f2" must be an integer, not NaN$/],
        [{ f1: "85" }, /"f1" must be an integer, not the string "85"$/],
        [{ sharp: 2n }, /"sharp" must be an integer, not the bigint 2n$/],
        [{ f2: null }, /"f2" must be an integer, not null$/],
        [{ interlace: 2 }, /"interlace" is a switch: give true, false, 1 or 0, not 2$/],
        [{ "show-noise": "yes" }, /"show-noise" is a switch: .*, not the string "yes"$/],
        [{ show_noise: true }, /unknown setting "show_noise"/],
        [{ F1: 70 }, /unknown setting "F1"/],
    ];
    for (const [s, message] of typeErrors)
        test(`TypeError for ${String(JSON.stringify(s, (k, v) => (typeof v === "bigint" ? `${v}n` : v === v ? v : "NaN")))}`, () => {
            for (const build of builds) {
                assert.throws(() => build.filter(picture, s), (e) => e instanceof TypeError && message.test(e.message));
                assertSame(build.filter(picture, { f1: 90 }).data, good.data, 9, "the next call");
            }
        });

    test("a member given as undefined is the default", () => {
        for (const build of builds)
            assertSame(build.filter(picture, { f1: 90, f2: undefined, sharp: undefined, "show-noise": undefined }).data,
                       good.data, 9, build.level);
        assert.throws(() => simd.filter(picture, { F2: undefined }), /unknown setting "F2"/);  // a misspelt name still is
    });

    test("settings beyond 32 bits and pictures of the wrong size: RangeError", () => {
        const cases = [
            [picture, { f1: 2 ** 31 }],
            [picture, { sharp: -(2 ** 31) - 1 }],
            [{ ...picture, width: 8 }, {}],                                     // length does not match
            [{ data: picture.data.subarray(4), width: 9, height: 5 }, {}],
            [{ data: new Uint8Array(0), width: 0, height: 5 }, {}],
            [{ data: new Uint8Array(0), width: 3, height: -1 }, {}],
            [{ data: new Uint8Array(4), width: 65536, height: 65536 }, {}],    // beyond the memory
        ];
        for (const build of builds)
            for (const [p, s] of cases) {
                assert.throws(() => build.filter(p, s), RangeError, `${p.width}x${p.height} ${JSON.stringify(s)}`);
                assertSame(build.filter(picture, { f1: 90 }).data, good.data, 9, "the next call");
            }
    });

    test("not a picture: TypeError", () => {
        const cases = [null, 5, {}, { data: [1, 2, 3, 4], width: 1, height: 1 },
                       { data: new Uint16Array(4), width: 1, height: 1 }, { data: new Uint8Array(4), width: 1.5, height: 1 },
                       { data: new Uint8Array(4), width: "1", height: 1 }];
        for (const build of builds)
            for (const p of cases) assert.throws(() => build.filter(p), TypeError);
        assert.throws(() => simd.filter({ data: new Uint8Array(4), width: "1", height: 1 }),
                      /width must be an integer, not the string "1"$/);
        assert.throws(() => simd.filter(picture, 5), TypeError);
        assertSame(simd.filter(picture, { f1: 90 }).data, good.data, 9, "the next call");
    });

    test("memory holds one frame: changing sizes do not make it grow", () => {
        const big = randomPicture(1000, 700, 1), small = randomPicture(33, 17, 2), other = randomPicture(700, 1000, 3);
        simd.filter(big);
        const held = simd.memoryBytes;
        for (let round = 0; round < 6; round++) {
            simd.filter(small);
            simd.filter(other);
            simd.filter(big);
        }
        assert.ok(simd.memoryBytes <= held + (1 << 20), `${held} bytes grew to ${simd.memoryBytes}`);
    });

    // The advertised largest picture fits a fresh module and one that has held
    // others; a larger one is refused before the memory grows, and does not
    // lower what the next call can take.
    test("the largest picture: maxPixels works, above it is refused up front with that number", async () => {
        const module = await load();
        const max = module.maxPixels;
        assert.ok(max > 350e6 && max < 2 ** 31 / 6, `maxPixels ${max}`);
        const run = (width, height) => {
            const data = new Uint8Array(width * height * 4);
            data[5] = 77;
            data[data.length - 1] = 99;
            const out = module.filter({ data, width, height }, { disable: true }).data;
            assert.deepEqual([out[5], out[out.length - 1]], [77, 99], `${width}x${height}`);
        };
        run(10000, 20000);
        const grown = module.memoryBytes;
        for (const [width, height] of [[10000, 35791], [max + 1, 1], [1, max + 1]]) {
            assert.throws(() => module.filter({ data: new Uint8Array(4), width, height }),
                          (e) => e instanceof RangeError && e.message.includes(`beyond the ${max} `), `${width}x${height}`);
            assert.equal(module.memoryBytes, grown);
        }
        run(10000, 30000);
        run(1, max);
    });

    test("the input is not changed, and sizes may change from call to call", () => {
        const copy = picture.data.slice();
        for (const [w, h] of [[9, 5], [300, 200], [1, 1], [9, 5], [300, 200], [9, 5]]) {
            const p = w === 9 ? picture : randomPicture(w, h, w);
            const out = simd.filter(p, { f1: 90 });
            if (w === 9) assertSame(out.data, good.data, 9, "after other sizes");
        }
        assert.deepEqual(picture.data, copy);
        // Uint8ClampedArray and ImageData-like input work alike.
        assertSame(simd.filter({ ...picture, data: new Uint8ClampedArray(picture.data) }, { f1: 90 }).data, good.data, 9,
                   "Uint8ClampedArray");
    });
});
