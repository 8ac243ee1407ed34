#!/usr/bin/env bash
# Set-up, build, run and test of the Quaven player on Debian.
#
#   ./build.sh run [player arguments]   install what is missing, build the player and the demo
#                                       scenario (no tests), play the demo; "-s FILE" plays the
#                                       scenario FILE instead
#   ./build.sh test                     install what is missing, build, run the whole test suite
#                                       (plain build, then a sanitizer build)
#   ./build.sh bench [FILTER]           build and run the benchmarks (release build); with FILTER
#                                       (a regular expression) only the benchmarks it matches, in
#                                       the programs that have one
#   ./build.sh fuzz NAME [seconds]      run one fuzz target with libFuzzer (clang)
#   ./build.sh help                     this text
set -euo pipefail
# The player runs where ./build.sh was started, so that the files named on its command line are
# the caller's.
CALLER_DIR=$(pwd)
cd "$(dirname "$0")"
ROOT=$(pwd)

# Debian packages the project needs to build, test and run.
PACKAGES=(
    cmake ninja-build g++ clang lld pkg-config ccache
    libclang-rt-dev
    libsdl2-dev libx11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    gettext
    xvfb xauth
    # The fonts of SDL's message boxes on the virtual X server (without them no box opens there).
    xfonts-base
    libpixman-1-dev
    libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho
    libvorbis-dev libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libswscale-dev
)

log() { printf '== %s\n' "$*" >&2; }

# sanitizer_option NAME VALUE: "NAME=VALUE" for a sanitizer's options variable. Their parser
# splits at spaces, commas and colons, so the value goes in whichever quotes it does not hold
# itself. Prints nothing for a value that holds both kinds of quote.
sanitizer_option() {
    local name=$1 value=$2
    case "$value" in
    *"'"*"\""* | *"\""*"'"*) ;;
    *"'"*) printf '%s="%s"' "$name" "$value" ;;
    *) printf "%s='%s'" "$name" "$value" ;;
    esac
}

# Leaks inside third-party libraries that the sanitizer runs do not report. (The programs also
# hold the list as their default suppressions.)
LSAN_SUPPRESSIONS=$(sanitizer_option suppressions "$ROOT/tools/lsan.supp")

# The package lists of apt, empty on a machine where apt-get update never ran.
APT_LISTS=/var/lib/apt/lists

# Names the missing packages and the command that installs them, for an administrator, and stops.
ask_administrator() {
    log "these packages are missing: $*"
    log "installing them needs root, or sudo for this user, and this user may use neither:" \
        "ask an administrator to run, as root,"
    log "  apt-get update && apt-get install --no-install-recommends $*"
    exit 1
}

# Installs the packages that are missing. That needs root, or sudo for another user; without
# either the command names the packages to install and stops.
ensure_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    # sudo starts the command with an environment of its own: the variable goes on its command
    # line.
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            ask_administrator "${missing[@]}"
        fi
        # A user whom sudo refuses (not in the sudoers file, or no password given) would be
        # refused again at every apt-get below.
        if ! sudo -n true 2>/dev/null && ! { [ -t 0 ] && sudo -v; }; then
            ask_administrator "${missing[@]}"
        fi
        apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
    fi
    log "installing: ${missing[*]}"
    if [ -z "$(find "$APT_LISTS" -maxdepth 1 -name '*_Packages*' -print -quit 2>/dev/null)" ]; then
        log "the package lists are empty: updating them first"
        "${apt[@]}" update -q || true
    elif "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
        return 0
    else
        # The lists may be too old for the archive's current files.
        log "updating the package lists and trying again"
        "${apt[@]}" update -q || true
    fi
    if ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
        log "installing failed; the packages needed are: ${missing[*]}"
        exit 1
    fi
}

# QUAVEN_JOBS overrides the number of parallel compile and test jobs.
jobs() { echo "${QUAVEN_JOBS:-$(nproc 2>/dev/null || echo 2)}"; }

# configure DIR BUILD_TYPE [cmake options...]
configure() {
    local dir=$1 type=$2
    shift 2
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        # Paths inside the tree hash relative to it (and the build directory not at all), so
        # another checkout shares the cache.
        export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
        # The test files share a precompiled header; these let the cache serve them.
        export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
        # A file missing from the cache is compiled once, its dependencies read from the
        # compiler's own list, instead of being preprocessed first to look it up.
        export CCACHE_DEPEND=1
    fi
    cmake -S "$ROOT" -B "$ROOT/build/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@" >/dev/null
}

# The plain build: optimised, with line tables only (-g1: stack traces and profiles keep file and
# line, and the files compile a third faster than with full debug information), the libraries
# shared so that the test programs stay small.
configure_release() {
    configure release RelWithDebInfo -DQUAVEN_SHARED_LIBS=ON \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O3 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O3 -g1 -DNDEBUG"
}

# The sanitizer build over the whole suite, with Clang: its undefined-behaviour checks include
# pointer arithmetic on a null pointer, which GCC's do not see, and it compiles the suite faster.
# Line tables only (-g1) for the sanitizers' stack traces, libraries shared.
configure_asan() {
    # A folder that an older checkout configured for GCC starts over.
    local cache="$ROOT/build/asan/CMakeCache.txt"
    if [ -f "$cache" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang' "$cache"; then
        rm -rf "$ROOT/build/asan"
    fi
    configure asan Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUAVEN_SANITIZE=ON -DQUAVEN_BENCH=OFF -DQUAVEN_SHARED_LIBS=ON \
        -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
}

build() {
    local dir=$1
    shift
    cmake --build "$ROOT/build/$dir" -j "$(jobs)" "$@"
}

has_display() {
    [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]
}

# Runs a command on a virtual X server. xvfb-run hands the path of its temporary folder to the
# server unsplit only when it holds no spaces: it makes that folder in the system's temporary
# directory, and the command gets the caller's TMPDIR back.
with_virtual_display() {
    local tmpdir=(env -u TMPDIR)
    [ -n "${TMPDIR+set}" ] && tmpdir=(env "TMPDIR=$TMPDIR")
    TMPDIR=/tmp xvfb-run -a -s "-screen 0 1280x1024x24" "${tmpdir[@]}" "$@"
}

# Runs a command with a display: the real one when there is one, else a virtual X server.
with_display() {
    if has_display; then
        "$@"
    else
        with_virtual_display "$@"
    fi
}

# The folders the tests run with, made fresh for each run: HOME, the XDG folders (the runtime
# one private, as a session manager makes it) and TMPDIR, so that nothing of the user's folders
# (settings, save data, what an earlier run left in /tmp) reaches a test and nothing a test
# writes reaches them. They lie under build/, unless the checkout lies so deep that the sockets
# the tests make in their temporary folders (up to 52 bytes below TMPDIR) would pass the 107
# bytes a socket's path may have, or holds a colon (XDG_CONFIG_DIRS is a list split at colons):
# then under a fresh folder of the system's temporary directory. Prints the folder.
make_test_environment() {
    local dir=$ROOT/build/test-env
    if [ ${#dir} -le 51 ] && [[ "$dir" != *:* ]]; then
        rm -rf "$dir"
    else
        local tmp=${TMPDIR:-/tmp}
        [[ "$tmp" == *:* ]] && tmp=/tmp
        dir=$(mktemp -d "$tmp/quaven-test-env-XXXXXX")
    fi
    mkdir -p "$dir"/{home,config,config-dirs,data,cache,state,tmp}
    mkdir -m 700 "$dir/runtime"
    echo "$dir"
}

# Runs a command in the environment of make_test_environment's folder. The compiler cache, the
# X server's cookie and the Wayland socket stay those of the user's session.
with_test_environment() {
    local dir=$1
    shift
    if [ -z "${CCACHE_DIR:-}" ] && command -v ccache >/dev/null 2>&1; then
        CCACHE_DIR=$(ccache -k cache_dir)
        export CCACHE_DIR
    fi
    if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "${HOME:-}/.Xauthority" ]; then
        export XAUTHORITY=$HOME/.Xauthority
    fi
    if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] &&
        [ -n "${XDG_RUNTIME_DIR:-}" ]; then
        export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY
    fi
    HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_CONFIG_DIRS=$dir/config-dirs \
        XDG_DATA_HOME=$dir/data XDG_CACHE_HOME=$dir/cache XDG_STATE_HOME=$dir/state \
        XDG_RUNTIME_DIR=$dir/runtime TMPDIR=$dir/tmp "$@"
}

# Twice as many tests at once as compile jobs: the start-up tests spend most of their time
# waiting for the player's timers, not computing. Each test's hang guard is its TIMEOUT property
# (cmake/Quaven.cmake).
run_tests() {
    local dir=$1 env status=0
    log "tests ($dir)"
    env=$(make_test_environment)
    (cd "$ROOT/build/$dir" && with_test_environment "$env" \
        with_display ctest --output-on-failure -j "$(( $(jobs) * 2 ))") || status=$?
    # A folder outside build/ goes again; the one under build/ stays until the next run.
    case "$env" in
    "$ROOT"/build/*) ;;
    *) rm -rf "$env" ;;
    esac
    return "$status"
}

# How long the demo runs on a virtual screen when there is no display to play it on.
DEMO_SECONDS=20

# The player's exit status when the game already runs for this user and this start handed its
# request to the running player (the demo names itself, and so runs once per user).
HANDED_TO_RUNNING_PLAYER=3

# Said when a start of the demo handed its request to the demo that already runs.
already_running_note() {
    log "the demo is already running for this user (it runs once per user): this start handed" \
        "its request to the running player, which took it, and ended"
}

# Said first by "run" on a machine without a display.
no_display_note() {
    log "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set): to play the demo, run" \
        "./build.sh run in a desktop session, or over ssh -X from one"
}

# The player's exit status when it failed: it could not start (a scenario that cannot be opened
# or run, a window that cannot be made) or could not hand its request to the running player.
PLAYER_FAILED=1

# Says how the player ended, when it did not end as its user asked (status 0). The player says
# why it failed on standard error as it fails (before its error box, which stays until it is
# closed or the player is asked to end).
player_end_note() {
    local status=$1
    case "$status" in
    0) ;;
    "$PLAYER_FAILED") log "the player failed (status $status): the reason is above" ;;
    "$HANDED_TO_RUNNING_PLAYER") already_running_note ;;
    *)
        if [ "$status" -gt 128 ]; then
            log "the player was ended by signal $((status - 128)) (status $status)"
        else
            log "the player ended with status $status"
        fi
        ;;
    esac
}

# Without a display nobody can see the demo or click through it: the player runs on a virtual
# screen for DEMO_SECONDS, to show that it starts and runs, and is then asked to end as a session
# ends it. Status 0 when it ran and ended so; else the player's own (its message on standard
# error before it). A player whose start failed shows its error box there, unseen, until it is
# asked to end; it said why on standard error at once.
run_without_display() {
    log "no display: starting the player on a virtual screen for $DEMO_SECONDS s, to show that it" \
        "starts and runs"
    local status=0
    with_virtual_display timeout --preserve-status -k 10 -s TERM "$DEMO_SECONDS" "$ROOT/build/release/quaven" "$@" ||
        status=$?
    case "$status" in
    0) log "the player started, ran and ended when asked to" ;;
    137) log "the player did not end when asked to, and was stopped" ;;
    *) player_end_note "$status" ;;
    esac
    return "$status"
}

# Plays the demo on the display: the player's status, said unless it is 0 (the player ended as
# its user asked).
run_with_display() {
    log "starting the player"
    local status=0
    "$ROOT/build/release/quaven" "$@" || status=$?
    player_end_note "$status"
    return "$status"
}

# The names of the fuzz targets (fuzz/NAME.cpp), a few to a line.
fuzz_targets() {
    local f names=()
    for f in "$ROOT"/fuzz/*.cpp; do
        f=$(basename "$f" .cpp)
        [ "$f" = replay_main ] || names+=("$f")
    done
    echo "${names[*]}" | fmt -w 76 | sed 's/^/  /'
}

# How long one input may take under libFuzzer before it counts as a hang (-timeout, whole
# seconds). The replay of the corpora fails an input that takes more than a second of CPU time in
# the plain build (fuzz/replay_main.cpp); the fuzz build runs under the sanitizers, about twice
# as slowly. A target whose inputs take longer by design has its own in FUZZ_TIMEOUT_OF.
FUZZ_TIMEOUT=2
declare -A FUZZ_TIMEOUT_OF=(
    [movie]=5 # plays each input for up to two seconds of wall time, then closes it
)

# The longest input libFuzzer makes for each target (-max_len, bytes): what the format's largest
# real files need, within what its reader takes at all. Without it libFuzzer keeps to the larger
# of 4 KiB and the largest seed. A target not listed (a new one: add it) gets
# FUZZ_DEFAULT_MAX_LEN.
FUZZ_DEFAULT_MAX_LEN=65536
declare -A FUZZ_MAX_LEN=(
    # Sound, image, model, movie and archive files: real ones run to megabytes; a mebibyte holds
    # every header, table and directory and many frames. libFuzzer grows its inputs towards
    # this slowly, from the seeds' sizes.
    [acmwav]=1048576 [ogg]=1048576 [wav]=1048576 [war]=1048576
    [iar]=1048576 [sgf]=1048576 [t3t]=1048576 [movie]=1048576 [vek]=1048576
    # Compiled scenarios, the code the machine runs: games ship megabytes; a mebibyte holds many
    # chunks, resources and long code.
    [qel5]=1048576 [decoder]=262144 [vmeval]=262144
    # Save files and the records in them (a long game's message history and variables included).
    [savefile]=262144 [systemfile]=65536 [saverecord]=262144 [textrecords]=262144
    [objectgraph]=262144 [layerrecord]=65536 [scene3drecords]=65536 [audiorecord]=65536
    [effectrecords]=65536 [eventrecords]=65536 [layerkindrecords]=65536 [layerholders]=16384
    [usercmdrecords]=16384
    # Text files the player reads: the built-in style sheet alone is 37 KB.
    [stylesheet]=262144 [catalog]=262144 [settingsfile]=65536 [fontalias]=65536
    [fontmappings]=16384
    # An LZ stream holds up to 64 KiB of output (its two-byte size) and a flag bit per item.
    [lz]=81920
    # A frame of the instance channel holds at most 64 KiB of payload: a little over it too.
    [instancechannel]=69632
    # Operations on the machine's objects; longer runs reach deeper graphs.
    [graphops]=65536
)

# The comment at the top of this file, up to its first command.
usage() {
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$ROOT/$(basename "$0")"
}

verb=${1:-}
[ $# -gt 0 ] && shift
case "$verb" in
run)
    has_display || no_display_note
    ensure_packages
    configure_release
    # The player and the demo scenario only (the scenario is written by the fixture command):
    # the test programs, benchmarks and fuzz replays are built by "test" and "bench".
    build release --target quaven demo_scenario
    cd "$CALLER_DIR"
    status=0
    if has_display; then
        run_with_display "$@" || status=$?
    else
        run_without_display "$@" || status=$?
    fi
    exit "$status"
    ;;
test)
    ensure_packages
    configure_release
    build release
    run_tests release
    configure_asan
    build asan
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        LSAN_OPTIONS=$LSAN_SUPPRESSIONS run_tests asan
    log "all tests passed"
    ;;
bench)
    ensure_packages
    configure_release
    build release
    # Debian's benchmark library is built without NDEBUG, and each program says so in its
    # header: the warning is about that library, not about this build (optimised, -O3).
    debug_note() {
        log "\"Library was built as DEBUG\" below is about Debian's benchmark library package," \
            "not this build (optimised): the timings are those of the release build"
    }
    ran=0
    for b in "$ROOT"/build/release/bench/bench_*; do
        [ -x "$b" ] || continue
        if [ $# -gt 0 ]; then
            # Only the programs that have a benchmark the filter matches.
            [ -n "$("$b" --benchmark_list_tests --benchmark_filter="$1" 2>/dev/null)" ] ||
                continue
            [ "$ran" -gt 0 ] || debug_note
            log "$(basename "$b")"
            "$b" --benchmark_filter="$1"
        else
            [ "$ran" -gt 0 ] || debug_note
            log "$(basename "$b")"
            "$b"
        fi
        ran=$((ran + 1))
    done
    if [ "$ran" -eq 0 ]; then
        log "no benchmark matches \"$1\""
        exit 1
    fi
    ;;
fuzz)
    name=${1:-}
    seconds=${2:-60}
    if [ -z "$name" ] || [ ! -f "$ROOT/fuzz/$name.cpp" ]; then
        [ -n "$name" ] && log "there is no fuzz target \"$name\""
        log "usage: ./build.sh fuzz NAME [seconds]; the targets are:"
        fuzz_targets >&2
        exit 2
    fi
    ensure_packages
    configure fuzz RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DQUAVEN_LIBFUZZER=ON -DQUAVEN_SANITIZE=ON -DQUAVEN_TESTS=OFF -DQUAVEN_BENCH=OFF
    build fuzz --target "fuzz_$name"
    mkdir -p "$ROOT/build/fuzz/corpus/$name"
    # The inputs that crash, leak or time out are written under build/fuzz/, never into the
    # checkout (nor is anything else the run writes: it runs in the build folder).
    artifacts=$ROOT/build/fuzz/artifacts/$name
    mkdir -p "$artifacts"
    stamp=$(mktemp "$ROOT/build/fuzz/.run-XXXXXX")
    # The scratch files of the target (the player's readers that take only a path) go into a
    # temporary directory of the run's own, removed however the run ends: libFuzzer ends the
    # process at once when it is stopped or finds a crash, and the target's own directories stay.
    tmp=${TMPDIR:-/tmp}
    [[ "$tmp" == *:* ]] && tmp=/tmp
    scratch=$(mktemp -d "$tmp/quaven-fuzz-$name-XXXXXX")
    trap 'rm -rf "$scratch" "$stamp"' EXIT
    status=0
    flags=(-max_total_time="$seconds" -timeout="${FUZZ_TIMEOUT_OF[$name]:-$FUZZ_TIMEOUT}"
        -max_len="${FUZZ_MAX_LEN[$name]:-$FUZZ_DEFAULT_MAX_LEN}")
    log "fuzz_$name ${flags[*]} (run time in seconds; an input that takes longer than the" \
        "timeout is a hang; inputs are at most max_len bytes)"
    (cd "$ROOT/build/fuzz" && TMPDIR=$scratch LSAN_OPTIONS=$LSAN_SUPPRESSIONS \
        "$ROOT/build/fuzz/fuzz/fuzz_$name" "${flags[@]}" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" \
        "$ROOT/build/fuzz/corpus/$name" "$ROOT/fuzz/corpus/$name") || status=$?
    written=$(find "$artifacts" -type f -newer "$stamp")
    rm -f "$stamp"
    if [ -n "$written" ]; then
        log "inputs this run found are in $artifacts/:"
        printf '%s\n' "$written" >&2
    fi
    exit "$status"
    ;;
-h | --help | help)
    usage
    ;;
*)
    [ -n "$verb" ] && log "\"$verb\" is not a command of ./build.sh"
    usage >&2
    exit 2
    ;;
esac
