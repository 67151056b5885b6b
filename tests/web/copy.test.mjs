// The page's copy lines and copy buttons under node: the lines come from the
// module's table (a row plug-ins do not offer stays out of their lines), the
// frei0r numbers map back to the values, and a clipboard that is missing or
// refuses falls back to selecting the line.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { buildWeb, root } from "./common.mjs";

const { load } = await import(pathToFileURL(`${buildWeb}/package/sorvane.js`).href);
const { copyLines, copyText, frei0rText } = await import(pathToFileURL(`${root}/web/page/copy.js`).href);
const sorvane = await load();

describe("copy lines", () => {
    const defaults = Object.fromEntries(sorvane.settings.map((s) => [s.name, s.default]));

    test("from the table: the bypass row in the tool's line only", () => {
        const lines = Object.fromEntries(copyLines(sorvane, { ...defaults, disable: 1, f2: -5 }, null).map((l) => [l.id, l.text]));
        assert.equal(lines["copy-sorv"], "sorv --f1 70 --f2=-5 --sharp 2 --disable in.mp4 out.mp4");
        assert.match(lines["copy-ffmpeg"], /"frei0r=sorvane:0\.7\|-0\.05\|0\.333333\|n\|n"/);
        for (const id of ["copy-ffmpeg", "copy-melt", "copy-vapoursynth"]) assert.doesNotMatch(lines[id], /disable|bypass/i, id);
    });

    test("every frei0r number maps back to its value, the 32-bit ends too", () => {
        for (const s of sorvane.settings.filter((r) => r.shownIn.plugins))
            for (const v of s.isSwitch ? [0, 1] : [s.min, s.max, 1, 7, -1, -40, 999999, 2 ** 31 - 1, -(2 ** 31)]) {
                const text = frei0rText(sorvane, s, v);
                assert.equal(sorvane.settingOfFrei0r(s.name, Number(text)), v, `${s.name}=${v} as ${text}`);
            }
    });
});

describe("copy buttons", () => {
    test("the Clipboard API when it takes the text; else the line is selected", async () => {
        const selected = [];
        const select = () => selected.push("selected");
        const taken = [];
        assert.equal(await copyText("a", { writeText: async (t) => taken.push(t) }, select), "copied");
        assert.deepEqual([taken, selected], [["a"], []]);
        assert.equal(await copyText("b", undefined, select), "selected");
        assert.equal(await copyText("c", { writeText: () => Promise.reject(new DOMException("denied", "NotAllowedError")) }, select),
                     "selected");
        assert.deepEqual(selected, ["selected", "selected"]);
    });
});
