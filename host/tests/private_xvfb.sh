# Sourced by the Wine window tests: a private Xvfb for this test alone, ended with the test.
#   start_private_xvfb WORKDIR   sets DISPLAY and xvfb_pid; the caller's cleanup kills xvfb_pid
# -noreset: between two runs Wine may leave no client on the server, and a server resetting
# then refuses the next run's connection.
start_private_xvfb() {
  local work=$1
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start"; return 1; }
  export DISPLAY=":$(head -n1 "$work/display")"
}
