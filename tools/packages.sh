# Sourced by the two commands: installs the Debian packages that are missing.
#   ensure_packages NAME...
# Runs apt-get update once before installing, as root or through sudo.

pkg_installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

ensure_packages() {
    local missing=() p
    for p in "$@"; do
        pkg_installed "$p" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    printf '== installing: %s\n' "${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo=(sudo -n); else
            echo "error: missing packages ${missing[*]} and not root" >&2; return 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update </dev/null || return 1
    "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" </dev/null || return 1
}
