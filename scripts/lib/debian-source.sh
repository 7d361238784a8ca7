# Sourced by scripts/setup and scripts/lib/deps-build.sh: fetches Debian source
# packages without touching the machine's own apt state. The deb-src list is
# derived from this machine's own deb entries, so no mirror is named here.

# debsrc_prepare <dir>: writes the deb-src lists under <dir> and updates
# them once per call of the script; sets debsrc_opts for apt-get.
debsrc_prepare() {
  local dir=$1
  debsrc_opts=(-o APT::Sandbox::User=root -o "Dir::Etc::SourceList=$dir/sources.list"
               -o "Dir::Etc::SourceParts=$dir/sources.list.d"
               -o "Dir::State::Lists=$dir/lists")
  [ "${debsrc_ready:-}" = "$dir" ] && return 0
  mkdir -p "$dir/lists/partial" "$dir/sources.list.d"
  : > "$dir/sources.list"
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk '
      /^[[:space:]]*$/ { if (blk != "") print blk "\n"; blk=""; next }
      /^#/ { next }
      /^Types:/ { blk = blk "Types: deb-src\n"; next }
      { blk = blk $0 "\n" }
      END { if (blk != "") print blk }
    ' "$f" > "$dir/sources.list.d/$(basename "$f")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list > "$dir/sources.list"
  fi
  apt-get "${debsrc_opts[@]}" update -qq
  debsrc_ready=$dir
}

# debsrc_fetch <apt dir> <dest dir> <package>[=<version>]: downloads the
# .dsc and its tarballs into <dest dir> (kept there as the source that was
# built), unless a matching .dsc is already there. Prints the .dsc path.
debsrc_fetch() {
  local aptdir=$1 dest=$2 wanted=$3
  local name=${wanted%%=*} version=
  [ "$wanted" != "$name" ] && version=${wanted#*=}
  mkdir -p "$dest"
  # The .dsc is named without the epoch; without a version, any one.
  local pattern="${name}_*.dsc"
  [ -n "$version" ] && pattern="${name}_${version#*:}.dsc"
  local dsc
  dsc=$(cd "$dest" && ls $pattern 2>/dev/null | head -n 1 || true)
  if [ -z "$dsc" ]; then
    debsrc_prepare "$aptdir" >&2
    (cd "$dest" && apt-get "${debsrc_opts[@]}" source --download-only -qq "$wanted" >/dev/null)
    dsc=$(cd "$dest" && ls $pattern 2>/dev/null | head -n 1 || true)
  fi
  [ -n "$dsc" ] && echo "$dest/$dsc"
}

# debsrc_unpack <dsc> <dir>: unpacks the source package into <dir> afresh.
debsrc_unpack() {
  local dsc=$1 dir=$2
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  dpkg-source -x --no-check "$dsc" "$dir" >/dev/null
}
