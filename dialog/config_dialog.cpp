// The configuration dialog: edits an instance in place with live preview;
// Ok keeps the values, Cancel puts back the five persistent settings.
// The instance record is the dialog's whole state.
#include <windows.h>
#include <commctrl.h>

#include "dialog/dialog_ids.h"
#include "engine/settings.h"
#include "host/callbacks.h"

namespace sorv {

namespace {

struct Slider {
    int id;
    SettingIndex setting;
};
// In the order the opening step loads them.
constexpr Slider kSliders[] = {{IDC_LEVEL_F1, kLevelF1}, {IDC_LEVEL_F2, kLevelF2}, {IDC_SHARP, kSharp}};

int32_t& field(FilterInstanceData* fi, SettingIndex s) { return fi->*kSettings[s].field; }

// The host's preview exists only during its configuration call, and some
// hosts give none: then there is nothing to bind or render.
void redo_frame(FilterInstanceData* fi) {
    if (fi->preview) fi->preview->RedoFrame();
}

int32_t slider_position(HWND dlg, int id) {
    return static_cast<int32_t>(SendDlgItemMessageA(dlg, id, TBM_GETPOS, 0, 0));
}

int32_t checked(HWND dlg, int id) { return IsDlgButtonChecked(dlg, id) != 0 ? 1 : 0; }

void open_dialog(HWND dlg, FilterInstanceData* fi) {
    SetWindowLongPtrA(dlg, DWLP_USER, reinterpret_cast<LONG_PTR>(fi));
    for (const Slider& s : kSliders) {
        const SettingInfo& info = kSettings[s.setting];
        SendDlgItemMessageA(dlg, s.id, TBM_SETTICFREQ, 0, 0);
        SendDlgItemMessageA(dlg, s.id, TBM_SETRANGE, FALSE, MAKELPARAM(info.min, info.max));
        // Out-of-range script values show at the nearer end; the field keeps them until edited.
        SendDlgItemMessageA(dlg, s.id, TBM_SETPOS, TRUE, field(fi, s.setting));
    }
    CheckDlgButton(dlg, IDC_SHOW_NOISE, fi->show_noise ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_DISABLE, fi->disable ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_INTERLACE, fi->interlace ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, IDC_MULTITHREADING, fi->multithreading ? BST_CHECKED : BST_UNCHECKED);
    if (fi->preview) fi->preview->InitButton(GetDlgItem(dlg, IDC_SHOW_PREVIEW));
    fi->saved_level_f1 = fi->level_f1;
    fi->saved_level_f2 = fi->level_f2;
    fi->saved_sharp = fi->sharp;
    fi->saved_interlace = fi->interlace;
    fi->saved_multithreading = fi->multithreading;
    if (fi->thread_count == 1) EnableWindow(GetDlgItem(dlg, IDC_MULTITHREADING), FALSE);
    SetDlgItemInt(dlg, IDC_THREAD_COUNT, static_cast<UINT>(fi->thread_count), FALSE);
}

// Each check box writes its field, then asks for a frame rendered with it.
void on_check_box(HWND dlg, FilterInstanceData* fi, int id, int32_t* target) {
    *target = checked(dlg, id);
    redo_frame(fi);
}

// Result: TRUE for Ok, FALSE otherwise. Ids 1 and 2 (Enter, Escape, the close
// box) are not handled: the dialog ends only through Ok and Cancel.
INT_PTR on_command(HWND dlg, FilterInstanceData* fi, int id) {
    switch (id) {
        case IDC_SHOW_PREVIEW:
            if (fi->preview) {
                fi->preview->Toggle(dlg);
                fi->preview->RedoFrame();
            }
            return FALSE;
        case IDC_OK:
            fi->show_noise = checked(dlg, IDC_SHOW_NOISE);
            for (const Slider& s : kSliders) field(fi, s.setting) = slider_position(dlg, s.id);
            EndDialog(dlg, IDC_OK);
            return TRUE;
        case IDC_CANCEL:
            // disable and show_noise are not part of the saved settings: they stay as left.
            fi->level_f1 = fi->saved_level_f1;
            fi->level_f2 = fi->saved_level_f2;
            fi->sharp = fi->saved_sharp;
            fi->interlace = fi->saved_interlace;
            fi->multithreading = fi->saved_multithreading;
            EndDialog(dlg, 1);
            return FALSE;
        case IDC_SHOW_NOISE: on_check_box(dlg, fi, id, &fi->show_noise); return FALSE;
        case IDC_DISABLE: on_check_box(dlg, fi, id, &fi->disable); return FALSE;
        case IDC_MULTITHREADING: on_check_box(dlg, fi, id, &fi->multithreading); return FALSE;
        case IDC_INTERLACE: on_check_box(dlg, fi, id, &fi->interlace); return FALSE;
        default: return FALSE;
    }
}

// Every notification (drag, end of drag, line or page step) re-reads the position.
void on_scroll(HWND dlg, FilterInstanceData* fi, HWND from) {
    if (!from) return;
    for (const Slider& s : kSliders)
        if (from == GetDlgItem(dlg, s.id)) {
            field(fi, s.setting) = slider_position(dlg, s.id);
            redo_frame(fi);
        }
}

INT_PTR CALLBACK dialog_proc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_INITDIALOG) {
        open_dialog(dlg, reinterpret_cast<FilterInstanceData*>(lparam));
        return TRUE;  // focus to the first tab stop, "Show preview"
    }
    // Null for the messages that come before WM_INITDIALOG (WM_SETFONT and the like).
    auto* fi = reinterpret_cast<FilterInstanceData*>(GetWindowLongPtrA(dlg, DWLP_USER));
    if (!fi) return FALSE;
    switch (msg) {
        case WM_COMMAND: return on_command(dlg, fi, LOWORD(wparam));
        case WM_HSCROLL: on_scroll(dlg, fi, reinterpret_cast<HWND>(lparam)); return FALSE;
        default: return FALSE;
    }
}

}  // namespace

// 0 after Ok and after Cancel alike (Cancel undoes its changes itself). Non-zero
// when the dialog could not run: 0 from DialogBoxParamA (no valid owner) or -1
// (not created at all, e.g. the trackbar class is not registered), so that a
// host drops a new instance its user never configured.
int __cdecl config_proc(FilterActivation* fa, const FilterFunctions*, HWND parent) {
    FilterInstanceData* fi = instance_of(fa);
    fi->preview = fa->ifp;
    const INT_PTR result = DialogBoxParamA(module_instance(), MAKEINTRESOURCEA(IDD_SORV_CONFIG), parent, dialog_proc,
                                           reinterpret_cast<LPARAM>(fi));
    return (result == 0 || result == -1) ? 1 : 0;
}

}  // namespace sorv
