// The configuration dialog: edits an instance in place with live preview;
// Ok keeps the values, Cancel puts back the persistent settings.
// The instance record is the dialog's whole state.
#include "dialog/config_dialog.h"

#include <commctrl.h>

#include "dialog/dialog_ids.h"

namespace sorv {

namespace {

using FID = FilterInstanceData;

// Each control and the record field it edits; the settings table says whether
// it is a slider (and its range) or a check box. In the order the opening step
// loads them: sliders first.
struct Control {
    int id;
    int32_t FID::*field;
};
constexpr Control kControls[] = {
    {IDC_LEVEL_F1, &FID::level_f1},     {IDC_LEVEL_F2, &FID::level_f2}, {IDC_SHARP, &FID::sharp},
    {IDC_SHOW_NOISE, &FID::show_noise}, {IDC_DISABLE, &FID::disable},   {IDC_INTERLACE, &FID::interlace},
    {IDC_MULTITHREADING, &FID::multithreading},
};

// The host's own multithreading switch has no engine row: a check box.
const SettingInfo* slider_info(const Control& c) {
    const SettingInfo* info = find_record_setting(c.field)->engine;
    return info && !info->is_switch() ? info : nullptr;
}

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
    for (const Control& c : kControls) {
        if (const SettingInfo* info = slider_info(c)) {
            SendDlgItemMessageA(dlg, c.id, TBM_SETTICFREQ, 0, 0);
            SendDlgItemMessageA(dlg, c.id, TBM_SETRANGE, FALSE, MAKELPARAM(info->min, info->max));
            // Out-of-range script values show at the nearer end; the field keeps them until edited.
            SendDlgItemMessageA(dlg, c.id, TBM_SETPOS, TRUE, fi->*c.field);
        } else {
            CheckDlgButton(dlg, c.id, fi->*c.field ? BST_CHECKED : BST_UNCHECKED);
        }
    }
    if (fi->preview) fi->preview->InitButton(GetDlgItem(dlg, IDC_SHOW_PREVIEW));
    for (const RecordSetting& r : kRecordSettings)
        if (r.saved) fi->*r.saved = fi->*r.field;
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
            for (const Control& c : kControls)
                if (slider_info(c)) fi->*c.field = slider_position(dlg, c.id);
            EndDialog(dlg, IDC_OK);
            return TRUE;
        case IDC_CANCEL:
            // Settings without a saved copy (bypass, show noise) stay as left.
            for (const RecordSetting& r : kRecordSettings)
                if (r.saved) fi->*r.field = fi->*r.saved;
            EndDialog(dlg, 1);
            return FALSE;
        default:
            for (const Control& c : kControls)
                if (c.id == id && !slider_info(c)) on_check_box(dlg, fi, id, &(fi->*c.field));
            return FALSE;
    }
}

// Every notification (drag, end of drag, line or page step) re-reads the position.
void on_scroll(HWND dlg, FilterInstanceData* fi, HWND from) {
    if (!from) return;
    for (const Control& c : kControls)
        if (slider_info(c) && from == GetDlgItem(dlg, c.id)) {
            fi->*c.field = slider_position(dlg, c.id);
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

// Cancel undoes its changes itself, so it returns 0 as Ok does. DialogBoxParamA
// gives 0 when there is no valid owner and -1 when the dialog is not created
// at all (e.g. the trackbar class is not registered).
int run_config_dialog(HINSTANCE module, FilterInstanceData* fi, IFilterPreview* preview, HWND parent) {
    fi->preview = preview;
    const INT_PTR result = DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_SORV_CONFIG), parent, dialog_proc,
                                           reinterpret_cast<LPARAM>(fi));
    return (result == 0 || result == -1) ? 1 : 0;
}

}  // namespace sorv
