#!/bin/sh
# win32-run.sh - runs a Windows test program of this project under wine on a
# Debian 12 x86_64 machine: a PE32 program (the 32-bit module's tests) under
# 32-bit wine in qemu-i386 user-mode emulation, or with --64 a PE32+ program
# under wine64 in the same prefix.
#
# Why the emulation
#   These machines' kernels cannot execute 32-bit x86 code. Debian's 32-bit
#   wine (wine32:i386) runs under qemu-i386, hooked in through a binfmt_misc
#   entry for i386 ELF files. The prefix is a 64-bit one, so wineboot,
#   wineserver and the system processes run natively; only the 32-bit program
#   itself is emulated. A small LD_PRELOAD shim, compiled here, covers two gaps
#   of qemu 7.2's user mode that otherwise break 32-bit wine:
#     1. MAP_FIXED_NOREPLACE is taken as a hint: wine's address-space
#        reservation goes wrong and start-up fails ("failed to map the shared
#        user data: c0000018") or burns ~55 s of CPU per process.
#     2. A guest page fault's signal context carries no trap number, so wine
#        reports every access violation as an illegal instruction.
#   Known limit: two threads of a 32-bit program running at once crash or hang
#   under this emulation; keep 32-bit code under test on one thread.
#
# Usage (as root; the first run installs and sets up what it lacks)
#   win32-run.sh --setup                        one-time setup
#   win32-run.sh [--gui] [--64] PROG.exe [ARGS] run PROG.exe from its own directory
#   win32-run.sh --cleanup                      stop wine, remove the binfmt_misc entry
#
#   A run passes PROG's stdin/stdout/stderr through (CRLF line ends, as on
#   Windows) and exits with PROG's exit code (low 8 bits), or 124 on timeout.
#   A crash exits with the low byte of the exception code (5 for an access
#   violation); no debugger is started. --gui runs it under a private Xvfb
#   display, started and stopped for the run. Runs are serialised by a lock.
#
# Environment
#   W32RUN_HOME     state: shim, wine prefix, logs (default /var/lib/sorv-wine)
#   W32RUN_TIMEOUT  seconds before a run is killed (default 600)
#   W32RUN_KEEP_SERVER=1  keep wineserver running between runs (faster; stop
#                   it with --cleanup)
#   WINEDEBUG       wine's debug channels (default -all: stderr is PROG's own)
set -u

W32RUN_HOME=${W32RUN_HOME:-/var/lib/sorv-wine}
W32RUN_TIMEOUT=${W32RUN_TIMEOUT:-600}
PREFIX=$W32RUN_HOME/prefix
SHIM=$W32RUN_HOME/w32run-shim.so
MARKER=$W32RUN_HOME/setup-done
BINFMT_DIR=/proc/sys/fs/binfmt_misc
BINFMT_NAME=w32run-i386
QEMU=/usr/bin/qemu-i386-static
WINE32=/usr/lib/wine/wine
WINE64=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
TOOLS_DIR=$(cd "$(dirname -- "$0")" && pwd)

die() { echo "win32-run: $*" >&2; exit 125; }
log() { echo "win32-run: $*" >&2; }

wine_env() {
    export WINEPREFIX="$PREFIX"
    export WINEDEBUG="${WINEDEBUG--all}"
    # no Mono/Gecko download prompts, no desktop menu entries
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
    # read by qemu-i386 for every emulated process; the shim drops LD_PRELOAD
    # again so that native 64-bit children never see it
    export QEMU_SET_ENV="LD_PRELOAD=$SHIM"
}

install_packages() {
    # the project's own list of what wine runs need (tools/install-deps.sh)
    "$TOOLS_DIR/install-deps.sh" wine >&2 || die "package installation failed"
}

build_shim() {
    mkdir -p "$W32RUN_HOME" || die "cannot create $W32RUN_HOME"
    cat > "$W32RUN_HOME/w32run-shim.c" <<'EOF'
/* LD_PRELOAD shim for 32-bit wine under qemu-i386 7.x user-mode emulation.
   Built with -nostdlib: no 32-bit C development files are needed. */
typedef unsigned int size_t;
extern long syscall(long, ...);
extern int munmap(void *, size_t);
extern int *__errno_location(void);
extern void *dlsym(void *, const char *);
extern int unsetenv(const char *);

#define MAP_FIXED_NOREPLACE_FLAG 0x100000
#define NR_MMAP2                 192
#define SIGSEGV_NUM              11
#define SA_SIGINFO_FLAG          4
#define RTLD_NEXT_HANDLE         ((void *)-1l)
#define TRAP_PAGE_FAULT          14

/* qemu ignores MAP_FIXED_NOREPLACE and treats the address as a hint.  Give the
   caller the kernel's semantics: the mapping lands exactly there, or EEXIST. */
static void *do_mmap(void *addr, size_t len, int prot, int flags, int fd,
                     unsigned long long off)
{
    void *p;

    if (off & 4095) { *__errno_location() = 22; return (void *)-1; }
    if (!(flags & MAP_FIXED_NOREPLACE_FLAG))
        return (void *)syscall(NR_MMAP2, addr, len, prot, flags, fd, (unsigned long)(off >> 12));
    flags &= ~MAP_FIXED_NOREPLACE_FLAG;
    p = (void *)syscall(NR_MMAP2, addr, len, prot, flags, fd, (unsigned long)(off >> 12));
    if (p != (void *)-1 && p != addr)
    {
        munmap(p, len);
        *__errno_location() = 17;
        return (void *)-1;
    }
    return p;
}

void *mmap(void *a, size_t l, int p, int f, int fd, long off)
{
    return do_mmap(a, l, p, f, fd, (unsigned long long)(unsigned long)off);
}

void *mmap64(void *a, size_t l, int p, int f, int fd, long long off)
{
    return do_mmap(a, l, p, f, fd, (unsigned long long)off);
}

/* The signal context qemu builds for a guest page fault has trap number -1,
   so wine would take it for an illegal instruction and skip its own fault
   handling (guard pages, write watches).  qemu does fill in the error code
   (read/write); put the page-fault trap number back before wine sees it. */
struct glibc_sigaction { void *handler; unsigned long mask[32]; int flags; void *restorer; };
typedef void (*siginfo_handler)(int, void *, void *);
static siginfo_handler wine_segv_handler;

static void segv_trampoline(int sig, void *info, void *ucontext)
{
    int si_code = ((int *)info)[2];
    unsigned *gregs = (unsigned *)((char *)ucontext + 20);   /* uc_mcontext.gregs */

    if ((si_code == 1 || si_code == 2) && gregs[12] != TRAP_PAGE_FAULT)   /* SEGV_MAPERR/ACCERR */
        gregs[12] = TRAP_PAGE_FAULT;
    wine_segv_handler(sig, info, ucontext);
}

int sigaction(int sig, const struct glibc_sigaction *act, struct glibc_sigaction *old)
{
    static int (*next)(int, const struct glibc_sigaction *, struct glibc_sigaction *);
    struct glibc_sigaction wrapped;

    if (!next) next = dlsym(RTLD_NEXT_HANDLE, "sigaction");
    if (sig == SIGSEGV_NUM && act && (act->flags & SA_SIGINFO_FLAG) && act->handler)
    {
        wrapped = *act;
        wine_segv_handler = (siginfo_handler)act->handler;
        wrapped.handler = (void *)segv_trampoline;
        return next(sig, &wrapped, old);
    }
    return next(sig, act, old);
}

/* Only emulated processes need the shim, and qemu re-applies it to each of
   them; keep it out of the environment that native children inherit. */
__attribute__((constructor)) static void shim_init(void)
{
    unsetenv("LD_PRELOAD");
}
EOF
    libc32=$(dpkg -L libc6:i386 | grep '/libc\.so\.6$' | head -n 1)
    [ -n "$libc32" ] || die "32-bit libc not found"
    gcc -m32 -shared -fPIC -nostdlib -O2 -o "$SHIM.tmp" "$W32RUN_HOME/w32run-shim.c" "$libc32" ||
        die "building the shim failed"
    mv "$SHIM.tmp" "$SHIM"
}

register_binfmt() {
    [ -d "$BINFMT_DIR" ] || die "no binfmt_misc support"
    [ -e "$BINFMT_DIR/register" ] || mount -t binfmt_misc binfmt_misc "$BINFMT_DIR" ||
        die "cannot mount binfmt_misc"
    [ -e "$BINFMT_DIR/$BINFMT_NAME" ] && return 0
    # i386 ELF executables and shared objects -> qemu-i386 ('F': interpreter opened now)
    printf '%s' ":$BINFMT_NAME:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:\\xff\\xff\\xff\\xff\\xff\\xfe\\xfe\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$QEMU:F" \
        > "$BINFMT_DIR/register" || die "binfmt_misc registration failed"
}

create_prefix() {
    wine_env
    rm -rf "$PREFIX"
    log "creating the wine prefix"
    WINEARCH=win64 "$WINE64" wineboot -i > "$W32RUN_HOME/wineboot.log" 2>&1
    "$WINESERVER" -w
    [ -f "$PREFIX/drive_c/windows/syswow64/kernel32.dll" ] ||
        die "wine prefix creation failed (no 32-bit system files; see $W32RUN_HOME/wineboot.log)"
    # crash -> exit with the exception code instead of starting winedbg
    for key in 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' \
               'HKLM\Software\Wow6432Node\Microsoft\Windows NT\CurrentVersion\AeDebug'; do
        "$WINE64" reg add "$key" /v Debugger /t REG_SZ /d '' /f >/dev/null 2>&1
        "$WINE64" reg add "$key" /v Auto /t REG_SZ /d 0 /f >/dev/null 2>&1
    done
    "$WINESERVER" -w
}

# Test displays have no window manager: let wine draw captions and frames
# itself, so that screenshots show the whole window.
configure_display() {
    wine_env
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 ||
        die "cannot configure wine's X11 driver"
    "$WINESERVER" -w
}

setup() {
    [ "$(id -u)" = 0 ] || die "must run as root"
    [ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] || die "needs an amd64 Debian host"
    install_packages
    [ -f "$SHIM" ] || build_shim
    register_binfmt
    [ -f "$MARKER" ] || { create_prefix && touch "$MARKER"; }
    [ -f "$MARKER-display" ] || { configure_display && touch "$MARKER-display"; }
}

cleanup() {
    if [ -d "$PREFIX" ]; then WINEPREFIX="$PREFIX" "$WINESERVER" -k 2>/dev/null; fi
    if [ -e "$BINFMT_DIR/$BINFMT_NAME" ]; then echo -1 > "$BINFMT_DIR/$BINFMT_NAME"; fi
}

run() {
    gui=0
    wine=$WINE32
    while [ $# -ge 1 ]; do
        case $1 in
            --gui) gui=1; shift ;;
            --64)  wine=$WINE64; shift ;;
            *)     break ;;
        esac
    done
    [ $# -ge 1 ] || die "usage: win32-run.sh [--gui] [--64] PROG.exe [ARGS...]"
    exe=$(readlink -f -- "$1") || die "no such file: $1"
    [ -f "$exe" ] || die "no such file: $1"
    shift
    setup
    wine_env
    cd "$(dirname -- "$exe")" || die "cannot enter the directory of $exe"
    # one run at a time: a wineserver that is shutting down must not be joined
    exec 9> "$W32RUN_HOME/lock"
    flock 9
    keep=${W32RUN_KEEP_SERVER:-0}
    # persistent server; refuses quietly when one is already running
    # (fd 9, the lock, must not be inherited by anything that outlives the run)
    if [ "$keep" = 1 ]; then "$WINESERVER" -p 2>/dev/null 9>&-; fi
    name=$(basename -- "$exe")
    if [ $gui = 1 ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" \
            timeout -k 10 "$W32RUN_TIMEOUT" "$wine" "$name" "$@" 9>&-
    else
        timeout -k 10 "$W32RUN_TIMEOUT" "$wine" "$name" "$@" 9>&-
    fi
    rc=$?
    case $rc in 124|137) "$WINESERVER" -k 2>/dev/null 9>&- ;; esac
    # otherwise wait until wine has shut down, so that the next run does not
    # try to join a wineserver that is exiting ("recvmsg: Connection reset")
    if [ "$keep" != 1 ]; then "$WINESERVER" -w; fi
    exit $rc
}

case "${1:-}" in
    --setup)   setup; log "setup complete" ;;
    --cleanup) cleanup ;;
    ""|-h|--help) sed -n '2,/^set -u/p' "$0" | sed -e '$d' -e 's/^# \{0,1\}//' ;;
    *)         run "$@" ;;
esac
