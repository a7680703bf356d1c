# Recipes for the static builds of zlib, OpenSSL and libcurl.
#
# Sourced by scripts/build-static.sh, which sets:
#   TOOLS   folder with the cross wrappers cc, c++, ar, ranlib (they carry
#           the target and the processor)
#   PREFIX  install prefix of the dependency builds
#   JOBS    parallel make jobs
#   HERE    this folder (tools/static)
#   TARGET_OPENSSL, TARGET_HOST  the target's OpenSSL Configure target and
#           configure --host triple (tools/static/targets.sh)
# Each recipe runs inside the unpacked source tree it is given.  The digest
# of this file and of the patches next to it is part of the dependency cache
# key: any change here rebuilds.
#
# Reproducible: the same sources give the same archives wherever the tree,
# the cache or the prefix is and whenever it is built.  Each recipe
#   - sets SOURCE_DATE_EPOCH to the date of the package's Debian changelog
#     (OpenSSL's build information takes its date from it);
#   - has the compiler wrapper map the source tree to /usr/src/NAME in every
#     recorded file name (ORVANEL_SOURCE_MAP, read by the wrapper, so that the
#     map stays out of the flags that OpenSSL records);
#   - calls the compilers by their bare names, with the wrappers first in
#     PATH, for the same reason;
# and llvm-ar (Zig's ar) writes archives without times, owners or modes.

# Link-time optimisation across OpenSSL, libcurl and the program takes about
# a tenth off the executable; the archives hold LLVM bitcode.  (-Oz together
# with OpenSSL's no-deprecated made it larger: 3.35 against 3.25 MB.)  No
# unwind tables for C code, and no debugging information (the wrappers pass
# -g0): Zig's compiler emits debugging information unless told otherwise,
# and with it LLVM gives every function of the optimised whole a call-frame
# entry in .eh_frame, some 240 KB that stripping cannot remove.
DEPS_CFLAGS="-Os -flto -ffunction-sections -fdata-sections -fno-unwind-tables -fno-asynchronous-unwind-tables"

# libatomic.a holding only the __atomic_is_lock_free stand-in, so that
# "-latomic" resolves for every link against static OpenSSL.  Machine code,
# not bitcode: the calls to it appear only when the linker generates code.
build_atomic_shim() {
  mkdir -p "$PREFIX/lib"
  (
    cd "$HERE"
    ORVANEL_SOURCE_MAP="$HERE=/usr/src/orvanel-static" \
      "$TOOLS/cc" -Os -c atomic_is_lock_free.c -o "$PREFIX/lib/atomic_is_lock_free.o"
  )
  rm -f "$PREFIX/lib/libatomic.a"
  "$TOOLS/ar" rcs "$PREFIX/lib/libatomic.a" "$PREFIX/lib/atomic_is_lock_free.o"
  rm -f "$PREFIX/lib/atomic_is_lock_free.o"
}

# The environment every recipe builds in.  <name> is the folder the
# sources are recorded under.
reproducible_env() {  # <source dir> <name>
  SOURCE_DATE_EPOCH="$(cd "$1" && dpkg-parsechangelog -STimestamp)"
  ORVANEL_SOURCE_MAP="$(cd "$1" && pwd -P)=/usr/src/$2"
  PATH="$TOOLS:$PATH"
  TZ=UTC LC_ALL=C
  export SOURCE_DATE_EPOCH ORVANEL_SOURCE_MAP PATH TZ LC_ALL
}

build_zlib() {  # <source dir>
  (
    reproducible_env "$1" zlib
    cd "$1"
    CC=cc AR=ar RANLIB=ranlib CFLAGS="$DEPS_CFLAGS" \
      ./configure --static --prefix="$PREFIX"
    make -j"$JOBS" libz.a
    make install-libs install-headers 2>/dev/null || make install
  )
}

# OpenSSL for a TLS 1.2/1.3 client only: key exchange over X25519MLKEM768,
# X25519 and the NIST curves, RSA, RSA-PSS and ECDSA signatures, AES-GCM and
# ChaCha20-Poly1305, SHA-1/SHA-2 (SHA-3/SHAKE for ML-KEM).  Everything else
# that can be switched off is: QUIC and datagram BIOs, the post-quantum
# signature schemes ML-DSA and SLH-DSA (no certificate on the public web
# uses them), the HTTP client of OCSP and CMP, engines, modules, the thread
# pool, integrity-only and legacy ciphers, the curves that RFC 8422
# deprecated.  no-asm on every target: the MIPS assembly miscomputes record
# MACs when linked by Zig's linker, and plain C is the one code that every
# target's tests exercise alike.  no-autoload-config: the library never opens
# openssl.cnf on its own.  no-atexit: nothing to free at exit that the end
# of the process does not free anyway.  (Not no-autoalginit: certificate
# verification looks the signature's digest up by its number in the table
# that it leaves empty, and then refuses every chain as "too weak".)
OPENSSL_OPTIONS=(
  no-asm no-shared no-tests no-apps no-docs no-engine no-dso no-module no-legacy
  no-autoload-config no-atexit no-async no-ui-console no-thread-pool
  no-ssl3 no-tls1 no-tls1_1 no-dtls no-dgram no-quic no-srtp no-nextprotoneg no-psk no-srp
  no-comp no-ct no-ocsp no-http no-cms no-cmp no-ts
  no-aria no-bf no-blake2 no-camellia no-cast no-cmac no-des no-dh no-dsa
  no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 no-rc5
  no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4
  no-ml-dsa no-slh-dsa no-integrity-only-ciphers no-tls-deprecated-ec
  no-whirlpool no-rfc3779 no-multiblock no-ssl-trace no-filenames no-secure-memory
)

# The prefix OpenSSL is configured for.  It is compiled into the library
# (the engines and modules folders that OpenSSL_version reports; neither is
# ever used here), so it is one fixed name; the files are installed into
# PREFIX through DESTDIR.
OPENSSL_CONFIGURED_PREFIX=/usr/local/orvanel-static

build_openssl() {  # <source dir>
  (
    reproducible_env "$1" openssl
    cd "$1"
    # linux-generic32 or linux-generic64: plain C for a 32-bit or 64-bit
    # target; the byte order comes from the compiler.
    # OPENSSL_FUNC: errors record no function name (only a debugging
    # print of the error queue shows it; error strings do not), which
    # keeps some 40 KB of names out.  The quotes reach the compiler through
    # make's shell.
    ./Configure "$TARGET_OPENSSL" "${OPENSSL_OPTIONS[@]}" \
      --prefix="$OPENSSL_CONFIGURED_PREFIX" --libdir=lib --openssldir=/etc/ssl \
      CC=cc AR=ar RANLIB=ranlib \
      CFLAGS="$DEPS_CFLAGS -DOPENSSL_FUNC='\"\"'" LDLIBS="-latomic -pthread"
    make -j"$JOBS" build_libs
    local stage="$PWD/orvanel-stage"
    make install_dev DESTDIR="$stage"
    cp -a "$stage$OPENSSL_CONFIGURED_PREFIX/." "$PREFIX/"
    sed -i "s|^prefix=.*|prefix=$PREFIX|" "$PREFIX"/lib/pkgconfig/*.pc
  )
}

# libcurl for HTTP and HTTPS over OpenSSL with zlib; no other protocol,
# no proxy, no cookie jar, no authentication, no CA file or path of the
# system, no HTTP/2 or HTTP/3.  --enable-unity compiles the library as a few
# large units, which is quicker and changes nothing else.
CURL_OPTIONS=(
  --disable-shared --enable-static --enable-unity --disable-dependency-tracking
  --without-ca-bundle --without-ca-path --without-ca-fallback --without-ca-embed
  --disable-ca-search --disable-openssl-auto-load-config
  --without-brotli --without-zstd --without-libpsl --without-libidn2
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-quiche --without-msh3
  --without-openssl-quic --without-libuv
  --without-libssh2 --without-libssh --without-wolfssh --without-librtmp
  --without-gssapi --without-libgsasl
  --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet
  --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp
  --disable-gopher --disable-mqtt --disable-ftp --disable-file --disable-ipfs
  --disable-proxy --disable-cookies --disable-alt-svc --disable-hsts
  --disable-doh --disable-mime --disable-form-api --disable-netrc --disable-progress-meter
  --disable-http-auth --disable-basic-auth --disable-bearer-auth --disable-digest-auth
  --disable-kerberos-auth --disable-negotiate-auth --disable-aws --disable-ntlm
  --disable-tls-srp --disable-sspi --disable-dateparse --disable-websockets
  --disable-httpsrr --disable-ech --disable-ssls-export --disable-sha512-256
  --disable-dnsshuffle --disable-get-easy-options --disable-headers-api --disable-bindlocal
  --disable-manual --disable-docs --disable-libcurl-option --disable-verbose --disable-unix-sockets
  --enable-threaded-resolver --enable-ipv6
)

# The largest reply head libcurl accepts, in bytes: one header line
# (CURL_MAX_HTTP_HEADER) and all lines of a head together
# (MAX_HTTP_RESP_HEADER_SIZE, settable once curl-response-head-limit.patch
# is applied).  The library's own limits, 100 KiB and 300 KiB, refuse heads
# far below the 10 MiB that common HTTP clients accept; memory grows only
# with the head that actually arrives.  The values go into the prefix as
# curl-limits.cmake, from which the program takes the limits its error texts
# name.
CURL_MAX_HEADER_LINE=$((10 << 20))
CURL_MAX_HEAD=$((10 << 20))
# Applied in this order over Debian's patches; each lies next to this file.
# --disable-verbose leaves out libcurl's informational strings, and with
# curl-strerror-texts.patch only those: its error texts stay, so that a
# failure reads as libcurl names it ("Could not connect to server") and not
# "Error".
CURL_PATCHES=(curl-response-head-limit.patch curl-strerror-texts.patch)

build_curl() {  # <source dir>
  (
    reproducible_env "$1" curl
    cd "$1"
    local p
    for p in "${CURL_PATCHES[@]}"; do patch -p1 --forward <"$HERE/$p"; done
    # Static OpenSSL needs the atomic library and threads even for
    # configure's link tests.
    CC=cc AR=ar RANLIB=ranlib \
      CFLAGS="$DEPS_CFLAGS" LDFLAGS="-L$PREFIX/lib" \
      CPPFLAGS="-I$PREFIX/include -DCURL_MAX_HTTP_HEADER=$CURL_MAX_HEADER_LINE -DMAX_HTTP_RESP_HEADER_SIZE=$CURL_MAX_HEAD" \
      LIBS="-latomic -pthread" PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= \
      ./configure --host="$TARGET_HOST" --build="$(uname -m)-linux-gnu" \
      --prefix="$PREFIX" --with-openssl="$PREFIX" --with-zlib="$PREFIX" \
      "${CURL_OPTIONS[@]}"
    make -j"$JOBS" -C lib libcurl.la
    make -C lib install-libLTLIBRARIES
    make -C include install
    make install-pkgconfigDATA install-binSCRIPTS
    printf 'set(ORVANEL_CURL_MAX_HEADER_LINE %s)\nset(ORVANEL_CURL_MAX_HEAD %s)\n' \
      "$CURL_MAX_HEADER_LINE" "$CURL_MAX_HEAD" >"$PREFIX/curl-limits.cmake"
  )
}
