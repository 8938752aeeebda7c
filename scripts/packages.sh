# packages.sh: Debian packages the scripts need, installed when missing (sourced, not run).
#   install_missing_packages PACKAGE...   apt-get installs those of PACKAGE... that dpkg
#                                         does not have installed (through sudo unless root)

# shellcheck shell=bash
install_missing_packages() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "${0##*/}: installing ${missing[*]}"
  # Through env: sudo would drop DEBIAN_FRONTEND from the environment.
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}
