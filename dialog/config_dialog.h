// The modal settings dialog: edits an instance's record in place, with the
// host's preview redrawn after every change.
#pragma once

#include <windows.h>

#include "host/host_abi.h"
#include "host/instance_record.h"

namespace sorv {

// Runs dialog 1000 from `module` over `parent`. preview may be null (hosts
// without one). 0 after Ok and after Cancel alike; non-zero when the dialog
// could not run, so that a host drops a new instance its user never configured.
int run_config_dialog(HINSTANCE module, FilterInstanceData* fi, IFilterPreview* preview, HWND parent);

}  // namespace sorv
