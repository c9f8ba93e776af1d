# Debian packages for the install scripts (sourced). `ensure_packages PKG...` installs those of
# PKG... that are not installed yet; when all are, it touches nothing, not even apt's lists, so a
# second run costs one dpkg-query per package.

# Runs a command as root: directly when already root, else through sudo.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Another apt or dpkg run (a second clone's install, unattended upgrades) may hold the lock: wait
# for it, bounded, instead of failing.
wait_for_apt() {
  local _
  for _ in $(seq 600); do
    pgrep -x apt-get >/dev/null || pgrep -x dpkg >/dev/null || return 0
    sleep 1
  done
  echo "install: apt or dpkg still busy after 10 minutes" >&2
  return 1
}

apt_update() {
  wait_for_apt
  as_root apt-get update -qq
}

ensure_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}"
  apt_update
  wait_for_apt
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Debian's source packages, which some libraries are built from, come from the main suite (the
# security suite's sources are not served): adds its deb-src entry when apt has none.
ensure_deb_src() {
  apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources && return 0
  local src_list=/etc/apt/sources.list.d/debian-src.sources
  echo "Adding $src_list (deb-src of bookworm main)"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" "Suites: bookworm" \
    "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    as_root tee "$src_list" >/dev/null
  apt_update
}
