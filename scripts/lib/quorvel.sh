# Shell helpers shared by ./scripts/demo and the end-to-end test runner.
# Source this file; it defines functions only and changes no shell options.
#
# Every process a helper starts is recorded with q_track_pid and stopped by
# q_cleanup, by its process id, in reverse order of starting. The Wine
# prefix in use (WINEPREFIX) is shut down with `wineserver -k` for that
# prefix only.

q_pids=()
q_own_prefix=""

q_log() { printf '[quorvel] %s\n' "$*" >&2; }
q_die() { printf '[quorvel] error: %s\n' "$*" >&2; exit 1; }

q_track_pid() { q_pids+=("$1"); }

# Stops every recorded process (SIGTERM, then SIGKILL after a grace period)
# and the prefix's wineserver. Safe to call more than once.
q_cleanup() {
  local i pid
  for ((i = ${#q_pids[@]} - 1; i >= 0; i--)); do
    pid=${q_pids[$i]}
    if kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
  done
  for _ in $(seq 20); do
    local alive=0
    for pid in "${q_pids[@]}"; do
      if kill -0 "$pid" 2>/dev/null; then alive=1; fi
    done
    [ "$alive" -eq 0 ] && break
    sleep 0.1
  done
  for pid in "${q_pids[@]}"; do
    if kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  done
  q_pids=()
  if [ -n "$q_own_prefix" ]; then
    WINEPREFIX="$q_own_prefix" wineserver -k >/dev/null 2>&1 || true
  fi
}

# Stops one recorded process now (SIGTERM, up to 5 s) so its logs are
# complete; q_cleanup skips it later.
q_stop_pid() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# Waits until a command succeeds; q_wait_until SECONDS command args...
q_wait_until() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  while ! "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.1
  done
  return 0
}

# Prints the first X display number in FROM..TO with neither socket nor lock.
q_free_display() {
  local n
  for n in $(seq "$1" "$2"); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      echo "$n"
      return 0
    fi
  done
  return 1
}

# Starts Xvfb on display :N (1280x1024, 24 bits), waits for its socket and
# exports DISPLAY.
q_start_xvfb() {
  local n=$1
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  q_track_pid $!
  q_wait_until 10 test -e "/tmp/.X11-unix/X$n" || q_die "Xvfb :$n did not start"
  export DISPLAY=":$n"
}

# Uses (and on first use creates) the Wine prefix at PATH. A lock keeps two
# runs from initialising the same prefix at once.
q_wine_prefix() {
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  q_own_prefix=$WINEPREFIX
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      q_log "creating the Wine prefix $WINEPREFIX (once, takes a while)"
      timeout 180 wineboot -i >/dev/null 2>&1 || true
      timeout 60 wineserver -w || true
    fi
  ) 9>"$WINEPREFIX.lock"
  q_wine_fonts
}

# Wine's own fonts for the prefix, where Windows has its own: Marlett draws
# the caption buttons (without it they read "0 1 r"), Tahoma with its bold
# face stands in for "Microsoft Sans Serif", the dialogs' and lists' font
# (without it Wine picks a bitmap face that has no bold). Done once per
# prefix; the fonts come from the Wine installation.
q_wine_fonts() {
  local fonts="$WINEPREFIX/drive_c/windows/Fonts" source="" dir
  [ -f "$fonts/marlett.ttf" ] && [ -f "$fonts/tahomabd.ttf" ] && return 0
  for dir in /usr/share/wine/fonts /usr/lib/x86_64-linux-gnu/wine/fonts /usr/lib/wine/fonts; do
    if [ -f "$dir/marlett.ttf" ] && [ -f "$dir/tahoma.ttf" ] && [ -f "$dir/tahomabd.ttf" ]; then source=$dir; break; fi
  done
  [ -n "$source" ] || { q_log "no Wine fonts found (marlett.ttf, tahoma.ttf); captions stay plain"; return 0; }
  mkdir -p "$fonts"
  cp "$source/marlett.ttf" "$source/tahoma.ttf" "$source/tahomabd.ttf" "$fonts/"
  q_wine_registry <<'EOF'
[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]
"Marlett (TrueType)"="marlett.ttf"
"Tahoma (TrueType)"="tahoma.ttf"
"Tahoma Bold (TrueType)"="tahomabd.ttf"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Microsoft Sans Serif"="Tahoma"
EOF
}

# Imports registry lines (given on standard input, without the header) into
# the prefix.
q_wine_registry() {
  local file
  file=$(mktemp "${TMPDIR:-/tmp}/quorvel-reg.XXXXXX")
  { printf 'REGEDIT4\r\n\r\n'; sed 's/$/\r/'; } >"$file"
  local rc=0
  if ! timeout 60 wine regedit "$(winepath -w "$file" 2>/dev/null)" >/dev/null 2>&1; then
    q_log "wine regedit failed"
    rc=1
  fi
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  rm -f "$file"
  return $rc
}

# Gives the prefix one default virtual desktop of WxH: every program of the
# prefix runs inside it with window frames, and programs find each other's
# windows.
q_wine_desktop() {
  q_wine_registry <<EOF
[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]
"Default"="$1"
EOF
}

# Maps COMn of the prefix to a device path (a pseudo-terminal), then
# restarts the prefix's wineserver so the mapping takes effect. The new
# server is started here, persistent until q_cleanup stops it, with its
# output discarded: a server started by a program would write its object
# dump into that program's log when it is stopped.
q_wine_map_com() {
  local n=$1 device=$2
  q_wine_registry <<EOF || return 1
[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]
"COM$n"="$device"
EOF
  wineserver -k >/dev/null 2>&1 || true
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
}

# Starts mbus-sim serving a bus on a new pseudo-terminal, reachable under
# LINK (a symlink the simulator creates). Extra arguments go to mbus-sim.
# Waits until the simulator reports the bus served (its ready file), then
# sets q_sim_device to the pty's path and q_sim_pid to its process id.
# q_start_sim SIM_BINARY LINK LOGFILE [args...]
q_sim_device=""
q_sim_pid=""
q_start_sim() {
  local sim=$1 link=$2 log=$3; shift 3
  local ready="$link.ready"
  rm -f "$link" "$ready"
  "$sim" --link "$link" --ready-file "$ready" "$@" >"$log" 2>&1 &
  local pid=$!
  q_track_pid "$pid"
  if ! q_wait_until 10 test -s "$ready"; then
    cat "$log" >&2 || true
    q_die "mbus-sim did not report ready"
  fi
  kill -0 "$pid" 2>/dev/null || q_die "mbus-sim ended at start (see $log)"
  q_sim_pid=$pid
  q_sim_device=$(head -n 1 "$ready")
  [ -e "$q_sim_device" ] || q_sim_device=$(readlink -f "$link")
}

# Writes Quorvel.ini (section COM, keys port and baudrate) into DIR, with
# the CR LF line ends the Windows profile functions write.
q_write_ini() {
  local dir=$1 port=$2 baud=$3
  printf '[COM]\r\nport=%s\r\nbaudrate=%s\r\n' "$port" "$baud" >"$dir/Quorvel.ini"
}

# Saves a picture of the whole X screen as PNG.
q_screenshot() {
  import -display "$DISPLAY" -window root "$1" >/dev/null 2>&1
}

# Installs the Debian packages that are missing (the install script is
# idempotent and does nothing when all are there).
q_install_missing() {
  local root=$1
  "$root/scripts/install-deps"
}
