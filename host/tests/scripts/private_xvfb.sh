# Sourced by the test command and the Wine window tests: a private Xvfb, ended by the caller.
#   start_private_xvfb WIDTHxHEIGHT   sets DISPLAY and xvfb_pid; the caller kills xvfb_pid
# -noreset: by default the server resets when its last client leaves, and a program starting
# during that reset cannot open the display (Wine may leave no client between two runs).
start_private_xvfb() {
  local screen=$1 number="" fd
  exec {fd}< <(exec Xvfb -displayfd 3 -noreset -screen 0 "${screen}x24" -nolisten tcp 3>&1 </dev/null >/dev/null 2>&1)
  xvfb_pid=$!
  # Xvfb writes its display number once it accepts clients, then closes that descriptor: the
  # read waits for exactly that, and ends at once if Xvfb dies first.
  read -r -t 30 number <&"$fd" || true
  exec {fd}<&-
  [ -n "$number" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$number"
}
