// "Copy as": the settings as they stand, written for the tool and for hosts
// of the plug-ins, each built from the engine's table (the rows each front-end
// offers, frei0r doubles by the table's own mapping), and the copy buttons.

// The Windows host's script call: the record's persistent settings in the
// order its Config function takes them, then multithreading (on). Its layout
// is the host's, not the table's.
const HOST_SCRIPT_ROWS = ["f1", "f2", "sharp", "interlace"];

// The tool's files: the opened one and, beside it, NAME-sorvane of the same
// kind where the tool writes that kind (else .png for a picture, .mkv for a
// video), as shell words; placeholders before anything is opened.
const TOOL_WRITES = { picture: ["png", "jpg", "jpeg", "bmp", "tif", "tiff"],
                      video: ["mp4", "m4v", "mov", "mkv", "webm", "avi", "ts", "y4m", "nut"] };

function shellWord(word) {
    if (/^[A-Za-z0-9_.,+@%=:/-]+$/.test(word)) return word;
    return `'${word.replace(/'/g, "'\\''")}'`;
}

function toolFiles(opened) {
    if (!opened) return "in.mp4 out.mp4";
    const { name, kind } = opened;
    const dot = name.lastIndexOf(".");
    const stem = dot > 0 ? name.slice(0, dot) : name, ext = dot > 0 ? name.slice(dot + 1) : "";
    const out = TOOL_WRITES[kind].includes(ext.toLowerCase()) ? ext : kind === "video" ? "mkv" : "png";
    const word = (w) => (w.startsWith("-") ? "./" : "") + shellWord(w);  // not taken for an option
    return `${word(name)} ${word(`${stem}-sorvane.${out}`)}`;
}

// A row's value as a frei0r host's text: at most six decimals when the host
// maps that back to the value, else the double in full.
export function frei0rText(sorvane, row, value) {
    const d = sorvane.frei0rOf(row.name, value);
    const short = String(Number(d.toFixed(6)));
    return sorvane.settingOfFrei0r(row.name, Number(short)) === value ? short : String(d);
}

// The lines for `values` (name -> integer) with the module `sorvane`, for the
// file `opened` ({ name, kind: "picture" | "video" }, or null).
export function copyLines(sorvane, values, opened) {
    const tool = sorvane.settings.filter((s) => s.shownIn.tool);
    const plugin = sorvane.settings.filter((s) => s.shownIn.plugins);
    // A switch only when on; a negative value joined with "=", so that it is not taken for an option.
    const option = (s, v = values[s.name]) =>
        s.isSwitch ? (v ? [`--${s.name}`] : []) : [v < 0 ? `--${s.name}=${v}` : `--${s.name} ${v}`];
    const frei0r = (s) => frei0rText(sorvane, s, values[s.name]);
    const ffmpeg = plugin.map((s) => (s.isSwitch ? (values[s.name] ? "y" : "n") : frei0r(s))).join("|");
    const melt = plugin.map((s) => `${s.name}=${frei0r(s)}`).join(" ");
    const vapoursynth = plugin.map((s) => `${s.name.replace(/-/g, "_")}=${values[s.name]}`).join(", ");
    const config = [...HOST_SCRIPT_ROWS.map((name) => values[name]), 1].join(",");
    return [
        { id: "copy-sorv", what: "the sorv tool", text: `sorv ${tool.flatMap((s) => option(s)).join(" ")} ${toolFiles(opened)}` },
        { id: "copy-ffmpeg", what: "ffmpeg with the frei0r plug-in",
          text: `ffmpeg -i in.mp4 -vf "frei0r=sorvane:${ffmpeg}" -pix_fmt yuv420p -c:a copy out.mp4` },
        { id: "copy-melt", what: "melt with the frei0r plug-in",
          text: `melt in.mp4 -filter frei0r.sorvane ${melt} -consumer avformat:out.mp4 vcodec=libx264 crf=18 acodec=aac` },
        { id: "copy-vapoursynth", what: "a VapourSynth script", text: `clip = core.sorvane.Denoise(clip, ${vapoursynth})` },
        { id: "copy-config", what: "the Windows plug-in's script line", text: `Config(${config})` },
    ];
}

// Puts `text` on the clipboard with the Clipboard API. Where the browser has
// none, or refuses (no permission, page not focused), select() is called to
// select the text for the user to copy by hand. Resolves to "copied" or
// "selected".
export async function copyText(text, clipboard, select) {
    try {
        if (!clipboard || typeof clipboard.writeText !== "function") throw new TypeError("no Clipboard API");
        await clipboard.writeText(text);
        return "copied";
    } catch {
        select();
        return "selected";
    }
}

// Selects the text of `element` in the page.
function selectText(element) {
    const range = document.createRange();
    range.selectNodeContents(element);
    const selection = getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
}

// Replaces the lines in `box` (a fieldset with its legend) with `lines`, each
// with its Copy button; a copy the browser refuses leaves the line selected
// and says so beside it.
export function showCopyLines(box, lines) {
    box.querySelectorAll("div").forEach((d) => d.remove());
    for (const line of lines) {
        const row = document.createElement("div");
        const code = Object.assign(document.createElement("code"), { id: line.id, textContent: line.text });
        const what = Object.assign(document.createElement("span"), { className: "what", textContent: line.what });
        const note = Object.assign(document.createElement("span"), {
            className: "copy-note", id: `${line.id}-note`, hidden: true,
            textContent: "The browser did not allow copying: the line is selected, press Ctrl+C.",
        });
        note.setAttribute("role", "status");
        const button = Object.assign(document.createElement("button"), { type: "button", textContent: "Copy" });
        button.addEventListener("click", async () => {
            const how = await copyText(line.text, navigator.clipboard, () => selectText(code));
            note.hidden = how === "copied";
            if (how !== "copied") return;
            button.textContent = "Copied";
            setTimeout(() => (button.textContent = "Copy"), 1200);
        });
        const text = document.createElement("div");
        text.style.flex = "1";
        text.append(what, code, note);
        row.append(text, button);
        box.append(row);
    }
}
