# Cross toolchain for the shipped builds: static executables on musl,
# compiled by Zig's clang, for the target that scripts/build-static.sh was
# given (its table: scripts/lib/targets.sh).  The wrappers carry the target
# and the processor; the script writes them and passes:
#   ORVANEL_STATIC_PROCESSOR  the target's CMAKE_SYSTEM_PROCESSOR
#   ORVANEL_STATIC_RUNTIME_LTO  OFF: the link ends with -fno-lto (below)
#   ORVANEL_STATIC_PIE     ON: a static position-independent executable
#   ORVANEL_STATIC_TOOLS   folder with the wrappers cc, c++, ar, ranlib
#   ORVANEL_STATIC_PREFIX  prefix of the static zlib, OpenSSL and libcurl
#   ORVANEL_STATIC_PREFIX_MAPS  -ffile-prefix-map flags that record the
#                          checkout and the build folder under fixed names
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${ORVANEL_STATIC_PROCESSOR}")

# try_compile projects read this file again; hand them the same settings.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVANEL_STATIC_PROCESSOR ORVANEL_STATIC_RUNTIME_LTO
  ORVANEL_STATIC_PIE
  ORVANEL_STATIC_TOOLS ORVANEL_STATIC_PREFIX ORVANEL_STATIC_PREFIX_MAPS)

set(CMAKE_C_COMPILER "${ORVANEL_STATIC_TOOLS}/cc")
set(CMAKE_CXX_COMPILER "${ORVANEL_STATIC_TOOLS}/c++")
set(CMAKE_ASM_COMPILER "${ORVANEL_STATIC_TOOLS}/cc")
set(CMAKE_AR "${ORVANEL_STATIC_TOOLS}/ar" CACHE FILEPATH "Archiver")
set(CMAKE_RANLIB "${ORVANEL_STATIC_TOOLS}/ranlib" CACHE FILEPATH "Archive indexer")

# Only the cross prefixes are searched for libraries, headers and packages,
# never the host's /usr.
set(CMAKE_FIND_ROOT_PATH "${ORVANEL_STATIC_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS TRUE)
set(PKG_CONFIG_EXECUTABLE "" CACHE FILEPATH "No pkg-config: the host's would answer")

# Size first: every function and object in its own section so that the
# linker drops what nothing reaches, link-time optimisation together with the
# dependencies' bitcode; a static, stripped executable.  Reproducible: no
# folder of the machine is recorded (the prefix maps), and __DATE__ and
# __TIME__ are refused.  Hardened: a stack protector (the wrappers), full
# RELRO, a stack that is not executable, and where the target allows, a
# static position-independent executable (the wrappers then compile
# everything with -fPIE).
set(CMAKE_C_FLAGS_INIT "-flto -ffunction-sections -fdata-sections -Werror=date-time ${ORVANEL_STATIC_PREFIX_MAPS}")
set(CMAKE_CXX_FLAGS_INIT "-flto -ffunction-sections -fdata-sections -Werror=date-time ${ORVANEL_STATIC_PREFIX_MAPS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-flto -static -Wl,-z,relro,-z,now,-z,noexecstack -Wl,--gc-sections -s")
if(ORVANEL_STATIC_PIE)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -pie")
endif()
# Static libcrypto asks __atomic_is_lock_free, which lives in the prefix's
# libatomic.a; libcurl's resolver runs on a thread.
set(CMAKE_C_STANDARD_LIBRARIES "-L${ORVANEL_STATIC_PREFIX}/lib -latomic -pthread")
set(CMAKE_CXX_STANDARD_LIBRARIES "-L${ORVANEL_STATIC_PREFIX}/lib -latomic -pthread")

# With -flto on the link line Zig builds the C++ runtime as bitcode, and it
# joins the optimisation.  Zig 0.11 crashes optimising that bitcode for
# 32-bit ARM; there the link ends with -fno-lto (the last word wins over the
# compile flags' -flto, which CMake repeats on the link line): libc++ is
# linked as machine code, and the linker still optimises the bitcode of the
# program and of the dependencies as one whole.
if(DEFINED ORVANEL_STATIC_RUNTIME_LTO AND NOT ORVANEL_STATIC_RUNTIME_LTO)
  string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -fno-lto")
endif()
