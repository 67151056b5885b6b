// Native stand-in for the few Windows names the host's declarations use, so
// that the module's script form can be built and fuzzed on the build machine.
#pragma once

typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
#define __cdecl
