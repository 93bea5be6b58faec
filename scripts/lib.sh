# Shared by the scripts: the repository root, and an isolated Wine environment for one run.
VP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Prepares $VP_WINE_DIR with a ja_JP.UTF-8 locale, a home and a prefix, and exports the
# environment that keeps Wine inside it. Call vp_wine_stop when done. Under vp_wine_template the
# environment is a copy of the template's, made in a moment, not booted (about 20 s).
vp_wine_setup() {
  VP_WINE_DIR=$(mktemp -d /tmp/velkinpatch-wine.XXXXXX)
  if [[ -n ${VP_WINE_TEMPLATE:-} && -d ${VP_WINE_TEMPLATE:-}/prefix ]]; then
    vp_wine_copy "$VP_WINE_TEMPLATE" "$VP_WINE_DIR"
    vp_wine_env
    return
  fi
  mkdir -p "$VP_WINE_DIR/locale" "$VP_WINE_DIR/home"
  localedef -i ja_JP -f UTF-8 "$VP_WINE_DIR/locale/ja_JP.UTF-8" 2>/dev/null || true
  vp_wine_env
  vp_wine wineboot -i >/dev/null 2>&1
  vp_wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  # Programs started later bring up the desktop with the display they are given.
  /usr/lib/wine/wineserver -w
}

vp_wine_env() {
  export WINEPREFIX="$VP_WINE_DIR/prefix" HOME="$VP_WINE_DIR/home" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
}

# vp_wine_copy FROM TO: the environment FROM as a new one in TO. The prefix's files are hard
# links (Wine does not write its libraries), except its registry files, which Wine rewrites; its
# user folders, links to FROM's home, are pointed at TO's.
vp_wine_copy() {
  local from=$1 to=$2 link target reg
  cp -a "$from/locale" "$from/home" "$to/"
  cp -al "$from/prefix" "$to/prefix"
  for reg in "$to"/prefix/*.reg; do
    rm "$reg"
    cp -a "$from/prefix/$(basename "$reg")" "$reg"
  done
  while IFS= read -r -d '' link; do
    target=$(readlink "$link")
    if [[ $target == "$from/home"* ]]; then ln -sfn "$to/home${target#"$from/home"}" "$link"; fi
  done < <(find "$to/prefix/drive_c/users" -type l -print0)
}

# Boots one environment that the vp_wine_setup calls after it, here and in the scripts started
# from here, copy; vp_wine_template_remove removes it.
vp_wine_template() {
  VP_WINE_TEMPLATE=$(
    unset VP_WINE_TEMPLATE
    vp_wine_setup >/dev/null 2>&1
    echo "$VP_WINE_DIR"
  )
  export VP_WINE_TEMPLATE
}

vp_wine_template_remove() {
  if [[ -n ${VP_WINE_TEMPLATE:-} ]]; then rm -rf "$VP_WINE_TEMPLATE"; fi
  unset VP_WINE_TEMPLATE
}

# Runs a 64-bit Windows program in the prepared environment, under code page 932.
vp_wine() {
  env LOCPATH="$VP_WINE_DIR/locale" LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 /usr/lib/wine/wine64 "$@"
}

vp_wine_stop() {
  [[ -n ${WINEPREFIX:-} ]] && /usr/lib/wine/wineserver -k 2>/dev/null || true
  [[ -n ${VP_WINE_DIR:-} ]] && rm -rf "$VP_WINE_DIR"
}

# A display number that no X server uses.
vp_free_display() {
  local n
  for n in $(seq 90 199); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] || { echo "$n"; return; }
  done
  return 1
}
