# A private apt for packages of other Debian releases than the machine's,
# shared by scripts/build-static.sh, scripts/refresh-sources.sh (source
# packages of the release that tools/static/sources.lock names) and
# scripts/refresh-roots.sh (the libnss3 binary package of every suite, for
# Mozilla's root list in NSS's built-in token).  apt itself reads the lists,
# checks their signatures, downloads a source package version's files or a
# binary package and checks them against the signed lists;
# scripts/check-deb.sh asks it only for the machine's archive address.
#
# Sourced; the caller defines log, die and unavailable (exit status 75) and
# sets WORK (a scratch folder of the run) and LISTS (a folder where package
# lists are kept between runs).  The machine's apt setup is only read: the
# archive addresses of its own release's entries, which serve the other
# releases too.  Nothing under /etc/apt or /var/lib/apt is changed, and
# nothing is installed.

# Prints the archive address (without its trailing slash) of the machine's
# first deb entry for a suite, as apt reads it from the machine's sources
# (either format); the suite is matched against the entry's own suite name
# and against the codename of its Release file, so that an entry for
# "stable" serves its codename too.
machine_archive() {  # <suite>
  # shellcheck disable=SC2016  # apt's own placeholders
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(CODENAME)' 'Target-Of: deb' |
    awk -v want="$1" '!found && ($2 == want || $3 == want) { sub(/\/$/, "", $1); print $1; found = 1 }'
}

# Sets APT to the options of a private apt whose only sources are lines for
# the given suites: deb-src lines, or with --arch, deb lines of that one
# architecture (binary packages, for binary_versions and fetch_binary).  A suite "R" is served from the archive of the
# machine's own release entry, "R-security" from that of its security entry,
# "R-updates" likewise.  The lists must be signed by a key of the Debian
# archive keyring (its files in /etc/apt/trusted.gpg.d, which hold the keys
# of every current release, the releases after the machine's included); no
# other key the machine trusts is accepted for them.
setup_private_apt() {  # [--arch <architecture>] <suite>...
  local kind_of_line="deb-src" options=""
  if [ "${1:-}" = --arch ]; then
    kind_of_line="deb"
    options="arch=$2 "
    shift 2
  fi
  local codename
  codename="$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")"
  [ -n "$codename" ] || die "no VERSION_CODENAME in /etc/os-release"
  local keyrings=(/etc/apt/trusted.gpg.d/debian-archive-*.asc)
  [ -f "${keyrings[0]}" ] ||
    die "no Debian archive keyring in /etc/apt/trusted.gpg.d (package debian-archive-keyring)"
  local signed_by
  signed_by="$(IFS=,; printf '%s' "${keyrings[*]}")"
  local etc="$WORK/apt/etc"
  mkdir -p "$etc/sources.list.d" "$etc/preferences.d" "$etc/trusted.gpg.d" "$WORK/apt/state" \
    "$WORK/apt/cache/archives/partial" "$LISTS/partial"
  : >"$etc/sources.list"
  local suite kind uri
  for suite in "$@"; do
    case "$suite" in
      *-security) kind="-security" ;;
      *-updates) kind="-updates" ;;
      *) kind="" ;;
    esac
    uri="$(machine_archive "$codename$kind")" || true
    [ -n "$uri" ] || unavailable "no deb entry for $codename$kind in the machine's apt sources"
    printf '%s [%ssigned-by=%s] %s %s main\n' "$kind_of_line" "$options" "$signed_by" "$uri" "$suite" \
      >>"$etc/sources.list"
  done
  # The machine's trusted keys are left out (an empty folder), so that the
  # signed-by keyrings alone decide; and so is its dpkg status (an empty
  # file), so that only versions in the lists are offered.
  : >"$WORK/apt/dpkg-status"
  APT=(
    -o "Dir::Etc=$etc"
    -o "Dir::Etc::SourceList=$etc/sources.list"
    -o "Dir::Etc::SourceParts=$etc/sources.list.d"
    -o "Dir::Etc::Preferences=$etc/preferences"
    -o "Dir::Etc::PreferencesParts=$etc/preferences.d"
    -o "Dir::Etc::Trusted=$etc/trusted.gpg"
    -o "Dir::Etc::TrustedParts=$etc/trusted.gpg.d"
    -o "Dir::State=$WORK/apt/state"
    -o "Dir::State::Lists=$LISTS"
    -o "Dir::State::status=$WORK/apt/dpkg-status"
    -o "Dir::Cache=$WORK/apt/cache"
    -o "APT::Sandbox::User=root"
    -o "Acquire::Languages=none"
  )
}

# Reads the package lists of the private apt; false when the archive cannot
# be reached or a list fails its signature check (its messages are in
# $WORK/apt-update.log).  Without --error-on=any, apt would only warn and
# keep older lists, or none.
update_private_apt() {
  apt-get "${APT[@]}" update -qq --error-on=any >"$WORK/apt-update.log" 2>&1
}

# Versions on standard input, one a line, without repeats and newest first
# (dpkg's own version ordering, from its Perl module).
newest_first() {
  sort -u | perl -MDpkg::Version -ne 'chomp; push @v, $_;
    END { print "$_\n" for sort { version_compare($b, $a) } @v }'
}

# Every version of a source package in the lists, newest first.
source_versions() {  # <source package>
  apt-cache "${APT[@]}" showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' |
    newest_first
}

# Every version of a binary package in the lists, newest first.
binary_versions() {  # <binary package>
  apt-cache "${APT[@]}" show "$1" 2>/dev/null | sed -n 's/^Version: //p' | newest_first
}

# Downloads every file of a source package version into a fresh folder with
# apt-get source, which checks each against the SHA-256 of the signed source
# lists; false when a file is not served (apt's messages are in
# $WORK/download.log).
fetch_source_version() {  # <source package> <version> <folder>
  rm -rf "$3"
  mkdir -p "$3"
  (cd "$3" && apt-get "${APT[@]}" source --download-only --only-source "$1=$2") \
    >>"$WORK/download.log" 2>&1
}

# "PACKAGE VERSION SHA256 FILE" for every file that fetch_source_version put
# in a folder, sorted by file name.
source_files() {  # <source package> <version> <folder>
  (cd "$3" && sha256sum -- *) | awk -v p="$1" -v v="$2" '{ print p, v, $1, $2 }' | sort -k4,4
}

# Downloads a binary package version into a fresh folder with apt-get
# download, which checks it against the SHA-256 of the signed package lists;
# false when it is not served (apt's messages are in $WORK/download.log).
fetch_binary() {  # <binary package> <version> <folder>
  rm -rf "$3"
  mkdir -p "$3"
  (cd "$3" && apt-get "${APT[@]}" download "$1=$2") >>"$WORK/download.log" 2>&1
}

# The newest version of a package that <versions> lists (source_versions or
# binary_versions) and <fetch> (fetch_source_version or fetch_binary) gets
# into <folder>, printed; an archive can list a version (a security update,
# say) before its mirror holds the files, so older ones are tried in turn.
# False when none is served.  Tells of each one passed over through the
# caller's log.
newest_served() {  # <versions> <fetch> <package> <folder>
  local v
  while read -r v; do
    if "$2" "$3" "$v" "$4"; then
      echo "$v"
      return 0
    fi
    log "$3 $v is listed but not served; trying an older version"
  done < <("$1" "$3")
  return 1
}
