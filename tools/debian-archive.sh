# A private apt for packages of other Debian releases than the machine's,
# shared by scripts/build-static.sh, tools/static/refresh-sources.sh (source
# packages of the release that tools/static/sources.lock names) and
# scripts/refresh-roots.sh (the nss and ca-certificates source packages of
# every suite, for Mozilla's root list).
#
# Sourced; the caller defines log, die and unavailable (exit status 75) and
# sets WORK (a scratch folder of the run) and LISTS (a folder where package
# lists are kept between runs).  The machine's apt setup is only read: the
# archive addresses and keyrings of its own release's entries, which serve
# the other releases too.  Nothing under /etc/apt or /var/lib/apt is
# changed, and nothing is installed.

# Prints "URI KEYRING" of the machine's deb entry for a suite, from deb822
# .sources files or one-line sources.list files; KEYRING is "-" when the
# entry names none.
machine_deb_source() {  # <suite>
  local want="$1" f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v want="$want" '
      BEGIN { RS = ""; FS = "\n" }
      {
        types = uris = suites = key = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^[ \t]*#/ || index($i, ":") == 0) continue
          name = tolower(substr($i, 1, index($i, ":") - 1))
          value = substr($i, index($i, ":") + 1)
          gsub(/^[ \t]+|[ \t]+$/, "", value)
          if (name == "types") types = value
          else if (name == "uris") uris = value
          else if (name == "suites") suites = value
          else if (name == "signed-by") key = value
          else if (name == "enabled" && tolower(value) == "no") types = ""
        }
        if (types !~ /(^| )deb( |$)/) next
        n = split(suites, s, " ")
        for (j = 1; j <= n; j++) if (s[j] == want) {
          split(uris, u, " ")
          print u[1], (key == "" ? "-" : key)
          exit
        }
      }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v want="$want" '
      $1 != "deb" { next }
      {
        key = "-"; i = 2
        if ($2 ~ /^\[/) {
          for (; i <= NF; i++) {
            if ($i ~ /^\[?signed-by=/) { key = $i; sub(/^\[?signed-by=/, "", key); sub(/\]$/, "", key) }
            if ($i ~ /\]$/) { i++; break }
          }
        }
        if ($(i + 1) == want) { print $i, key; exit }
      }' "$f"
  done
}

# Sets APT to the options of a private apt whose only sources are lines of
# type APT_TYPE (deb-src unless set; deb for binary packages) for the given
# suites.  A suite "R" is served from the archive of
# the machine's own release entry, "R-security" from that of its security
# entry, "R-updates" likewise.  The keyrings of those entries check the
# lists; the Debian archive keyring holds the keys of every current
# release.  ARCHIVES gets the archive addresses in use.
setup_private_apt() {  # <suite>...
  local codename
  codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || die "no VERSION_CODENAME in /etc/os-release"
  local etc="$WORK/apt/etc"
  mkdir -p "$etc/sources.list.d" "$etc/preferences.d" "$WORK/apt/state" "$WORK/apt/cache" \
    "$LISTS/partial"
  : >"$etc/sources.list"
  ARCHIVES=()
  local type="${APT_TYPE:-deb-src}"
  mkdir -p "$WORK/apt/cache/archives/partial"
  local suite kind entry uri key
  for suite in "$@"; do
    case "$suite" in
      *-security) kind="-security" ;;
      *-updates) kind="-updates" ;;
      *) kind="" ;;
    esac
    entry="$(machine_deb_source "$codename$kind" | head -n1)"
    [ -n "$entry" ] || unavailable "no deb entry for $codename$kind in the machine's apt sources"
    read -r uri key <<<"$entry"
    ARCHIVES+=("$uri")
    if [ "$key" = "-" ]; then
      printf '%s %s %s main\n' "$type" "$uri" "$suite" >>"$etc/sources.list"
    else
      printf '%s [signed-by=%s] %s %s main\n' "$type" "$key" "$uri" "$suite" >>"$etc/sources.list"
    fi
  done
  APT=(
    -o "Dir::Etc=$etc"
    -o "Dir::Etc::SourceList=$etc/sources.list"
    -o "Dir::Etc::SourceParts=$etc/sources.list.d"
    -o "Dir::Etc::Preferences=$etc/preferences"
    -o "Dir::Etc::PreferencesParts=$etc/preferences.d"
    -o "Dir::Etc::Trusted=/etc/apt/trusted.gpg"
    -o "Dir::Etc::TrustedParts=/etc/apt/trusted.gpg.d"
    -o "Dir::State=$WORK/apt/state"
    -o "Dir::State::Lists=$LISTS"
    -o "Dir::Cache=$WORK/apt/cache"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Languages=none"
  )
}

# Reads the package lists of the private apt; false when the archive cannot
# be reached (its messages are in $WORK/apt-update.log).
update_private_apt() {
  apt-get "${APT[@]}" update -qq >"$WORK/apt-update.log" 2>&1
}

# "PACKAGE VERSION SHA256 FILE" for every file of every version of a source
# package that the lists hold.
served_files() {  # <source package>
  apt-cache "${APT[@]}" showsrc "$1" 2>/dev/null | awk -v want="$1" '
    /^Package: / { p = $2; next }
    /^Version: / { v = $2; next }
    /^Checksums-Sha256:/ { in_sums = 1; next }
    in_sums && /^ / { if (p == want) print p, v, $1, $3; next }
    { in_sums = 0 }' | sort -u
}

# Every version of a source package in the lists, newest first.
versions_newest_first() {  # <source package>
  local versions=() v i t
  mapfile -t versions < <(served_files "$1" | awk '{ print $2 }' | sort -u)
  for ((i = 1; i < ${#versions[@]}; i++)); do
    v="${versions[i]}"
    for ((t = i - 1; t >= 0; t--)); do
      dpkg --compare-versions "${versions[t]}" lt "$v" || break
      versions[t + 1]="${versions[t]}"
    done
    versions[t + 1]="$v"
  done
  [ "${#versions[@]}" -eq 0 ] || printf '%s\n' "${versions[@]}"
}

# The pool folders that hold a version of a source package, by the lists.
served_directories() {  # <source package> <version>
  apt-cache "${APT[@]}" showsrc "$1" 2>/dev/null | awk -v want="$1" -v version="$2" '
    /^Package: / { p = $2 } /^Version: / { v = $2 }
    /^Directory: / { d = $2 }
    /^$/ { if (p == want && v == version && d != "") print d; p = v = d = "" }
    END { if (p == want && v == version && d != "") print d }' | sort -u
}

# Downloads one file of a source package version from whichever archive and
# pool folder serves it, with apt's own downloader; false when none does.
# The caller checks the SHA-256.
download_source_file() {  # <source package> <version> <file> <destination>
  local archive directory name="$3"
  # Encoded as apt encodes pool addresses.
  name="${name//+/%2b}"
  name="${name//\~/%7e}"
  while read -r directory; do
    for archive in "${ARCHIVES[@]}"; do
      rm -f "$4"
      if /usr/lib/apt/apt-helper "${APT[@]}" download-file "${archive%/}/$directory/$name" "$4" \
        >>"$WORK/download.log" 2>&1 && [ -s "$4" ]; then
        return 0
      fi
    done
  done < <(served_directories "$1" "$2")
  rm -f "$4"
  return 1
}

# Downloads every file of a source package version into a fresh folder; true
# when each one is served and matches the SHA-256 of the signed source lists.
fetch_source_version() {  # <source package> <version> <folder>
  local p v sum file
  rm -rf "$3"
  mkdir -p "$3"
  # The small .dsc first: a version whose files are missing fails fast.
  while read -r p v sum file; do
    download_source_file "$p" "$v" "$file" "$3/$file" || return 1
    [ "$(sha256sum "$3/$file" | cut -d' ' -f1)" = "$sum" ] || return 1
  done < <(served_files "$1" | awk -v v="$2" '$2 == v { print ($4 ~ /\.dsc$/ ? 0 : 1), $0 }' |
    sort -k1,1n | cut -d' ' -f2-)
}
