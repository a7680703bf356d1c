# shellcheck shell=bash
# shellcheck disable=SC2034  # the tables' variables are the sourcing script's
# The targets of the static build: everything that differs between them,
# in two tables with one line a target, the lists of them that commands take
# by default, and the cache folder of the static builds.  STATIC_TARGETS
# holds the build and the user-mode emulation; STATIC_BOARDS the board that
# scripts/test-kernel.sh emulates, whose kernel is pinned in
# tests/kernel/kernels.lock under the same target name (for mips, the linux
# source it is built from with tests/kernel/mips-malta.config).  This is the
# one place that lists the targets: every script and CI take them from here.
#
# A library, sourced and never run; it defines variables and functions only,
# and runs nothing of its own:
#
#   STATIC_TARGETS, STATIC_BOARDS   the two tables
#   STATIC_DEFAULT_TARGET   the target of a command that names none
#   STATIC_CI_TARGETS       the targets that CI releases on every run
#   STATIC_CI_KERNEL_TARGET the one of them that CI also boots on its kernel
#   STATIC_CACHE            the cache folder of the static builds
#   static_target_names     prints every target, in the table's order
#   static_native_target    prints the target that the build machine runs
#                           itself (no emulator)
#   select_target NAME      sets the TARGET_* variables below from both
#                           tables, or fails for a name not in them
#   target_strip_args, target_binutils_package, target_runner,
#   target_runner_package, target_file_kind_ok FILE
#                           what the selected target's columns make of the
#                           strip and its package, the emulator and its
#                           package, and `file`
#
#   TARGET_ZIG        Zig's target triple (libc: musl; "eabihf": hard-float ARM)
#   TARGET_CPU        Zig's -mcpu: the oldest processor of the class, so that
#                     every board of the class runs the executable
#   TARGET_OPENSSL    OpenSSL's Configure target (plain C: no-asm everywhere)
#   TARGET_HOST       the --host triple of libcurl's configure
#   TARGET_PROCESSOR  CMAKE_SYSTEM_PROCESSOR
#   TARGET_RUNTIME_LTO  ON: the C++ runtime joins the link-time optimisation
#                     of the program (Zig then builds libc++ as bitcode); OFF:
#                     it is linked as machine code (-fno-lto), because Zig
#                     0.11 crashes optimising libc++'s bitcode for 32-bit
#                     ARM.  The program's and the dependencies' bitcode is
#                     optimised as one whole either way.
#   TARGET_PIE        ON: a static position-independent executable (static-pie),
#                     which the kernel places at a random address; OFF: a
#                     static executable at a fixed address, for MIPS, where
#                     Zig 0.11's link-time optimised code cannot be linked
#                     position-independent (lld refuses its R_MIPS_32
#                     relocations)
#   TARGET_STRIP      the host's binutils strip for the target; the linker's
#                     -s keeps sections that the program never reads
#   TARGET_DROP       the sections it drops besides the symbols ("," between)
#   TARGET_FILE       what `file` says of the stripped executable (a grep -E
#                     pattern; "stripped", and "static-pie linked" or
#                     "statically linked" by TARGET_PIE, are checked for
#                     every target)
#   TARGET_QEMU       qemu's user-mode emulator for the tests; "-" for a
#                     target the build machine runs itself
#   TARGET_QEMU_CPU   the processor model it emulates: one of the class
#
# From STATIC_BOARDS:
#   TARGET_SYSTEM_QEMU     QEMU's full-system emulator of the board
#   TARGET_SYSTEM_PACKAGE  the Debian package that holds it
#   TARGET_MACHINE         its -M machine
#   TARGET_MACHINE_CPU     its -cpu processor
#   TARGET_CONSOLE         the kernel's serial console
#   TARGET_NIC             the network card of QEMU's user network
#   TARGET_NIC_MODULES     the kernel modules of the card's driver ("," between;
#                          their dependencies are found by test-kernel.sh);
#                          "-": built into the kernel
#   TARGET_UNAME_M         what `uname -m` says on the board
#   TARGET_MEMORY          the guest's memory in MB by default: 64 for the
#                          MIPS boards, for the others the smallest at which
#                          every check of test-kernel.sh passed
#
# mips     big-endian MIPS32r2 without FPU (Atheros/QCA, Lantiq, Broadcom
#          BCM63xx routers); the default
# mipsel   little-endian MIPS32r2 without FPU (MediaTek MT7621, MT7628,
#          MT7620).  GNU binutils for MIPS read both byte orders, so the
#          big-endian package's strip serves.  qemu 7.2 has no 1004Kc (the
#          MT7621's core); the 24KEc is the MT7628's.
# armv7    ARMv7-A, hard-float with VFPv3-D16 and Thumb-2, no NEON: Debian
#          armhf's baseline, which Cortex-A7, A8, A9 and A15 all run
# aarch64  ARMv8-A without extensions (Cortex-A53 and later)
# x86_64   64-bit PCs at the baseline x86-64 (no SSE3 or later); the build
#          machine runs it, so its tests need no emulator.  It gives a PC
#          the same OpenSSL as the boards (the hybrid key exchange), which
#          the Debian build's OpenSSL 3.0 lacks.
#
# NAME    ZIG                  CPU                          OPENSSL         HOST                 PROCESSOR RUNTIME_LTO PIE     STRIP                     DROP                                        FILE                                     QEMU                QEMU_CPU
STATIC_TARGETS='
mips    mips-linux-musl      mips32r2+soft_float          linux-generic32 mips-linux-musl      mips      ON          OFF     mips-linux-gnu-strip      .pdr,.comment,.mdebug.abi32,.gnu.attributes 32-bit_MSB_executable,_MIPS,_MIPS32_rel2 qemu-mips-static    24Kc
mipsel  mipsel-linux-musl    mips32r2+soft_float          linux-generic32 mipsel-linux-musl    mipsel    ON          OFF     mips-linux-gnu-strip      .pdr,.comment,.mdebug.abi32,.gnu.attributes 32-bit_LSB_executable,_MIPS,_MIPS32_rel2 qemu-mipsel-static  24KEc
armv7   arm-linux-musleabihf generic+v7a+vfp3d16-neon-d32 linux-generic32 arm-linux-musleabihf arm       OFF         ON      arm-linux-gnueabihf-strip .comment                                    32-bit_LSB_pie_executable,_ARM,_EABI5    qemu-arm-static     cortex-a7
aarch64 aarch64-linux-musl   generic                      linux-generic64 aarch64-linux-musl   aarch64   ON          ON      aarch64-linux-gnu-strip   .comment                                    64-bit_LSB_pie_executable,_ARM_aarch64   qemu-aarch64-static cortex-a53
x86_64  x86_64-linux-musl    x86_64                       linux-x86_64    x86_64-linux-musl    x86_64    ON          ON      x86_64-linux-gnu-strip    .comment                                    64-bit_LSB_pie_executable,_x86-64        -                   -
'
STATIC_DEFAULT_TARGET=mips

# NAME    SYSTEM_QEMU         SYSTEM_PACKAGE   MACHINE          MACHINE_CPU CONSOLE  NIC            NIC_MODULES           UNAME_M MEMORY
STATIC_BOARDS='
mips    qemu-system-mips    qemu-system-mips malta            24Kc        ttyS0    pcnet          -                     mips    64
mipsel  qemu-system-mipsel  qemu-system-mips malta            24KEc       ttyS0    pcnet          pcnet32               mips    64
armv7   qemu-system-arm     qemu-system-arm  virt,highmem=off cortex-a15  ttyAMA0  virtio-net-pci virtio_pci,virtio_net armv7l  64
aarch64 qemu-system-aarch64 qemu-system-arm  virt             cortex-a53  ttyAMA0  virtio-net-pci virtio_pci,virtio_net aarch64 96
x86_64  qemu-system-x86_64  qemu-system-x86  pc               qemu64      ttyS0    virtio-net-pci virtio_pci,virtio_net x86_64  128
'

# A cold build takes 12 to 14 minutes a target on two cores, so CI releases
# two of them on every run (.ci/run, whose ORVANEL_CI_TARGETS=all takes every
# target, as every full release does), and scripts/check-reproducible.sh
# compares the same two by default: the default target, and x86_64, which
# the build machine runs itself (scripts/check-install.sh installs its
# release) and whose kernel is Debian's own, so that CI boots it
# (STATIC_CI_KERNEL_TARGET) at the cost of a minute of emulation and no
# kernel build.
STATIC_CI_TARGETS="mips x86_64"
STATIC_CI_KERNEL_TARGET=x86_64

# The cache of the static builds, outside the checkout: the toolchain and the
# sources for every target, and one sub-folder per target with its
# dependency builds and, by default, the program's build folder.
STATIC_CACHE="${ORVANEL_STATIC_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/orvanel-static}"

# The names of the table, in its order.
static_target_names() {
  awk 'NF { print $1 }' <<<"$STATIC_TARGETS"
}

# The target whose executables the build machine runs itself: no emulator
# in its QEMU column.
static_native_target() {
  awk 'NF && $12 == "-" { print $1; exit }' <<<"$STATIC_TARGETS"
}

select_target() {  # <name>
  local line
  line="$(awk -v n="$1" '$1 == n' <<<"$STATIC_TARGETS")"
  [ -n "$line" ] || return 1
  read -r TARGET_NAME TARGET_ZIG TARGET_CPU TARGET_OPENSSL TARGET_HOST TARGET_PROCESSOR \
    TARGET_RUNTIME_LTO TARGET_PIE TARGET_STRIP TARGET_DROP TARGET_FILE TARGET_QEMU TARGET_QEMU_CPU <<<"$line"
  # "_" stands for a space inside a column.
  TARGET_FILE="${TARGET_FILE//_/ }"
  line="$(awk -v n="$1" '$1 == n' <<<"$STATIC_BOARDS")"
  [ -n "$line" ] || return 1
  read -r _ TARGET_SYSTEM_QEMU TARGET_SYSTEM_PACKAGE TARGET_MACHINE TARGET_MACHINE_CPU \
    TARGET_CONSOLE TARGET_NIC TARGET_NIC_MODULES TARGET_UNAME_M TARGET_MEMORY <<<"$line"
}

# The strip command line of the target: strip-all and the dropped sections.
target_strip_args() {
  local section args=(--strip-all)
  for section in ${TARGET_DROP//,/ }; do args+=(-R "$section"); done
  printf '%s\n' "${args[@]}"
}

# The Debian package of the target's strip ("mips-linux-gnu-strip" is in
# binutils-mips-linux-gnu, "x86_64-linux-gnu-strip" in
# binutils-x86-64-linux-gnu).
target_binutils_package() {
  local triple="${TARGET_STRIP%-strip}"
  printf 'binutils-%s\n' "${triple//_/-}"
}

# The command words that run a program of the target: its emulator and
# processor, or nothing for a target the build machine runs itself.
target_runner() {
  [ "$TARGET_QEMU" = - ] || printf '%s\n' "$TARGET_QEMU" -cpu "$TARGET_QEMU_CPU"
}

# The Debian package of those emulators, or nothing.
target_runner_package() {
  [ "$TARGET_QEMU" = - ] || echo qemu-user-static
}

# Whether `file` describes a file as a stripped executable of the target,
# statically linked, or static-pie linked where the PIE column says so.
target_file_kind_ok() {  # <file>
  local kind linked="statically linked"
  kind="$(file -b "$1")"
  [ "$TARGET_PIE" = ON ] && linked="static-pie linked"
  grep -qE -- "$TARGET_FILE" <<<"$kind" && grep -qF "$linked" <<<"$kind" &&
    grep -qF ', stripped' <<<"$kind"
}
