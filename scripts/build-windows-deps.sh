#!/usr/bin/env bash
# The libraries the Windows program links, cross-built for 64-bit Windows
# with MinGW-w64 (posix threads) from Debian's own source packages, at the
# versions of the host's development packages: zlib and libpng (for OpenCV's
# PNG codec, as Debian's OpenCV sources carry no 3rdparty/), fmt,
# nlohmann-json, libcurl, OpenCV 4 (core, imgproc, imgcodecs) and Qt 6 base
# (Core, Gui, Widgets and the Windows platform plugin). Nothing but Debian's
# source packages is fetched.
#
#   scripts/build-windows-deps.sh            the prefix, built when missing
#   scripts/build-windows-deps.sh --cached   the prefix from the cache only:
#                                            exits 3 when it would have to be built
#   scripts/build-windows-deps.sh --key      the cache key alone
#
# The last line on standard output is the installed prefix (for
# CMAKE_PREFIX_PATH); everything else goes to standard error.
#
# The cache. The prefix is <cache>/<key>, where <cache> is
# $KELVARO_WINDOWS_DEPS_CACHE, else /var/cache/kelvaro/windows-deps when it
# can be written, else ${XDG_CACHE_HOME:-~/.cache}/kelvaro/windows-deps. The
# key names the Qt, OpenCV and curl versions and ends in a hash of every
# input: each library's Debian version, its build flags, the cross compiler's
# and MinGW-w64's versions and the toolchain file below. It is worked out
# from the installed host packages alone, so finding a built key needs no
# network. In order:
#   1. <cache>/<key> is complete: nothing to do;
#   2. <cache>/<key>.tar.xz or ../shared/windows-deps/<key>.tar.xz (beside
#      the checkout) is there: it is unpacked;
#   3. else (not with --cached) everything is built, then packed into
#      <cache>/<key>.tar.xz so that it can be laid under ../shared/windows-deps/.
# The prefix is relocatable (the CMake files of every library find their
# folder relative to themselves), so an archive unpacks into any cache folder.
#
# DLLs, not static libraries, for OpenCV, libcurl and Qt, with MinGW's shared
# C++ runtime: the program and the DLLs share one libstdc++ (std::string and
# exceptions cross between them). The runtime's DLLs are copied into bin/ so
# that the prefix's bin/ holds every DLL the program loads. zlib and libpng
# are static, inside OpenCV's imgcodecs DLL; fmt is static.
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$(pwd)

exec 3>&1 1>&2  # standard output carries the prefix alone
log() { printf 'windows-deps: %s\n' "$*"; }
die() { printf 'windows-deps: error: %s\n' "$*"; exit 1; }

mode=build
case "${1:-}" in
  "") ;;
  --cached) mode=cached ;;
  --key) mode=key ;;
  *) die "unknown option $1 (--cached, --key)" ;;
esac

triple=x86_64-w64-mingw32
jobs=${KELVARO_JOBS:-2}

# ---- What is built ---------------------------------------------------------
# name | Debian source package | host package whose version is built
libraries=(
  "zlib|zlib|zlib1g-dev"
  "libpng|libpng1.6|libpng-dev"
  "fmt|fmtlib|libfmt-dev"
  "nlohmann-json|nlohmann-json3|nlohmann-json3-dev"
  "curl|curl|libcurl4-openssl-dev"
  "opencv|opencv|libopencv-dev"
  "qtbase|qt6-base|qt6-base-dev"
)

# Each library's CMake flags (beside the toolchain, Release and the prefix).
# The prefix's own zlib and libpng are named by path below, so that no other
# build of them for MinGW (Debian's libz-mingw-w64) is picked up.
flags_zlib=()  # only the static library's target is built: win32/ is stripped from Debian's sources
flags_libpng=(-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  -DPNG_HARDWARE_OPTIMIZATIONS=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON)
flags_fmt=(-DFMT_DOC=OFF -DFMT_TEST=OFF -DFMT_INSTALL=ON -DBUILD_SHARED_LIBS=OFF)
flags_nlohmann_json=(-DJSON_BuildTests=OFF -DJSON_Install=ON)
# The update check's HTTP client. Schannel is Windows' own TLS: certificates
# are checked against the Windows certificate store, the one the player's
# system keeps up to date, so no CA bundle ships and no OpenSSL is built.
# HTTP(S) only, no compression (the answers are a few bytes of JSON).
flags_curl=(-DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_LIBIDN2=OFF
  -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DHTTP_ONLY=ON
  -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none)
# OpenCV's 3rdparty/ is stripped from Debian's sources: PNG and zlib come from
# the prefix, and everything that would build or download a bundled library
# is off (IPP, ITT, OpenCL headers, protobuf...). OpenCV's own parallel
# framework stays none: the program shares its matching between two threads
# itself (core/parallel), and OpenCV's threads would only compete with them.
flags_opencv=(-DBUILD_SHARED_LIBS=ON -DBUILD_LIST=core,imgproc,imgcodecs
  -DBUILD_ZLIB=OFF -DBUILD_PNG=OFF -DWITH_PNG=ON -DWITH_JPEG=OFF -DWITH_TIFF=OFF -DWITH_WEBP=OFF
  -DWITH_OPENJPEG=OFF -DWITH_JASPER=OFF -DWITH_OPENEXR=OFF -DWITH_IMGCODEC_HDR=OFF
  -DWITH_IMGCODEC_SUNRASTER=OFF -DWITH_IMGCODEC_PXM=OFF -DWITH_IMGCODEC_PFM=OFF
  -DWITH_IPP=OFF -DWITH_ITT=OFF -DWITH_OPENCL=OFF -DWITH_EIGEN=OFF -DWITH_LAPACK=OFF
  -DWITH_PROTOBUF=OFF -DWITH_ADE=OFF -DWITH_FFMPEG=OFF -DWITH_MSMF=OFF -DWITH_DSHOW=OFF
  -DWITH_QUIRC=OFF -DWITH_VTK=OFF -DWITH_GTK=OFF -DWITH_QT=OFF -DWITH_WIN32UI=OFF
  -DWITH_OBSENSOR=OFF -DWITH_1394=OFF -DWITH_GSTREAMER=OFF
  -DBUILD_TESTS=OFF -DBUILD_PERF_TESTS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_opencv_apps=OFF
  -DBUILD_JAVA=OFF -DBUILD_opencv_python2=OFF -DBUILD_opencv_python3=OFF -DBUILD_DOCS=OFF
  -DOPENCV_GENERATE_PKGCONFIG=OFF -DINSTALL_CREATE_DISTRIB=OFF -DOPENCV_ENABLE_NONFREE=OFF)
# Qt's host tools (moc, rcc, uic, tracegen) are Debian's, of the same
# version. Debian's qtbase sources lack 3rdparty/wintab and iaccessible2:
# tablet events and Direct2D go, and with Direct2D DirectWrite 3 (its font
# database does not link without it). Without OpenGL, dynamic GL goes too, or
# the Windows plugin does not compile. Qt's own bundled zlib, libpng, PCRE2,
# HarfBuzz, FreeType and double-conversion serve, never a system one. Only the
# modules the dashboard uses are built.
flags_qtbase=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite3=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_testlib=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_zstd=OFF
  -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=ON -DFEATURE_png=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_pcre2=OFF
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_qmake=OFF -DFEATURE_windeployqt=OFF -DFEATURE_androiddeployqt=OFF)

# The toolchain every library is built with; the prefix is searched first.
toolchain_text() {
  cat <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_FIND_ROOT_PATH "\${KELVARO_DEPS_PREFIX}" /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
}
# Changed whenever the steps below change in a way the flags do not show.
recipe_revision=1

# ---- The key ----------------------------------------------------------------
host_version() {  # the source version of an installed host package
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || die "host package $1 is not installed (scripts/install-deps.sh)"
}
upstream_of() { local v=${1#*:}; echo "${v%-*}"; }  # 1:1.2.13.dfsg-1 -> 1.2.13.dfsg
flags_of() { local var="flags_${1//-/_}[@]"; printf '%s\n' "${!var}"; }

recipe() {
  local entry name source host
  echo "revision $recipe_revision"
  echo "compiler $(${triple}-g++-posix -dumpfullversion) $(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"
  toolchain_text
  for entry in "${libraries[@]}"; do
    IFS='|' read -r name source host <<<"$entry"
    echo "$name $source $(host_version "$host")"
    flags_of "$name"
  done
}
short_version() { upstream_of "$(host_version "$1")" | sed -E 's/[+~].*//; s/\.dfsg$//'; }
key="mingw64-qt$(short_version qt6-base-dev)-opencv$(short_version libopencv-dev)-curl$(short_version libcurl4-openssl-dev)-$(recipe | sha256sum | cut -c1-12)"
if [ "$mode" = key ]; then echo "$key" >&3; exit 0; fi

# ---- The cache --------------------------------------------------------------
if [ -n "${KELVARO_WINDOWS_DEPS_CACHE:-}" ]; then
  cache=$KELVARO_WINDOWS_DEPS_CACHE
elif mkdir -p /var/cache/kelvaro/windows-deps 2>/dev/null && [ -w /var/cache/kelvaro/windows-deps ]; then
  cache=/var/cache/kelvaro/windows-deps
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/kelvaro/windows-deps
fi
mkdir -p "$cache"
prefix=$cache/$key
marker=$prefix/BUILD-INFO.txt
shared_archive=$(realpath -m "$checkout/../shared/windows-deps")/$key.tar.xz
log "key $key"

done_with() { log "prefix $prefix"; echo "$prefix" >&3; exit 0; }
[ -f "$marker" ] && done_with

for archive in "$cache/$key.tar.xz" "$shared_archive"; do
  if [ -f "$archive" ]; then
    log "unpacking $archive"
    rm -rf "$prefix"
    tar -C "$cache" -xJf "$archive"
    [ -f "$marker" ] || die "$archive does not hold $key/BUILD-INFO.txt"
    done_with
  fi
done

if [ "$mode" = cached ]; then
  log "not built: neither $prefix nor $key.tar.xz in $cache or $(dirname "$shared_archive") (building takes about an hour: scripts/build-windows-deps.sh)"
  exit 3
fi

# ---- Building ---------------------------------------------------------------
bash scripts/install-deps.sh --windows-deps-build

work=$cache/$key.work   # sources and build trees; kept after a failure, removed after success
rm -rf "$prefix"
mkdir -p "$prefix" "$work/src" "$work/build"
toolchain_text >"$work/toolchain.cmake"

# Debian's source lines for the archive this machine already uses: the
# machine's own deb stanzas of this release, as deb-src, in an apt
# configuration of this build's own (the machine's apt setup is not touched).
apt_dir=$work/apt
mkdir -p "$apt_dir/sources" "$apt_dir/lists/partial" "$apt_dir/cache"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v code="$codename" 'BEGIN { RS = ""; FS = "\n" }
      { keep = 0; suites = 0; out = ""
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^#/) continue
          if (line ~ /^Types:/) { if (line ~ /[ \t]deb([ \t]|$)/) keep = 1; line = "Types: deb-src" }
          if (line ~ /^Suites:/) suites = (line ~ ("[ \t]" code "([ \t]|-|$)"))
          if (line ~ /^Enabled:[ \t]*no/) keep = 0
          out = out line "\n" }
        if (keep && suites) printf "%s\n", out }' "$f"
  done
} >"$apt_dir/sources/debian-src.sources"
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    awk -v code="$codename" '$1 == "deb" && $0 ~ ("[ \t]" code "([ \t]|-|/)") { $1 = "deb-src"; print }' "$f"
  done
} >"$apt_dir/sources/debian-src.list"
grep -q . "$apt_dir/sources/debian-src.sources" "$apt_dir/sources/debian-src.list" ||
  die "no Debian source lines of release $codename found in this machine's apt sources"
apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources/debian-src.list" -o "Dir::Etc::SourceParts=$apt_dir/sources"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o Debug::NoLocking=1
          -o APT::Sandbox::User=root -qq)
log "Debian source lists"
apt-get "${apt_opts[@]}" update

# The host's version when the archive still has its source; else (the
# source of a security update that the archive lists but no longer serves)
# the newest source of the same upstream version that downloads.
candidate_versions() {  # source-package host-version: the versions to try, in order
  echo "$2"
  apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/ { print $2 }' | sort -u |
    while read -r v; do [ "$v" != "$2" ] && [ "$(upstream_of "$v")" = "$(upstream_of "$2")" ] && echo "$v"; done |
    sort -r -V
}
fetch() {  # name source-package host-version: downloads and unpacks; sets version
  local dl=$work/src/dl-$1 v
  for v in $(candidate_versions "$2" "$3"); do
    rm -rf "$dl"; mkdir -p "$dl"
    if (cd "$dl" && apt-get "${apt_opts[@]}" source --download-only "$2=$v" >/dev/null 2>&1); then
      [ "$v" = "$3" ] || log "$1: the host's $3 is not in the archive; building $v"
      rm -rf "$work/src/$1"
      dpkg-source --no-check -x "$(ls "$dl"/*.dsc)" "$work/src/$1" >/dev/null
      rm -f "$work/src/"*.orig*.tar.*  # the copies dpkg-source leaves beside what it unpacked
      echo "$v" >"$work/src/$1/.debian-version"
      rm -rf "$dl"
      return
    fi
    log "$1: source $2 $v does not download"
  done
  die "$1: no source of $2 $(upstream_of "$3") downloads"
}

declare -A srcdir built_version
for entry in "${libraries[@]}"; do
  IFS='|' read -r name source host <<<"$entry"
  srcdir[$name]=$work/src/$name
  if [ ! -f "${srcdir[$name]}/.debian-version" ]; then
    log "$name: fetching $source"
    fetch "$name" "$source" "$(host_version "$host")"
  fi
  built_version[$name]=$(cat "${srcdir[$name]}/.debian-version")
done

# Build time (wall clock and CPU of every process) and installed size, each library.
declare -A wall cpu size
# CPU seconds of this shell's finished children. `times` runs in this shell
# itself (in a command substitution it would report the subshell's children).
children_cpu() {  # variable: set to the figure
  times >"$work/times"
  printf -v "$1" '%s' "$(tail -n 1 "$work/times" |
    awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] } printf "%.0f", s }')"
}
installed_bytes() { du -sb "$prefix" | cut -f1; }
step_start() { t0=$(date +%s); children_cpu c0; b0=$(installed_bytes); }
step_end() {   # name: adds this step's time and installed bytes to the library's
  local c1
  children_cpu c1
  wall[$1]=$(( ${wall[$1]:-0} + $(date +%s) - t0 ))
  cpu[$1]=$(( ${cpu[$1]:-0} + c1 - c0 ))
  size[$1]=$(( ${size[$1]:-0} + $(installed_bytes) - b0 ))
}
report() {
  printf '%s %s: built in %d s (%d CPU-s), installed %s MB\n' "$1" "${built_version[$1]}" \
    "${wall[$1]}" "${cpu[$1]}" "$(awk -v b="${size[$1]}" 'BEGIN { printf "%.1f", b / 1048576 }')"
}

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure() {  # name extra-flags...
  local name=$1; shift
  log "$name: configuring"
  cmake -S "${srcdir[$name]}" -B "$work/build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" -DKELVARO_DEPS_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "${launcher[@]}" \
    $(flags_of "$name") "$@" >"$work/build/$name.configure.log" ||
    { tail -n 40 "$work/build/$name.configure.log"; die "$name: configure failed (log: $work/build/$name.configure.log)"; }
}
build_install() {  # name [target]
  log "$1: building"
  cmake --build "$work/build/$1" -j "$jobs" ${2:+--target "$2"}
  [ -n "${2:-}" ] || cmake --install "$work/build/$1" >/dev/null
}

# zlib: the static library and its two headers, by hand (its install rule
# wants the shared library too).
name=zlib; step_start
configure zlib
build_install zlib zlibstatic
install -D -m 644 "$work/build/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
install -D -m 644 "${srcdir[zlib]}/zlib.h" "$work/build/zlib/zconf.h" -t "$prefix/include"
step_end zlib
zlib_flags=(-DZLIB_LIBRARY="$prefix/lib/libz.a" -DZLIB_INCLUDE_DIR="$prefix/include")

name=libpng; step_start; configure libpng "${zlib_flags[@]}"; build_install libpng; step_end libpng
png_flags=(-DPNG_LIBRARY="$prefix/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$prefix/include")

name=fmt; step_start; configure fmt; build_install fmt; step_end fmt
name=nlohmann-json; step_start; configure nlohmann-json; build_install nlohmann-json; step_end nlohmann-json
name=curl; step_start; configure curl; build_install curl; step_end curl

# The two long ones are both configured before either is built, so that a
# configure fault shows in minutes, not after OpenCV's build.
name=opencv; step_start; configure opencv "${zlib_flags[@]}" "${png_flags[@]}"; step_end opencv
name=qtbase; step_start; configure qtbase; step_end qtbase
name=opencv; step_start; build_install opencv; step_end opencv
name=qtbase; step_start; build_install qtbase; step_end qtbase

# MinGW's C++, GCC and thread runtimes, which every DLL above and the program load.
name=runtime; step_start
gcc_dir=$(dirname "$(${triple}-g++-posix -print-libgcc-file-name)")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do install -m 755 "$gcc_dir/$dll" "$prefix/bin/"; done
install -m 755 "/usr/$triple/lib/libwinpthread-1.dll" "$prefix/bin/"
step_end runtime
built_version[runtime]="gcc $(${triple}-g++-posix -dumpfullversion)"

{
  echo "KELVARO's Windows libraries, key $key, built $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  for entry in "${libraries[@]}"; do report "${entry%%|*}"; done
  report runtime
  echo "recipe:"
  recipe | sed 's/^/  /'
} >"$work/BUILD-INFO.txt"
sed -n '1,9p' "$work/BUILD-INFO.txt" | while read -r line; do log "$line"; done
log "installed: $(du -sh "$prefix" | cut -f1)"

mv "$work/BUILD-INFO.txt" "$marker"
log "packing $cache/$key.tar.xz"
t0=$(date +%s)
XZ_OPT="-6 -T$jobs" tar -C "$cache" -cJf "$cache/$key.tar.xz.part" "$key"
mv "$cache/$key.tar.xz.part" "$cache/$key.tar.xz"
log "archive $cache/$key.tar.xz: $(du -h "$cache/$key.tar.xz" | cut -f1), packed in $(( $(date +%s) - t0 )) s"
rm -rf "$work"
done_with
