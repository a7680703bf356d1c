# Recipes for the static MIPS builds of zlib, OpenSSL and libcurl.
#
# Sourced by scripts/build-mips.sh, which sets:
#   TOOLS   folder with the cross wrappers cc, c++, ar, ranlib
#   PREFIX  install prefix of the dependency builds
#   JOBS    parallel make jobs
#   HERE    this folder (tools/mips)
# Each recipe runs inside the unpacked source tree it is given.  The digest
# of this file is part of the dependency cache key: any change here rebuilds.

# Link-time optimisation across OpenSSL, libcurl and the program takes about
# a tenth off the executable; the archives hold LLVM bitcode.
DEPS_CFLAGS="-Os -flto -ffunction-sections -fdata-sections"

# libatomic.a holding only the __atomic_is_lock_free stand-in, so that
# "-latomic" resolves for every link against static OpenSSL.  Machine code,
# not bitcode: the calls to it appear only when the linker generates code.
build_atomic_shim() {
  mkdir -p "$PREFIX/lib"
  "$TOOLS/cc" -Os -c "$HERE/atomic_is_lock_free.c" -o "$PREFIX/lib/atomic_is_lock_free.o"
  rm -f "$PREFIX/lib/libatomic.a"
  "$TOOLS/ar" rcs "$PREFIX/lib/libatomic.a" "$PREFIX/lib/atomic_is_lock_free.o"
  rm -f "$PREFIX/lib/atomic_is_lock_free.o"
}

build_zlib() {  # <source dir>
  (
    cd "$1"
    CC="$TOOLS/cc" AR="$TOOLS/ar" RANLIB="$TOOLS/ranlib" CFLAGS="$DEPS_CFLAGS" \
      ./configure --static --prefix="$PREFIX"
    make -j"$JOBS" libz.a
    make install-libs install-headers 2>/dev/null || make install
  )
}

# OpenSSL for a TLS 1.2/1.3 client only: ECDHE over X25519 and the NIST
# curves, RSA, RSA-PSS and ECDSA signatures, AES-GCM and ChaCha20-Poly1305,
# SHA-1/SHA-2.  Everything else that can be switched off is.  no-asm: the
# MIPS assembly miscomputes record MACs when linked by Zig's linker.
# no-autoload-config: the library never opens openssl.cnf on its own.
OPENSSL_OPTIONS=(
  no-asm no-shared no-tests no-engine no-dso no-module no-legacy
  no-autoload-config no-async no-ui-console
  no-ssl3 no-tls1 no-tls1_1 no-dtls no-srtp no-nextprotoneg no-psk no-srp
  no-comp no-ct no-ocsp no-cms no-cmp no-ts
  no-aria no-bf no-blake2 no-camellia no-cast no-cmac no-des no-dh no-dsa
  no-ec2m no-gost no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 no-rc5
  no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4
  no-whirlpool no-rfc3779 no-multiblock no-ssl-trace no-filenames no-secure-memory
)

build_openssl() {  # <source dir>
  (
    cd "$1"
    # linux-generic32: plain C for a 32-bit target; the byte order comes
    # from the compiler.
    ./Configure linux-generic32 "${OPENSSL_OPTIONS[@]}" \
      --prefix="$PREFIX" --libdir=lib --openssldir=/etc/ssl \
      CC="$TOOLS/cc" AR="$TOOLS/ar" RANLIB="$TOOLS/ranlib" \
      CFLAGS="$DEPS_CFLAGS" LDFLAGS="-L$PREFIX/lib" LDLIBS="-latomic -pthread"
    make -j"$JOBS" build_libs
    make install_dev
  )
}

# libcurl for HTTP and HTTPS over OpenSSL with zlib; no other protocol,
# no proxy, no cookie jar, no authentication, no CA file or path of the
# system, no HTTP/2.
CURL_OPTIONS=(
  --disable-shared --enable-static
  --without-ca-bundle --without-ca-path --without-ca-fallback
  --disable-openssl-auto-load-config
  --without-brotli --without-zstd --without-libpsl --without-libidn2
  --without-nghttp2 --without-nghttp3 --without-ngtcp2 --without-quiche
  --without-libssh2 --without-libssh --without-wolfssh --without-librtmp
  --without-gssapi --without-hyper --without-libgsasl
  --disable-ldap --disable-ldaps --disable-rtsp --disable-dict --disable-telnet
  --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp
  --disable-gopher --disable-mqtt --disable-ftp --disable-file
  --disable-proxy --disable-cookies --disable-alt-svc --disable-hsts
  --disable-doh --disable-mime --disable-netrc --disable-progress-meter
  --disable-http-auth --disable-crypto-auth --disable-ntlm --disable-ntlm-wb
  --disable-tls-srp --disable-sspi --disable-dateparse --disable-websockets
  --disable-dnsshuffle --disable-get-easy-options --disable-headers-api
  --disable-manual --disable-libcurl-option --disable-verbose --disable-unix-sockets
  --enable-threaded-resolver --enable-ipv6
)

build_curl() {  # <source dir>
  (
    cd "$1"
    # Static OpenSSL on mips32 needs the atomic library and threads even for
    # configure's link tests.
    CC="$TOOLS/cc" AR="$TOOLS/ar" RANLIB="$TOOLS/ranlib" \
      CFLAGS="$DEPS_CFLAGS" CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib" \
      LIBS="-latomic -pthread" PKG_CONFIG_LIBDIR="$PREFIX/lib/pkgconfig" PKG_CONFIG_PATH= \
      ./configure --host=mips-linux-musl --build="$(uname -m)-linux-gnu" \
      --prefix="$PREFIX" --with-openssl="$PREFIX" --with-zlib="$PREFIX" \
      "${CURL_OPTIONS[@]}"
    make -j"$JOBS" -C lib libcurl.la
    make -C lib install-libLTLIBRARIES
    make -C include install
    make install-pkgconfigDATA install-binSCRIPTS
  )
}
