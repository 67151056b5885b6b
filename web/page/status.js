// What every part of the page shares: elements by id, and the page's state
// as tests and scripts read it (document.body.dataset.state, #message).
export const $ = (id) => document.getElementById(id);

// "loading", "ready", "busy", "done" or "error" (with the message shown).
export function setState(state, message = "") {
    document.body.dataset.state = state;
    $("message").textContent = message;
}
