// The configuration dialog on the real dialog manager and common controls,
// opened through the module's configProc and driven as a user would: slider
// keys with their scroll notifications, check-box and button clicks, Escape
// and the close box. A preview object of our own counts what the dialog asks.
//
// Everything runs on one thread: a thread timer, dispatched by the dialog's
// own modal loop, performs one step per tick.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog/dialog_ids.h"
#include "tests/win/fake_host.h"
#include "tests/win/module_tests.h"

namespace sorv_wintest {

namespace {

// Compared with memcmp, so two snapshots are equal only when all seven stored settings match byte
// for byte.
struct Snapshot {
    int32_t level_f1, level_f2, sharp, interlace, multithreading, disable, show_noise;
    bool operator==(const Snapshot& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

Snapshot snapshot(const sorv::FilterInstanceData& fi) {
    // Brace order follows the members' declaration order, so a field added to Snapshot must be
    // added here in the same place.
    return {fi.level_f1, fi.level_f2, fi.sharp, fi.interlace, fi.multithreading, fi.disable, fi.show_noise};
}

// Stands in for the host's preview: counts the calls and records the settings
// each RedoFrame would render with.
class TestPreview : public IFilterPreview {
public:
    // Keeps a pointer to the instance record, not a copy, so each render reads the record as it
    // stands at the moment the dialog asks.
    explicit TestPreview(const sorv::FilterInstanceData* fi) : fi_(fi) {}
    void SetButtonCallback(FilterPreviewButtonCallback, void*) override { ++others; }
    void SetSampleCallback(FilterPreviewSampleCallback, void*) override { ++others; }
    // Reports the flag that Toggle flips, so after the first Show preview click the dialog sees a
    // preview that is shown.
    bool isPreviewEnabled() override { return shown; }
    void Toggle(HWND parent) override {
        ++toggles;
        toggle_parent = parent;
        shown = !shown;
    }
    void Display(HWND, bool) override { ++others; }
    // A render taken before the dialog stored a new value would record the old one; move_slider
    // and drag_slider rely on this to prove the order.
    void RedoFrame() override { renders.push_back(snapshot(*fi_)); }
    void RedoSystem() override { ++others; }
    void UndoSystem() override { ++others; }
    void InitButton(HWND button) override {
        ++init_buttons;
        button_seen = button;
    }
    void Close() override { ++others; }
    // Sampling is not offered: no frame is sampled and the count is zero.
    bool SampleCurrentFrame() override { return false; }
    long SampleFrames() override { return 0; }

    // `others` counts every call that no test checks by itself; `init_buttons` and `toggles` are
    // checked per opening.
    int init_buttons = 0, toggles = 0, others = 0;
    bool shown = false;
    HWND button_seen = nullptr, toggle_parent = nullptr;
    std::vector<Snapshot> renders;

private:
    const sorv::FilterInstanceData* fi_;
};

// ---- the step machine ------------------------------------------------------

using Step = std::function<void(HWND dlg)>;

// State of one dialog run: the steps, the index of the next, ticks spent before the dialog
// appeared (`waits`) and ticks after the last step while it stayed open (`overrun`).
struct Run {
    std::vector<Step> steps;
    size_t next = 0;
    int waits = 0, overrun = 0;
    HWND dlg = nullptr;
};
// Global because a thread timer's callback gets no user pointer; it is set only while run_dialog
// is inside configProc.
Run* g_run = nullptr;

BOOL CALLBACK find_sorv_dialog(HWND wnd, LPARAM out) {
    // Titles longer than 15 characters are cut to fit, and only an exact "SORV" matches; returning
    // FALSE stops the enumeration at the first visible match.
    char title[16];
    if (IsWindowVisible(wnd) && GetWindowTextA(wnd, title, sizeof title) && std::strcmp(title, "SORV") == 0) {
        *reinterpret_cast<HWND*>(out) = wnd;
        return FALSE;
    }
    return TRUE;
}

// Looks the dialog up afresh on each tick, and runs at most one step per tick, so a step sees the
// dialog only after the modal loop has handled the messages the previous step posted.
void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD) {
    Run& r = *g_run;
    HWND dlg = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_sorv_dialog, reinterpret_cast<LPARAM>(&dlg));
    if (!dlg) {
        ++r.waits;
        return;
    }
    r.dlg = dlg;
    if (r.next < r.steps.size()) {
        r.steps[r.next++](dlg);
        return;
    }
    // Every step ran and the dialog is still open: its last step should have closed it.
    if (++r.overrun == 10) {
        check(false, "the dialog closes on its last step");
        EndDialog(dlg, 1005);
    }
}

// Opens the dialog through configProc and runs the steps, one per timer tick.
int run_dialog(Instance& in, IFilterPreview* preview, std::vector<Step> steps, HWND owner = nullptr) {
    Run r;
    r.steps = std::move(steps);
    g_run = &r;
    // The preview goes into the host's structure before configProc, as a host sets it for its
    // configuration call.
    in.fa()->ifp = preview;
    // A thread timer (no window) every 40 ms: the dialog's modal loop on this thread dispatches
    // its WM_TIMER to tick, which is how the steps run while configProc blocks.
    const UINT_PTR timer = SetTimer(nullptr, 0, 40, tick);
    // Blocks until the dialog closes; all steps run inside this call.
    const int result = in.fa()->filter->configProc(in.fa(), nullptr, owner);
    // The timer stops before `r` goes out of scope, since tick reaches it through g_run.
    KillTimer(nullptr, timer);
    g_run = nullptr;
    // With no steps, no dialog is expected (the failure cases), so there is no count to check.
    if (!r.steps.empty())
        check(r.next == r.steps.size(), "all %u steps ran (%u)", static_cast<unsigned>(r.steps.size()),
              static_cast<unsigned>(r.next));
    return result;
}

// ---- what a user does --------------------------------------------------------

// A key press on a slider: the trackbar moves and notifies its parent (a line or
// page step on key-down, end of tracking on key-up).
void press_key(HWND dlg, int id, WPARAM key) {
    HWND slider = GetDlgItem(dlg, id);
    // lParam 1 is a repeat count of one; the key-up value sets the previous-state and transition
    // bits, as a real release has them.
    SendMessageA(slider, WM_KEYDOWN, key, 1);
    SendMessageA(slider, WM_KEYUP, key, 0xC0000001);
}

void click(HWND dlg, int id) { SendMessageA(GetDlgItem(dlg, id), BM_CLICK, 0, 0); }

int position(HWND dlg, int id) { return static_cast<int>(SendDlgItemMessageA(dlg, id, TBM_GETPOS, 0, 0)); }

// Moves a slider from its position to the target with keys; every key press
// must bring exactly two renders, each already seeing the slider's position.
Step move_slider(TestPreview* p, const sorv::FilterInstanceData* fi, int id, int target, const char* name) {
    // Picks the page keys while the slider is 20 or more away and the arrow keys for the rest,
    // with at most 200 presses; e.g. 70 to 35 starts with Page Up (d = -35), and arrows finish
    // once d is above -20.
    return [=](HWND dlg) {
        const size_t renders_before = p ? p->renders.size() : 0;
        int presses = 0;
        bool seen_ok = true;
        while (position(dlg, id) != target && presses < 200) {
            const int pos = position(dlg, id);
            const int d = target - pos;
            WPARAM key = d > 0 ? VK_RIGHT : VK_LEFT;
            if (d >= 20) key = VK_NEXT;
            if (d <= -20) key = VK_PRIOR;
            press_key(dlg, id, key);
            ++presses;
            // Each render already taken must carry the slider's current position, so a render made
            // before the field was written fails the check.
            if (p && !p->renders.empty()) {
                const Snapshot& last = p->renders.back();
                // Any id other than the two level sliders is read as the sharpness slider.
                const int32_t v = id == IDC_LEVEL_F1 ? last.level_f1 : id == IDC_LEVEL_F2 ? last.level_f2 : last.sharp;
                seen_ok = seen_ok && v == position(dlg, id);
            }
        }
        const int32_t field = id == IDC_LEVEL_F1 ? fi->level_f1 : id == IDC_LEVEL_F2 ? fi->level_f2 : fi->sharp;
        check(position(dlg, id) == target && field == target, "%s slider moved to %d by %d key presses, field %d",
              name, target, presses, field);
        // Without a preview there are no renders to count, and only the position and field are
        // checked.
        if (p)
            check(p->renders.size() - renders_before == static_cast<size_t>(2 * presses) && seen_ok,
                  "%s: one render per scroll notification (%u for %d presses), each with the new value", name,
                  static_cast<unsigned>(p->renders.size() - renders_before), presses);
    };
}

// Drags a slider's thumb with the mouse: the preview follows the drag
// (one render per tracking notification) and ends on the final position.
Step drag_slider(TestPreview* p, const sorv::FilterInstanceData* fi, int id, const char* name) {
    // Grabs the thumb at its centre and pulls it left by a tenth of the channel's width per move,
    // at most six moves or until the channel's left edge; e.g. a 200-pixel channel moves 20 pixels
    // a time.
    return [=](HWND dlg) {
        HWND slider = GetDlgItem(dlg, id);
        RECT thumb, channel;
        SendMessageA(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
        SendMessageA(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
        const int y = (thumb.top + thumb.bottom) / 2;
        int x = (thumb.left + thumb.right) / 2;
        const size_t renders_before = p->renders.size();
        const int start = position(dlg, id);
        SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        size_t during = 0;
        for (int step = 0; step < 6 && x > channel.left; ++step) {
            x -= (channel.right - channel.left) / 10;
            SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y));
            // Counted after each move, so it ends as the renders made while the button was held;
            // the button-up must add more.
            during = p->renders.size() - renders_before;
        }
        SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        const int end = position(dlg, id);
        const int32_t field = id == IDC_LEVEL_F1 ? fi->level_f1 : id == IDC_LEVEL_F2 ? fi->level_f2 : fi->sharp;
        const Snapshot& last = p->renders.back();
        const int32_t rendered = id == IDC_LEVEL_F1 ? last.level_f1 : id == IDC_LEVEL_F2 ? last.level_f2 : last.sharp;
        check(end < start && field == end && rendered == end && during >= 3 &&
                  p->renders.size() > renders_before + during,
              "%s dragged from %d to %d: %u renders while dragging, more at the end, last with the new value", name,
              start, end, static_cast<unsigned>(during));
    };
}

Step click_check_box(TestPreview* p, int id, const int32_t* field, const char* name) {
    // The field must follow the check mark as it stands after the click, whichever way the click
    // turned it, and exactly one render must follow.
    return [=](HWND dlg) {
        const size_t renders_before = p->renders.size();
        click(dlg, id);
        const int32_t want = IsDlgButtonChecked(dlg, id) ? 1 : 0;
        check(*field == want && p->renders.size() == renders_before + 1,
              "%s click: field %d follows the check mark, one render", name, *field);
    };
}

Step press(int id) {
    // BM_CLICK makes the button notify the dialog as a real click does; used for Ok, Cancel and
    // Show preview.
    return [=](HWND dlg) { click(dlg, id); };
}

// ---- screenshot --------------------------------------------------------------

bool save_window_bmp(HWND wnd, const char* path) {
    // Repaints synchronously first, because BitBlt below copies from the screen, not from the
    // window's own drawing.
    RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    RECT rc;
    GetWindowRect(wnd, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A positive height makes the rows bottom-up, the order a BMP file stores.
    bi.bmiHeader.biHeight = h;  // bottom-up, as BMP files store it
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(mem, dib);
    const bool copied = BitBlt(mem, 0, 0, w, h, screen, rc.left, rc.top, SRCCOPY) != 0;
    // Lets the BitBlt finish before the section's bits are read.
    GdiFlush();
    // Rows of 24-bit pixels are padded to four bytes; e.g. w = 101 gives 303 bytes, rounded to
    // 304.
    const DWORD stride = (static_cast<DWORD>(w) * 3 + 3) & ~3u;
    const DWORD image = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER fh{};
    // The BMP signature.
    fh.bfType = 0x4D42;
    // A 24-bit image has no palette, so the pixels follow the two headers directly.
    fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
    fh.bfSize = fh.bfOffBits + image;
    bool ok = false;
    if (FILE* f = std::fopen(path, "wb")) {
        ok = copied && std::fwrite(&fh, sizeof fh, 1, f) == 1 && std::fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f) == 1 &&
             std::fwrite(bits, image, 1, f) == 1;
        // A failed close also fails the save, since buffered write errors may only show there.
        ok = std::fclose(f) == 0 && ok;
    }
    // The section is deselected before it is deleted, and every GDI object is released on every
    // path, even when the copy or the file failed.
    SelectObject(mem, old);
    DeleteObject(dib);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

// ---- the scenarios -------------------------------------------------------------

LRESULT CALLBACK refuse_windows(int code, WPARAM wparam, LPARAM lparam) {
    // Any nonzero answer to HCBT_CREATEWND stops the creation, so the dialog box itself fails to
    // appear.
    if (code == HCBT_CREATEWND) return 1;  // no window may be created
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The dialog cannot run: configProc must report failure so that a host drops
// a new instance its user never configured; nothing else changes.
void test_dialog_failures(FakeHost& host) {
    // Both cases pass no steps: with no dialog ever found, tick only counts waits.
    Instance in(host);
    in.init();
    TestPreview p(in.data());
    const Snapshot before = snapshot(*in.data());
    HHOOK hook = SetWindowsHookExA(WH_CBT, refuse_windows, nullptr, GetCurrentThreadId());
    const int result = run_dialog(in, &p, {});
    UnhookWindowsHookEx(hook);
    check(result != 0 && snapshot(*in.data()) == before && p.renders.empty() && p.init_buttons == 0,
          "dialog not created (DialogBoxParamA -1): configProc %d, settings untouched", result);

    // An owner handle that names no window.
    const int bad_owner = run_dialog(in, &p, {}, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7ff0badu)));
    check(bad_owner != 0 && snapshot(*in.data()) == before, "invalid owner window: configProc %d", bad_owner);
}

void test_opening_and_ok(FakeHost& host, const char* screenshot_path) {
    Instance in(host);
    in.init();
    sorv::FilterInstanceData* fi = in.data();
    // Set after init so the dialog must show four threads and an enabled, checked Multithreading
    // box.
    fi->thread_count = 4;  // as on a four-processor machine
    fi->multithreading = 1;
    TestPreview p(fi);
    const Snapshot before = snapshot(*fi);
    std::vector<Step> steps;
    steps.push_back([&](HWND dlg) {
        check(reinterpret_cast<sorv::FilterInstanceData*>(GetWindowLongPtrA(dlg, DWLP_USER)) == fi,
              "the dialog's application slot holds the instance record");
        check(fi->preview == &p, "configProc stored the host's preview in the instance");
        check(p.init_buttons == 1 && p.button_seen == GetDlgItem(dlg, IDC_SHOW_PREVIEW),
              "InitButton once, with the Show preview button");
        check(position(dlg, IDC_LEVEL_F1) == 70 && position(dlg, IDC_LEVEL_F2) == 70 && position(dlg, IDC_SHARP) == 2,
              "sliders at 70, 70, 2");
        const struct {
            int id, min, max;
        } ranges[] = {{IDC_LEVEL_F1, 0, 100}, {IDC_LEVEL_F2, 0, 100}, {IDC_SHARP, 0, 6}};
        for (const auto& r : ranges)
            check(SendDlgItemMessageA(dlg, r.id, TBM_GETRANGEMIN, 0, 0) == r.min &&
                      SendDlgItemMessageA(dlg, r.id, TBM_GETRANGEMAX, 0, 0) == r.max,
                  "slider %d range %d..%d", r.id, r.min, r.max);
        check(!IsDlgButtonChecked(dlg, IDC_SHOW_NOISE) && !IsDlgButtonChecked(dlg, IDC_DISABLE) &&
                  !IsDlgButtonChecked(dlg, IDC_INTERLACE) && IsDlgButtonChecked(dlg, IDC_MULTITHREADING) &&
                  IsWindowEnabled(GetDlgItem(dlg, IDC_MULTITHREADING)),
              "only Multithreading checked, and enabled");
        char text[32] = {};
        GetDlgItemTextA(dlg, IDC_THREAD_COUNT, text, sizeof text);
        check(std::strcmp(text, "4") == 0, "thread count shows \"%s\"", text);
        check(GetFocus() == GetDlgItem(dlg, IDC_SHOW_PREVIEW), "keyboard focus on Show preview");
        // The copies of the five persistent settings taken at opening are what Cancel later
        // restores.
        check(fi->saved_level_f1 == 70 && fi->saved_level_f2 == 70 && fi->saved_sharp == 2 && fi->saved_interlace == 0 &&
                  fi->saved_multithreading == 1,
              "saved copies taken at opening");
        char cls[64];
        GetClassNameA(GetDlgItem(dlg, IDC_LEVEL_F1), cls, sizeof cls);
        check(lstrcmpiA(cls, "msctls_trackbar32") == 0, "slider is a trackbar (%s)", cls);
    });
    // Idle ticks: wine hands what was painted to the display a little later.
    for (int i = 0; i < 8; ++i) steps.push_back([](HWND) {});
    steps.push_back([&](HWND dlg) {
        check(save_window_bmp(dlg, screenshot_path), "screenshot of the open dialog saved to %s", screenshot_path);
    });
    steps.push_back(press(IDC_OK));
    const int result = run_dialog(in, &p, steps);
    check(result == 0, "Ok: configProc returns 0");
    check(snapshot(*fi) == before && p.renders.empty(), "Ok untouched: every setting unchanged, no render");
    check(in.guard_intact(), "nothing written past the instance record");
}

void test_slider_ok_cancel(FakeHost& host) {
    // Runs once ending with Cancel (ok = 0) and once with Ok (ok = 1); each run drags f1 and then
    // keys it to 35.
    for (int ok = 0; ok <= 1; ++ok) {
        Instance in(host);
        in.init();
        sorv::FilterInstanceData* fi = in.data();
        TestPreview p(fi);
        const int result = run_dialog(in, &p,
                                      {drag_slider(&p, fi, IDC_LEVEL_F1, "f1"), move_slider(&p, fi, IDC_LEVEL_F1, 35, "f1"),
                                       press(ok ? IDC_OK : IDC_CANCEL)});
        // Cancel puts back the 70 from the opening copy; Ok keeps 35.
        check(result == 0 && fi->level_f1 == (ok ? 35 : 70), "f1 moved to 35, then %s: level_f1 %d, configProc %d",
              ok ? "Ok" : "Cancel", fi->level_f1, result);
        // The last render still shows 35 after Cancel: restoring the value asks for no render.
        check(p.renders.size() > 0 && p.renders.back().level_f1 == 35, "%s renders nothing more",
              ok ? "Ok" : "Cancel");
        // As the host would see it afterwards: through the module's own text callbacks.
        char script[128], want_script[128], desc[2048], want_desc[64];
        // Five values, in the order f1, f2, sharp, interlace, multithreading; f1 depends on how
        // the dialog ended.
        std::snprintf(want_script, sizeof want_script, "Config(%d,70,2,0,%d)", ok ? 35 : 70, fi->multithreading);
        std::snprintf(want_desc, sizeof want_desc, " (F1-%d,F2-70,S-2)", ok ? 35 : 70);
        const bool wrote = in.fss(script, sizeof script);
        in.describe(desc);
        check(wrote && std::strcmp(script, want_script) == 0 && std::strcmp(desc, want_desc) == 0,
              "after %s the module writes %s and \"%s\"", ok ? "Ok" : "Cancel", wrote ? script : "(nothing)", desc);
    }
}

void test_check_boxes_and_cancel(FakeHost& host) {
    Instance in(host);
    in.init();
    sorv::FilterInstanceData* fi = in.data();
    // In the script's order, so multithreading starts at 1 and each check box below flips from its
    // start: Disable, Show noise and Interlace to 1, Multithreading to 0.
    const int v[5] = {70, 70, 2, 0, 1};
    in.config(v, 5);
    TestPreview p(fi);
    const int result = run_dialog(
        in, &p,
        {click_check_box(&p, IDC_DISABLE, &fi->disable, "Disable"),
         click_check_box(&p, IDC_SHOW_NOISE, &fi->show_noise, "Show noise"),
         click_check_box(&p, IDC_INTERLACE, &fi->interlace, "Interlace"),
         click_check_box(&p, IDC_MULTITHREADING, &fi->multithreading, "Multithreading"),
         move_slider(&p, fi, IDC_SHARP, 6, "sharp"), move_slider(&p, fi, IDC_LEVEL_F2, 0, "f2"),
         [&](HWND) {
             check(fi->disable == 1 && fi->show_noise == 1 && fi->interlace == 1 && fi->multithreading == 0,
                   "check boxes written while open");
         },
         press(IDC_CANCEL)});
    check(result == 0, "Cancel: configProc returns 0");
    // Cancel restores only the five persistent settings from the opening copies; Disable and Show
    // noise are not among them.
    check(fi->level_f2 == 70 && fi->sharp == 2 && fi->interlace == 0 && fi->multithreading == 1,
          "Cancel puts back f2, sharp, interlace and multithreading");
    check(fi->disable == 1 && fi->show_noise == 1, "Cancel leaves Disable and Show noise as the user left them");
}

void test_preview_escape_close(FakeHost& host) {
    Instance in(host);
    in.init();
    sorv::FilterInstanceData* fi = in.data();
    TestPreview p(fi);
    Snapshot before{};
    HWND focus_target = nullptr;
    const int result = run_dialog(
        in, &p,
        {[&](HWND dlg) {
             // Taken inside the dialog so that the comparisons below cover only what the dialog
             // itself changes.
             before = snapshot(*fi);
             click(dlg, IDC_SHOW_PREVIEW);
             // Each Show preview click first toggles the preview with the dialog as parent, then
             // asks for one render.
             check(p.toggles == 1 && p.shown && p.toggle_parent == dlg && p.renders.size() == 1,
                   "Show preview: Toggle with the dialog, then one render");
             click(dlg, IDC_SHOW_PREVIEW);
             check(p.toggles == 2 && !p.shown && p.renders.size() == 2, "second click hides it, one more render");
         },
         [&](HWND dlg) {
             focus_target = GetDlgItem(dlg, IDC_DISABLE);
             SetFocus(focus_target);
             // Through the thread's queue, so that the modal loop's dialog-key handling sees it.
             PostMessageA(focus_target, WM_KEYDOWN, VK_ESCAPE, 1);
             PostMessageA(focus_target, WM_KEYUP, VK_ESCAPE, 0xC0000001);
         },
         [&](HWND dlg) {
             // A separate step, so the posted Escape keys have gone through the modal loop before
             // this check.
             check(IsWindowVisible(dlg) && snapshot(*fi) == before && p.renders.size() == 2,
                   "Escape: the dialog stays open and nothing changes");
             PostMessageA(dlg, WM_SYSCOMMAND, SC_CLOSE, 0);
         },
         [&](HWND dlg) {
             check(IsWindowVisible(dlg) && snapshot(*fi) == before && p.renders.size() == 2,
                   "close box: the dialog stays open and nothing changes");
             // The plain command ids 1 and 2 and scroll messages whose source is no slider (none,
             // or the Ok button) must all be ignored.
             SendMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
             SendMessageA(dlg, WM_COMMAND, IDOK, 0);
             SendMessageA(dlg, WM_HSCROLL, SB_LINERIGHT, 0);
             SendMessageA(dlg, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDC_OK)));
             check(IsWindowVisible(dlg) && snapshot(*fi) == before && p.renders.size() == 2,
                   "commands 1 and 2 and scroll messages from no slider change nothing");
         },
         press(IDC_OK)});
    check(result == 0, "Ok after Escape and close box: configProc returns 0");
}

void test_out_of_range(FakeHost& host) {
    for (int ok = 0; ok <= 1; ++ok) {
        Instance in(host);
        in.init();
        sorv::FilterInstanceData* fi = in.data();
        // f2 = 150 and sharp = -3 lie outside the sliders' 0..100 and 0..6, which clamp what they
        // show.
        const int v[5] = {70, 150, -3, 0, 1};
        in.config(v, 5);
        TestPreview p(fi);
        run_dialog(in, &p,
                   {[&](HWND dlg) {
                        check(position(dlg, IDC_LEVEL_F2) == 100 && position(dlg, IDC_SHARP) == 0 &&
                                  fi->level_f2 == 150 && fi->sharp == -3,
                              "stored 150 and -3 show at the slider ends, fields keep them while open");
                    },
                    press(ok ? IDC_OK : IDC_CANCEL)});
        // Ok stores the positions the sliders show (the clamped 100 and 0); Cancel keeps what the
        // script stored.
        if (ok)
            check(fi->level_f2 == 100 && fi->sharp == 0, "Ok stores the sliders' 100 and 0");
        else
            check(fi->level_f2 == 150 && fi->sharp == -3, "Cancel keeps 150 and -3");
    }
}

void test_single_processor(FakeHost& host) {
    Instance in(host);
    in.init();
    sorv::FilterInstanceData* fi = in.data();
    // With one thread the box is greyed, yet the scripted multithreading = 1 must still show and
    // survive Ok.
    fi->thread_count = 1;
    fi->multithreading = 1;  // a script set it
    TestPreview p(fi);
    run_dialog(in, &p, {[&](HWND dlg) {
                            char text[32] = {};
                            GetDlgItemTextA(dlg, IDC_THREAD_COUNT, text, sizeof text);
                            check(std::strcmp(text, "1") == 0 && !IsWindowEnabled(GetDlgItem(dlg, IDC_MULTITHREADING)) &&
                                      IsDlgButtonChecked(dlg, IDC_MULTITHREADING),
                                  "one processor: shows 1, Multithreading greyed but checked");
                        },
                        press(IDC_OK)});
    check(fi->multithreading == 1, "Ok keeps multithreading 1");
}

// Hosts set ifp only during their configuration call; with none the dialog works without previews.
void test_without_preview(FakeHost& host) {
    Instance in(host);
    in.init();
    sorv::FilterInstanceData* fi = in.data();
    // A null preview: slider moves and the Show preview click must work with no preview interface.
    const int result = run_dialog(in, nullptr,
                                  {move_slider(nullptr, fi, IDC_SHARP, 4, "sharp without preview"),
                                   [&](HWND dlg) {
                                       click(dlg, IDC_SHOW_PREVIEW);
                                       click(dlg, IDC_INTERLACE);
                                       check(fi->interlace == 1, "check box works without preview");
                                   },
                                   press(IDC_OK)});
    check(result == 0 && fi->sharp == 4 && fi->interlace == 1, "no preview interface: edits kept after Ok");
}

void test_two_openings(FakeHost& host) {
    Instance in(host);
    in.init();
    sorv::FilterInstanceData* fi = in.data();
    TestPreview p(fi);
    // Ok stores 35, and the second opening must take its copies from that value.
    run_dialog(in, &p, {move_slider(&p, fi, IDC_LEVEL_F1, 35, "first opening f1"), press(IDC_OK)});
    TestPreview p2(fi);
    run_dialog(in, &p2, {move_slider(&p2, fi, IDC_LEVEL_F1, 40, "second opening f1"), press(IDC_CANCEL)});
    // The second Cancel goes back to 35, the value at the second opening, not the 70 of the first;
    // the fresh preview sees InitButton once for its own opening.
    check(fi->level_f1 == 35 && fi->saved_level_f1 == 35 && p2.init_buttons == 1,
          "Cancel in the second dialog restores the value at the second opening (%d)", fi->level_f1);
}

}  // namespace

void run_dialog_tests(const char* module_path, const char* screenshot_path) {
    // Clears the log the fake host keeps, so these tests start from an empty record.
    host_log() = HostLog{};
    FakeHost host;
    if (!check(host.load(module_path), "module loads for the dialog tests")) return;
    // Runs before the common controls are registered; the other scenarios come after registration.
    test_dialog_failures(host);
    // The host registers the common controls; the module relies on that.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    check(InitCommonControlsEx(&icc) != FALSE, "common controls registered");
    test_opening_and_ok(host, screenshot_path);
    test_slider_ok_cancel(host);
    test_check_boxes_and_cancel(host);
    test_preview_escape_close(host);
    test_out_of_range(host);
    test_single_processor(host);
    test_without_preview(host);
    test_two_openings(host);
    host.unload();
}

}  // namespace sorv_wintest
