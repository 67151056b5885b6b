// The settings controls, one per row of the engine's table that the tool
// offers: a checkbox for a switch, else a slider over the dialog's range with
// a number box that takes any 32-bit integer. Ids are the rows' names (the
// page's hooks): #NAME, and for a level #NAME-value and #NAME-note.
const INT32_MIN = -(2 ** 31), INT32_MAX = 2 ** 31 - 1;

// A number box's text as { value } when it is a 32-bit integer, else { why }.
export function parseEntry(text) {
    const t = text.trim();
    if (t === "") return { why: "empty" };
    const n = Number(t);
    if (!/^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i.test(t) || !Number.isFinite(n)) return { why: "not a number" };
    if (!Number.isInteger(n)) return { why: "not an integer" };
    if (n < INT32_MIN || n > INT32_MAX) return { why: `beyond 32 bits (${INT32_MIN} to ${INT32_MAX})` };
    return { value: n === 0 ? 0 : n };  // no -0
}

function switchControl(s, values, changed) {
    const label = Object.assign(document.createElement("label"), { className: "switch", title: s.help });
    const box = Object.assign(document.createElement("input"), { type: "checkbox", id: s.name, checked: s.default !== 0 });
    box.addEventListener("change", () => {
        values[s.name] = box.checked ? 1 : 0;
        changed();
    });
    label.append(box, " " + s.label);
    return { element: label, reset: () => (box.checked = s.default !== 0) };
}

function levelControl(s, values, changed) {
    const row = Object.assign(document.createElement("div"), {
        className: "setting",
        title: `${s.help} (${s.min} to ${s.max}, default ${s.default}; the box takes any integer)`,
    });
    const label = Object.assign(document.createElement("label"), { htmlFor: s.name, textContent: s.label });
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
        changed();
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
    // saying why and what stays in force, and the box shows that value again
    // when the entry ends.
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
    return {
        element: row,
        reset: () => {
            slider.value = number.value = String(s.default);
            accepted();
        },
    };
}

// Fills `box` with the controls of `table` (the module's settings). Returns
// the values (name -> integer for every row, those without a control at their
// default) and reset(), which puts every control back to its default.
// changed() is called after each change the user makes, and after a reset.
export function buildControls(box, table, changed) {
    const values = {};
    const controls = [];
    for (const s of table) {
        values[s.name] = s.default;
        if (!s.shownIn.tool) continue;
        const control = (s.isSwitch ? switchControl : levelControl)(s, values, changed);
        box.append(control.element);
        controls.push(control);
    }
    const reset = () => {
        for (const s of table) values[s.name] = s.default;
        for (const control of controls) control.reset();
        changed();
    };
    return { values, reset };
}
