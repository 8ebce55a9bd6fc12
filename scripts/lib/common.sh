# Shared by the scripts: package installation and the build.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Installs the Debian packages of scripts/packages.txt that are missing.
ensure_packages() {
  local missing=()
  local pkg
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
  done < "$ROOT/scripts/packages.txt"
  if ((${#missing[@]})); then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# configure_and_build <build dir> <targets or "all"> [cmake options...]
configure_and_build() {
  local dir="$1" targets="$2"
  shift 2
  cmake -S "$ROOT" -B "$ROOT/$dir" -G Ninja "$@" >/dev/null || return 1
  if [[ "$targets" == "all" ]]; then
    cmake --build "$ROOT/$dir" -j "$(nproc)"
  else
    # shellcheck disable=SC2086
    cmake --build "$ROOT/$dir" -j "$(nproc)" --target $targets
  fi
}
