#!/usr/bin/env bash
# Runs a target's static executables on a Linux kernel of the target's own
# processor, under QEMU's full-system emulator, with a board's memory: the
# kernels of tests/kernel/kernels.lock (Debian 12's), a guest whose /init is
# tests/kernel/init.c built by the static build's toolchain, and the
# stand-in on this machine's loopback, reached over QEMU's user network.
#
#   scripts/test-kernel.sh TARGET [DIR]
#   scripts/test-kernel.sh all
#
# DIR is as for scripts/test-static.sh (the build script is run without it).
# "all" tests every target in turn, goes on after a failed one and fails if
# any did.  The board of each target, with the guest's memory, is the
# STATIC_BOARDS table of scripts/lib/targets.sh; ORVANEL_KERNEL_MEMORY sets
# another memory in MB, ORVANEL_KERNEL_TIMEOUT the seconds a boot may take
# in all (600).
#
# The guest's serial console is echoed here.  In the guest, /init checks the
# machine name, runs the shipped executable (-author; and against the
# stand-in, whose test CA its compiled-in roots refuse), the test build
# (the table of an ordinary reply, byte for byte the host build's; nothing
# listening; the largest replies it accepts and the smallest it refuses),
# and gives each run's peak resident size.  QEMU's exit status says nothing
# of the guest's: the verdict is the console's "guest: verdict" line.
#
# The replies are the process tests', served by the stand-in and sized by
# the client options that the target's test build prints.  What the guest
# must print is what the host build prints for the same reply, or, where
# the builds' libcurl differs, the target's test build under its user-mode
# emulator.  The shipped program's refusal of the test CA is the host test
# build's, given no roots beside the compiled-in ones, for the same
# stand-in, with the URL of the service in place of the stand-in's: the two
# run the same client.  The preamble and the stand-in are
# scripts/lib/static-test.sh's.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=lib/static-test.sh
. "$root/scripts/lib/static-test.sh"
if [ "$*" = all ]; then
  failed_targets=()
  for name in $(static_target_names); do bash "$0" "$name" || failed_targets+=("$name"); done
  end_every_target "${failed_targets[@]}"
fi
static_test_begin "TARGET [DIR]" "" "$@"
if [ -z "$DIST" ]; then
  built="$(bash "$root/scripts/build-static.sh" "$TARGET_NAME")"
  static_test_dist "$(dirname "$(tail -n1 <<<"$built")")"
fi
# ipxe-qemu and seabios hold the option ROMs of the boards' network and
# video cards (efi-pcnet.rom, vgabios-cirrus.bin), without which QEMU does
# not start a board; only qemu-system-x86 depends on them.
mapfile -t emulator < <(target_runner_package)
bash "$root/scripts/install-deps.sh" cpio socat "$TARGET_SYSTEM_PACKAGE" ipxe-qemu seabios \
  "${emulator[@]}" >&2
static_test_setup
memory="${ORVANEL_KERNEL_MEMORY:-$TARGET_MEMORY}"

# The stand-in and the host build: $ORVANEL_HOST_BUILD if set, else
# build-dev/ of this checkout (scripts/test.sh), else the host build folder
# of the static cache that scripts/test-static.sh also uses.
host="$(host_build "$root" tests/support/orvanel_standin orvanel orvanel_testbuild orvanel_standin)"
standin="$host/tests/support/orvanel_standin"
host_testbuild="$host/tests/app/orvanel_testbuild"
host_orvanel="$host/app/orvanel"
[ -x "$standin" ] && [ -x "$host_testbuild" ] && [ -x "$host_orvanel" ] ||
  die "no stand-in and host build in $host (scripts/test.sh builds them; ORVANEL_HOST_BUILD names another)"

# Texts of the program come from the host build wherever both builds give
# the same: their client options other than libcurl's must agree.
declare -A host_facts=()
read_facts host_facts "$host_testbuild"
for fact in get_latest_url service_host max_body_bytes max_reply_records; do
  [ "${host_facts[$fact]}" = "${FACTS[$fact]}" ] ||
    die "the host build's $fact is ${host_facts[$fact]}, the target's ${FACTS[$fact]}"
done

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvanel-kernel-test.XXXXXX")"
cleanup() {
  stop_standins
  rm -rf "$WORK"
}
trap cleanup EXIT

# --- the kernel, pinned by the lock -------------------------------------------
lock="$root/tests/kernel/kernels.lock"
kernels="$STATIC_CACHE/kernels"
kernel_of_lock() {  # sets kernel_dir to the unpacked package of the target's kernel
  local arch package version sum file got
  read -r _ arch package version sum file < <(awk -v t="$TARGET_NAME" '$1 == t' "$lock") ||
    die "no kernel for $TARGET_NAME in $lock"
  local spec="$package:$arch"
  # A package of every architecture (the linux source) comes from this
  # machine's own architecture's lists.
  [ "$arch" != all ] || { arch="$(dpkg --print-architecture)"; spec="$package"; }
  kernel_dir="$kernels/${file%.deb}"
  [ -d "$kernel_dir" ] && return 0
  mkdir -p "$kernels"
  if [ ! -f "$kernels/$file" ]; then
    local suites
    read -r -a suites < <(awk '$1 == "suites" { $1 = ""; print; exit }' "$lock")
    # shellcheck disable=SC2034  # read by tools/debian-archive.sh
    LISTS="$kernels/apt-lists-$arch"
    # shellcheck source=../tools/debian-archive.sh
    . "$root/tools/debian-archive.sh"
    setup_private_apt --arch "$arch" "${suites[@]}"
    update_private_apt || { cat "$WORK/apt-update.log" >&2; unavailable "cannot read the package lists of ${suites[*]}"; }
    fetch_binary "$spec" "$version" "$WORK/deb" ||
      { cat "$WORK/download.log" >&2; unavailable "$package $version (pinned in tests/kernel/kernels.lock) cannot be fetched"; }
    [ -f "$WORK/deb/$file" ] || die "apt-get download of $package $version did not leave $file"
    mv "$WORK/deb/$file" "$kernels/$file"
  fi
  got="$(sha256sum <"$kernels/$file" | cut -d' ' -f1)"
  [ "$got" = "$sum" ] || die "refusing $file: its SHA-256 is $got, tests/kernel/kernels.lock says $sum"
  rm -rf "$kernel_dir.tmp"
  dpkg-deb -x "$kernels/$file" "$kernel_dir.tmp"
  mv "$kernel_dir.tmp" "$kernel_dir"
}
# The big-endian MIPS kernel: Debian has built none since Debian 11, so it is
# built from the lock's linux source with Debian's cross compiler and
# tests/kernel/mips-malta.config over allnoconfig, and cached by the hash of
# those inputs (the lock's line, the configuration, the compiler's version).
build_mips_kernel() {
  local config="$root/tests/kernel/mips-malta.config" key src option started=$SECONDS
  bash "$root/scripts/install-deps.sh" gcc-mips-linux-gnu make bc flex bison >&2
  key="$( { awk '$1 == "mips"' "$lock"; cat "$config"; dpkg-query -W -f='${Version}' gcc-mips-linux-gnu; } |
    sha256sum | cut -c1-16)"
  kernel="$kernels/mips-$key/vmlinux"
  [ -f "$kernel" ] && return 0
  log "building the mips kernel from $(basename "$kernel_dir") (about 9 minutes on two cores)"
  src="$WORK/linux"
  mkdir -p "$src"
  tar -xJf "$kernel_dir"/usr/src/linux-source-*.tar.xz -C "$src" --strip-components=1
  local make=(nice make -C "$src" ARCH=mips CROSS_COMPILE=mips-linux-gnu- -j"$(nproc)"
    KBUILD_BUILD_TIMESTAMP=@0 KBUILD_BUILD_USER=orvanel KBUILD_BUILD_HOST=orvanel)
  KCONFIG_ALLCONFIG="$config" "${make[@]}" allnoconfig >"$WORK/kernel-build.log" 2>&1 ||
    { tail -n 30 "$WORK/kernel-build.log" >&2; die "the mips kernel's configuration failed"; }
  # Every option of the fragment must have been taken.
  while read -r option; do
    grep -qxF "$option" "$src/.config" || die "the mips kernel's configuration dropped $option"
  done < <(grep '^CONFIG_' "$config")
  "${make[@]}" vmlinux >>"$WORK/kernel-build.log" 2>&1 ||
    { tail -n 30 "$WORK/kernel-build.log" >&2; die "the mips kernel's build failed"; }
  rm -rf "${kernel%/*}.tmp"
  mkdir -p "${kernel%/*}.tmp"
  cp "$src/vmlinux" "${kernel%/*}.tmp/"
  mv "${kernel%/*}.tmp" "${kernel%/*}"
  rm -rf "$src"
  log "built the mips kernel in $((SECONDS - started)) s"
}

kernel_of_lock
if [ "$TARGET_NAME" = mips ]; then build_mips_kernel; fi
kernel="${kernel:-$(find "$kernel_dir/boot" -name 'vmlinu[xz]-*' | head -n1)}"
[ -f "$kernel" ] || die "no kernel image in $kernel_dir/boot"

# The module files of a driver, dependencies first (from the "depends=" of
# each module's own information; Debian's package carries no modules.dep).
modules_of() {  # <module name>
  local name="${1//-/_}" path dep
  path="$(find "$kernel_dir/lib/modules" -name '*.ko' | awk -v n="$name" '{ f = $0; sub(/.*\//, "", f); sub(/\.ko$/, "", f); gsub(/-/, "_", f) } f == n { print; exit }')"
  [ -n "$path" ] || return 0  # built in
  for dep in $(tr '\0' '\n' <"$path" | sed -n 's/^depends=//p' | tr ',' ' '); do
    modules_of "$dep"
  done
  printf '%s\n' "$path"
}

# --- the stand-ins and what the host build makes of their replies -------------
# The replies are the process tests' (tests/support/reply_fillings.h, served
# by the stand-in), sized by the target build's client options; the texts
# the guest must give are those the host build gives on the same reply, or,
# where the two differ (the limits of their libcurl), the target build's
# under its user-mode emulator.
guest="$WORK/guest"
mkdir -p "$guest/etc" "$guest/lib/modules" "$guest/expected"
cap="${FACTS[max_body_bytes]}"
line_limit="${FACTS[max_header_line_bytes]}"
head_limit="${FACTS[max_head_bytes]}"
# Starts a stand-in for the guest (as start_standin), with a test CA of its
# own (in the guest as /NAME.pem), whose port /init relays; sets url.
serve() {  # <reply> <name>
  start_standin "$standin" "$1" "$guest/$2.pem"
  url="$standin_url"
  printf '%s\n' "$standin_port" >>"$guest/relays"
}
checks=()
add_check() {  # <name> <expected stdout file> <expected stderr text> <environment> <command>
  checks+=("$(printf '%s\t%s\t%s\t%s\t%s' "$@")")
}
guest_env() { printf 'ORVANEL_TEST_URL=%s ORVANEL_TEST_ROOTS=/%s.pem' "$url" "$1"; }
# The host build's output for a reply, as the guest's test build must give it.
expect_table() {  # <name>
  env -i ORVANEL_TEST_URL="$url" ORVANEL_TEST_ROOTS="$guest/$1.pem" "$host_testbuild" \
    >"$guest/expected/$1" 2>"$WORK/$1.err" </dev/null || die "the host build failed on $1"
  [ ! -s "$WORK/$1.err" ] || die "the host build logged on $1: $(cat "$WORK/$1.err")"
}
: >"$guest/expected/nothing"
# The text of a failed run: its one log line without the date and time it
# starts with (YYYY/MM/DD HH:MM:SS) and without the line end; sets failure.
# A "|" in it would split it into alternatives in /init.
failure_of() {  # <what ran> <its standard error>
  local line="${2%$'\r'}"
  [[ $line != *$'\n'* && $line =~ ^[0-9]{4}/[0-9]{2}/[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\ (.+)$ ]] ||
    die "$1 gave no failure line: $2"
  failure="${BASH_REMATCH[1]}"
  [[ $failure != *'|'* ]] || die "$1 failed with a '|' in its text: $failure"
}
# The failure of a test build (the command words: the host build, or the
# target's under its emulator, with settings before them) on the reply
# served last, for NAME; sets failure.
expect_failure() {  # <name> <command words>...
  local name="$1" err
  shift
  err="$(env -i ORVANEL_TEST_URL="$url" ORVANEL_TEST_ROOTS="$guest/$name.pem" "$@" \
    2>&1 >/dev/null </dev/null)" || die "$* failed on $name"
  failure_of "$* on $name" "$err"
}

"$host_orvanel" -author >"$guest/expected/author" </dev/null
add_check author /expected/author "" "" "/orvanel -author"

serve "$root/tests/testdata/latest_reply.json" fetch
fetch_port="$standin_port"
# The shipped program's refusal of the test CA, which its compiled-in roots
# do not hold: the host test build's for the same stand-in, trusting the
# compiled-in roots alone, named with the service's URL as the shipped
# program names it.
shipped_refusal() {
  local err
  err="$(env -i ORVANEL_TEST_URL="$url" ORVANEL_TEST_ROOTS=/dev/null "$host_testbuild" \
    2>&1 >/dev/null </dev/null)" || die "the host build failed without added roots: $err"
  failure_of "the host build without added roots" "$err"
  [[ $failure == *"$url"* ]] || die "the host build's refusal does not name its URL: $failure"
  failure="${failure//"$url"/"${FACTS[get_latest_url]}"}"
}
shipped_refusal
add_check "shipped: the test CA refused" /expected/nothing "$failure" "" "/orvanel"
expect_table fetch
add_check "fetch: the table" /expected/fetch "" "$(guest_env fetch)" /orvanel_testbuild
# The cause of a refused connection is the guest's libcurl's own text for
# CURLE_COULDNT_CONNECT, as its test build prints it (run here under the
# target's user-mode emulator).
refused_cause="$(ORVANEL_TEST_CURL_TEXT=CURLE_COULDNT_CONNECT "${RUNNER[@]}" "$DIST/orvanel_testbuild")"
[ -n "$refused_cause" ] && [ "$refused_cause" != Error ] ||
  die "the test build's libcurl has no text for a refused connection: '$refused_cause'"
add_check "nothing listening" /expected/nothing " ms: $refused_cause" \
  "$(url=https://localhost:1/exchanges/ns/getLatest guest_env fetch)" /orvanel_testbuild

# The exchange's deadline as the host build words it, awaiting the head and
# reading the body: from its runs with a deadline of a second against
# stand-ins that stall there.  deadline_texts gives both for the stand-in
# served last, as the alternatives of a check that may end in the deadline.
declare -A deadline_text=() deadline_url=()
for stall in head body; do
  start_standin "$standin" "--stall=$stall" "$WORK/stall-$stall.pem"
  failure_of "the host build, a stand-in stalling ($stall)" \
    "$(env -i ORVANEL_TEST_URL="$standin_url" ORVANEL_TEST_ROOTS="$WORK/stall-$stall.pem" \
      ORVANEL_TEST_DEADLINE_MS=1000 "$host_testbuild" 2>&1 >/dev/null </dev/null)"
  deadline_text[$stall]="$failure"
  deadline_url[$stall]="$standin_url"
done
[ "${deadline_text[head]}" != "${deadline_text[body]}" ] ||
  die "the host build words both deadlines alike: ${deadline_text[head]}"
deadline_texts() {
  local stall
  for stall in head body; do printf '|%s' "${deadline_text[$stall]//"${deadline_url[$stall]}"/"$url"}"; done
}

# The replies of the largest memory: the body cap filled with records and
# with empty ones, one byte past it, a cell of line feeds filling it, a 2 MB
# cell above 20,000 records (a report past the program's bound), a date and
# a time of bytes that each grow to three when decoded (past it too), the
# longest header line the build's libcurl takes, and a head past its limit.
# The ones it takes may also end in the program's deadline on a slow board
# (or a loaded emulator), never in a kill.
serve "--fill=records,$cap" records
expect_table records
add_check "records filling the body cap of $cap bytes" /expected/records "$(deadline_texts)" \
  "$(guest_env records)" /orvanel_testbuild
serve "--fill=blanks,$((cap + 1))" over-cap
expect_failure over-cap "$host_testbuild"
add_check "a body one byte past the cap" /expected/nothing "$failure" "$(guest_env over-cap)" /orvanel_testbuild
serve "--fill=empty-records,$cap" empty-records
expect_failure empty-records "$host_testbuild"
add_check "{} records filling the body cap" /expected/nothing "$failure" \
  "$(guest_env empty-records)" /orvanel_testbuild
serve "--fill=line-feeds,$cap" line-feeds
expect_table line-feeds
add_check "a cell of line feeds filling the body cap" /expected/line-feeds "" "$(guest_env line-feeds)" \
  /orvanel_testbuild
serve "--fill=wide-cell,$((2 << 20))" wide-cell
expect_failure wide-cell "$host_testbuild"
add_check "a 2 MB cell above 20,000 records" /expected/nothing "$failure" \
  "$(guest_env wide-cell)" /orvanel_testbuild
serve "--fill=ff-date-time,$cap" ff-date-time
expect_failure ff-date-time "$host_testbuild"
add_check "a date and a time of 0xFF bytes filling the body cap" /expected/nothing "$failure" \
  "$(guest_env ff-date-time)" /orvanel_testbuild
serve "--long-head=32,32" empty
expect_table empty
serve "--long-head=$((line_limit - 1024)),$((line_limit - 1024))" longest-line
add_check "a header line of $((line_limit - 1024)) bytes" /expected/empty "$(deadline_texts)" \
  "$(guest_env longest-line)" /orvanel_testbuild
serve "--long-head=8000,$((head_limit + (1 << 20)))" over-head
# The limit is the target's libcurl's: the text is its test build's, given a
# deadline that an emulated head of this size cannot reach.
expect_failure over-head ORVANEL_TEST_DEADLINE_MS=120000 "${RUNNER[@]}" "$DIST/orvanel_testbuild"
add_check "a head past $head_limit bytes" /expected/nothing "$failure" \
  "$(guest_env over-head)" /orvanel_testbuild

# --- the guest ----------------------------------------------------------------
# /init, built like the program's own objects by the target's Zig wrapper.
zig_sum="$(cat "$root/tools/static/package.json" "$root/tools/static/package-lock.json" | sha256sum | cut -c1-12)"
cc="$STATIC_CACHE/$TARGET_NAME/tools-$zig_sum/cc"
[ -x "$cc" ] || die "no $cc (scripts/build-static.sh $TARGET_NAME writes it)"
"$cc" -static -s -Wall -Wextra -Werror -o "$guest/init" "$root/tests/kernel/init.c"
cp "$DIST/orvanel" "$DIST/orvanel_testbuild" "$guest/"
# The service's name is 10.0.2.100, whose port 443 QEMU relays to the
# first stand-in (the test build's "localhost" is relayed by /init).
printf '127.0.0.1 localhost\n10.0.2.100 %s\n' "${FACTS[service_host]}" >"$guest/etc/hosts"
printf '%s\n' "$TARGET_UNAME_M" >"$guest/machine"
printf '%s\n' "${checks[@]}" >"$guest/checks"
: >"$guest/modules"
if [ "$TARGET_NIC_MODULES" != - ]; then
  for module in $(for name in ${TARGET_NIC_MODULES//,/ }; do modules_of "$name"; done | awk '!seen[$0]++'); do
    cp "$module" "$guest/lib/modules/"
    printf '/lib/modules/%s\n' "$(basename "$module")" >>"$guest/modules"
  done
fi
# Reproducible: sorted names, one owner, one time.
find "$guest" -exec touch -h -d @0 {} +
(cd "$guest" && find . -mindepth 1 -print0 | LC_ALL=C sort -z |
  cpio --null --create --format=newc --owner=0:0 --reproducible --quiet) | gzip -n -9 >"$WORK/initramfs.gz"
log "initramfs: $(stat -c %s "$WORK/initramfs.gz") bytes, SHA-256 $(sha256sum <"$WORK/initramfs.gz" | cut -d' ' -f1)"

# --- the boot -------------------------------------------------------------------
log "booting $(basename "$kernel") on $TARGET_SYSTEM_QEMU -M $TARGET_MACHINE -cpu $TARGET_MACHINE_CPU with $memory MB"
started=$SECONDS
timeout "${ORVANEL_KERNEL_TIMEOUT:-600}" "$TARGET_SYSTEM_QEMU" -M "$TARGET_MACHINE" -cpu "$TARGET_MACHINE_CPU" -m "$memory" \
  -display none -monitor none -serial stdio -no-reboot \
  -kernel "$kernel" -initrd "$WORK/initramfs.gz" \
  -append "console=$TARGET_CONSOLE panic=-1 cma=0" \
  -nic "user,model=$TARGET_NIC,guestfwd=tcp:10.0.2.100:443-cmd:socat - TCP:127.0.0.1:$fetch_port" \
  </dev/null | tr -d '\r' | tee "$WORK/console" || true
log "the guest ran $((SECONDS - started)) s"
if grep -q '^guest: verdict PASS$' "$WORK/console"; then
  log "$TARGET_NAME: every check passed on $(sed -n 's/^guest: kernel //p' "$WORK/console" | cut -d' ' -f3) with $memory MB"
  exit 0
fi
grep -q '^guest: verdict' "$WORK/console" || log "$TARGET_NAME: no verdict from the guest"
log "$TARGET_NAME: FAILED with $memory MB"
exit 1
