# Sourced by the tests that press keys in Wine's windows with xdotool: each key waits, bounded,
# for the window it is meant for to be mapped and viewable, and focusing a window that is being
# mapped, unmapped or destroyed (X's BadMatch, BadWindow) is tried again instead of failing the run.
#   window_viewable WINDOW             whether WINDOW exists and is viewable now
#   find_window PATTERN [EXCEPT]       prints the first viewable window other than EXCEPT whose
#                                      name matches the regular expression PATTERN now, or nothing
#   wait_for_window PATTERN [PID [EXCEPT]]  the same once one is there; prints nothing when none
#                                      came within the bound or once process PID has ended
#   wait_for_window_gone WINDOW        until WINDOW is destroyed or unmapped; fails after the bound
#   press_keys WINDOW KEY...           focuses WINDOW and presses each KEY ("type:TEXT" types
#                                      TEXT); fails when WINDOW went away first
# The bound: window_wait_steps polls 0.1 s apart (60 s unless the test sets it).
window_wait_steps=${window_wait_steps:-600}

window_viewable() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}

# xdotool's --onlyvisible asks before it prints: the window may be unmapped by now.
find_window() {
  local window
  for window in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    [ "$window" != "${2:-}" ] && window_viewable "$window" && { echo "$window"; return 0; }
  done
  return 0
}

wait_for_window() {
  local pattern=$1 pid=${2:-} except=${3:-} window
  for _ in $(seq "$window_wait_steps"); do
    window=$(find_window "$pattern" "$except")
    [ -n "$window" ] && { echo "$window"; return 0; }
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
}

wait_for_window_gone() {
  for _ in $(seq "$window_wait_steps"); do
    window_viewable "$1" || return 0
    sleep 0.1
  done
  return 1
}

# The focus is given once the window is viewable (X refuses it before with BadMatch); a window
# that went away in between (BadWindow) ends the wait at once. --sync waits for the focus to
# arrive, bounded, as Wine may hand it on while the window is still being set up.
focus_window() {
  for _ in $(seq "$window_wait_steps"); do
    xwininfo -id "$1" >/dev/null 2>&1 || return 1
    if window_viewable "$1" && timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  return 1
}

press_keys() {
  local window=$1 keys
  shift
  focus_window "$window" || return 1
  for keys in "$@"; do
    case $keys in
      type:*) xdotool type --delay 20 "${keys#type:}" ;;
      *) xdotool key --clearmodifiers "$keys" ;;
    esac
  done
}
