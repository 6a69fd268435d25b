#!/usr/bin/env bash
# Fetches the C/C++ libraries we link from Debian's source packages and
# cross-compiles them as static x86_64-w64-mingw32 libraries.
#
# Results are cached outside the work tree, one folder per package version,
# so repeated builds and CI runs on the same machine reuse them. Prints the
# merged prefix (include/, lib/) on its last line.
#
# apt is run with a private configuration whose deb-src entries are derived
# from the machine's own apt sources at run time: /etc is never touched.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
cache="${QUAVELLE_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quavelle-deps}"
recipe_rev=3   # bump when a recipe below changes, so cached builds are redone
# One recipe's own revision, when only that one changed: the others keep
# their cached builds.
recipe_rev_of() {
  case "$1" in
    soundtouch) echo 4 ;;
    sonic) echo 5 ;;
    libopenmpt) echo 4 ;;
    # FFmpeg's own, and its configuration: two work trees that configure it
    # differently never share a cached build.
    ffmpeg) echo "4-$(printf '%s\n' "${ffmpeg_options[@]}" | sha256sum | cut -c1-8)" ;;
    *) echo "$recipe_rev" ;;
  esac
}
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
mkdir -p "$cache"

log() { echo "deps: $*" >&2; }

# The cache is shared by every work tree on the machine: one run at a time
# builds or merges (a run that finds everything built holds it for a moment).
exec {cache_lock}>"$cache/.lock"
flock "$cache_lock"

# Scratch space of this run: sources being built and the compiler log.
work="$(mktemp -d "${TMPDIR:-/tmp}/quavelle-deps.XXXXXX")"
trap 'rm -rf "$work"' EXIT

# --- private apt configuration -------------------------------------------
apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
apt_opts=(
  -o Dir::Etc::SourceList=/dev/null
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o Dir::Cache::pkgcache=
  -o Dir::Cache::srcpkgcache=
  -o APT::Sandbox::User=root
)

derive_sources() {
  local out="$apt_dir/sources.list.d/derived.sources"
  : > "$out.tmp"
  if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    # deb822 stanzas of type deb get deb-src as well (binary lists are needed
    # for the one header package we download).
    awk 'BEGIN{RS=""; ORS="\n\n"} /(^|\n)Types:[^\n]*deb/ {
           gsub(/(^|\n)Types:[^\n]*/, "\nTypes: deb deb-src"); sub(/^\n/, ""); print }' \
      /etc/apt/sources.list.d/*.sources >> "$out.tmp"
  fi
  if [ -f /etc/apt/sources.list ]; then
    local one_line="$apt_dir/sources.list.d/derived.list"
    grep -E '^[[:space:]]*deb[[:space:]]' /etc/apt/sources.list | sed -E 'p; s/^[[:space:]]*deb[[:space:]]/deb-src /' > "$one_line" || true
    [ -s "$one_line" ] || rm -f "$one_line"
  fi
  mv "$out.tmp" "$out"
  [ -s "$out" ] || rm -f "$out"
}

apt_ready=0
apt_update() {
  [ "$apt_ready" = 1 ] && return
  derive_sources
  apt-get "${apt_opts[@]}" -qq update >&2
  apt_ready=1
}

# Version of a source package as the private lists know it.
src_version() {
  # awk reads to the end: leaving early would break apt-cache's pipe (ffmpeg's
  # record is long), and with pipefail that fails the whole script.
  apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null | awk '/^Version:/ && v == "" {v = $2} END {print v}'
}

# Downloads and unpacks a source package into $2 (orig tarball, debian
# tarball and the Debian patches that are not build-system changes).
fetch_source() {
  local pkg="$1" dest="$2" dl="$cache/downloads/$1"
  mkdir -p "$dl"
  ( cd "$dl" && apt-get "${apt_opts[@]}" -qq source --download-only "$pkg" >&2 ) || true
  local dsc; dsc="$(ls "$dl"/*.dsc 2>/dev/null | head -n1)"
  [ -n "$dsc" ] || { log "no .dsc for $pkg"; return 1; }
  # Verify what arrived against the .dsc; a missing debian tarball is tolerated.
  ( cd "$dl" && awk '/^Checksums-Sha256:/{f=1;next} /^[^ ]/{f=0} f&&NF==3{print $1"  "$3}' "$dsc" \
      | sha256sum -c --ignore-missing --quiet ) || { log "checksum mismatch for $pkg"; return 1; }
  local orig; orig="$(ls "$dl"/*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n1)"
  [ -n "$orig" ] || { log "no orig tarball for $pkg"; return 1; }
  rm -rf "$dest"; mkdir -p "$dest"
  tar -xf "$orig" -C "$dest" --strip-components=1
  local deb; deb="$(ls "$dl"/*.debian.tar.* 2>/dev/null | head -n1 || true)"
  if [ -n "$deb" ]; then
    tar -xf "$deb" -C "$dest"
    if [ -f "$dest/debian/patches/series" ]; then
      local p
      while read -r p _; do
        case "$p" in ''|'#'*) continue ;; esac
        local f="$dest/debian/patches/$p"
        [ -f "$f" ] || continue
        # Patches to the build system are not needed for a cross build.
        if grep -E '^\+\+\+ ' "$f" | grep -qE '(Makefile\.(am|in)|configure|CMakeLists\.txt|\.m4|lemon\.c)'; then
          continue
        fi
        ( cd "$dest" && patch -p1 -s -N -f < "$f" >/dev/null ) || log "$pkg: patch $p did not apply, skipped"
      done < "$dest/debian/patches/series"
    fi
  fi
}

# The cross compilers, seen through wrappers that log every command line, so
# the flags each library was really compiled with can be checked afterwards
# (build systems add and override optimisation flags of their own).
mkdir -p "$work/bin"
for tool in x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-g++-posix; do
  real="$(command -v "$tool")"
  cat > "$work/bin/$tool" <<WRAPPER
#!/bin/sh
printf '%s %s\n' "\$PWD" "\$*" >> "\${QUAVELLE_CC_LOG:-/dev/null}"
exec "$real" "\$@"
WRAPPER
  chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"

# Fails when a C or C++ source of the package (a file under its source
# folder) was compiled below -O2 (the last -O option counts, none means -O0),
# or when nothing was compiled through the wrappers at all. Each log line is
# the working folder and the command line. Configure and CMake probes are not
# part of the library and are skipped.
check_optimised() { # pkg src log
  [ -s "$3" ] || { log "$1: no compiler command was logged"; return 1; }
  local slow
  slow="$(awk -v src="$2/" '{
      c = 0; o = "0"; file = ""
      for (i = 2; i <= NF; i++) {
        if ($i == "-c") c = 1
        else if ($i ~ /^-O/) o = substr($i, 3)
        else if ($i ~ /\.(c|cc|cpp|cxx)$/) file = $i
      }
      if (file == "") next   # no C source on the line (a link, or input from a pipe)
      if (file !~ /^\//) file = $1 "/" file
      if (c && index(file, src) == 1 && file !~ /(\/conftest[^\/]*|\/CMakeFiles\/.*)$/ && o !~ /^(2|3|fast)$/)
        print "  -O" o " " file
    }' "$3" | sort -u)"
  [ -z "$slow" ] || { log "$1: compiled without optimisation:"; echo "$slow" >&2; return 1; }
}

toolchain="$here/../cmake/mingw-w64.cmake"
cmake_build() { # src prefix extra-args...
  local src="$1" prefix="$2"; shift 2
  cmake -S "$src" -B "$src/_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include -DCMAKE_INSTALL_BINDIR=bin \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POLICY_DEFAULT_CMP0077=NEW "$@" >/dev/null
  cmake --build "$src/_build" -j "$jobs" >/dev/null
  cmake --install "$src/_build" >/dev/null
  if grep -v "^$prefix/" "$src/_build/install_manifest.txt" | grep -q .; then
    log "install outside the prefix: $src"; return 1
  fi
}

CC=x86_64-w64-mingw32-gcc-posix
AR=x86_64-w64-mingw32-ar
HOST=x86_64-w64-mingw32

build_sqlite3() { # src prefix
  ( cd "$1" && ./configure --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null )
  mkdir -p "$2/include" "$2/lib"
  $CC -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 -c "$1/sqlite3.c" -o "$1/sqlite3.o"
  $AR rcs "$2/lib/libsqlite3.a" "$1/sqlite3.o"
  cp "$1/sqlite3.h" "$1/sqlite3ext.h" "$2/include/"
}
build_sonic() {
  # The pitch search (the sums of absolute differences), the channel mix
  # ahead of it, the cross-fade and the float conversions are done with
  # SSE2 by our patch, with the same results: they are most of sonic's
  # time. Its switch sonicUseSse2 lets tests/dependencies compare them with
  # the plain paths.
  patch -s -N -p1 -d "$1" < "$here/patches/sonic-sse2-pitch-search.patch" \
    || { log "sonic: our SSE2 patch did not apply"; return 1; }
  mkdir -p "$2/include" "$2/lib"
  $CC -O2 -c "$1/sonic.c" -o "$1/sonic.o"
  $AR rcs "$2/lib/libsonic.a" "$1/sonic.o"
  cp "$1/sonic.h" "$2/include/"
}
build_kissfft() {
  cmake_build "$1" "$2" -DKISSFFT_STATIC=ON -DKISSFFT_TEST=OFF -DKISSFFT_TOOLS=OFF \
    -DKISSFFT_DATATYPE=float -DKISSFFT_PKGCONFIG=OFF -DKISSFFT_OPENMP=OFF
}
build_soundtouch() {
  # The SSE search for the best overlap recomputes the window's energy at
  # every candidate offset; our patch rolls it along as the plain C++ search
  # does and keeps four sums apart (the same offsets are found, and the
  # search is the most of the tempo stage's time). The file has CRLF line
  # ends; the patch has not.
  local sse="$1/source/SoundTouch/sse_optimized.cpp"
  sed -i 's/\r$//' "$sse"
  patch -s -N -p1 -d "$1" < "$here/patches/soundtouch-sse-rolling-norm.patch" \
    || { log "soundtouch: our SSE patch did not apply"; return 1; }
  cmake_build "$1" "$2" -DSOUNDSTRETCH=OFF -DSOUNDTOUCH_DLL=OFF -DOPENMP=OFF
  # The tempo stage runs the time stretcher alone when only the tempo
  # changes: its class and the two it includes are installed too.
  local h
  for h in TDStretch.h RateTransposer.h AAFilter.h; do
    cp "$1/source/SoundTouch/$h" "$2/include/soundtouch/"
  done
}
build_mpg123() {
  # The CMake port maps strcasecmp/strncasecmp to _stricmp/_strnicmp for every
  # Windows compiler. mingw-w64's <string.h> already has them, as inline
  # wrappers that call _stricmp/_strnicmp; with the macros in force first, the
  # wrappers become _stricmp calling itself, and once inlined every
  # case-insensitive compare (the ID3v2 comment and TXXX frames among them) is
  # an endless loop. MSVC alone needs the mapping.
  local config="$1/ports/cmake/src/config.cmake.h.in"
  grep -qx '#if WANT_WIN32_UNICODE == 1' "$config" || { log "mpg123: strcasecmp mapping not found"; return 1; }
  sed -i 's/^#if WANT_WIN32_UNICODE == 1$/#if WANT_WIN32_UNICODE == 1 \&\& !defined(__MINGW32__)/' "$config"
  # The optimisation mpg123's own configure (and so Debian's build) chooses
  # for gcc; the CMake port knows only CMake's -O3. The x86-64 and AVX
  # decoders with their run-time choice are the port's default on amd64.
  cmake_build "$1/ports/cmake" "$2" -DBUILD_PROGRAMS=OFF -DBUILD_LIBOUT123=OFF -DNETWORK=OFF \
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG -fomit-frame-pointer -funroll-all-loops -finline-functions -ffast-math"
  # The tag parser's compares must reach the C runtime, not a loop.
  x86_64-w64-mingw32-nm -A "$2/lib/libmpg123.a" | grep 'id3\.c\.obj: *U __imp__stricmp$' >/dev/null \
    || { log "mpg123: the ID3 parser does not call _stricmp"; return 1; }
  # The float output the engine asks for runs through the assembly synths.
  local symbols synth
  symbols="$(x86_64-w64-mingw32-nm "$2/lib/libmpg123.a")"
  for synth in INT123_synth_1to1_real_x86_64 INT123_synth_1to1_fltst_avx; do
    grep -q " T $synth\$" <<<"$symbols" || { log "mpg123: the optimised decoder $synth is missing"; return 1; }
  done
}
build_libogg() { cmake_build "$1" "$2" -DINSTALL_DOCS=OFF; }
build_libvorbis() {
  cmake_build "$1" "$2" -DOGG_INCLUDE_DIR="$prefix_libogg/include" -DOGG_LIBRARY="$prefix_libogg/lib/libogg.a"
}
build_flac() {
  cmake_build "$1" "$2" -DBUILD_CXXLIBS=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DWITH_OGG=OFF \
    -DWITH_FORTIFY_SOURCE=OFF -DWITH_STACK_PROTECTOR=OFF
}
build_opus() {
  : > "$1/opus_buildtype.cmake"
  cmake_build "$1" "$2" -DOPUS_STACK_PROTECTOR=OFF -DOPUS_BUILD_PROGRAMS=OFF -DOPUS_BUILD_TESTING=OFF
}
build_opusfile() {
  mkdir -p "$2/include/opus" "$2/lib"
  local inc="-I$1/include -I$prefix_libogg/include -I$prefix_opus/include/opus -I$prefix_opus/include"
  local f
  for f in info internal opusfile stream; do
    $CC -O2 -DOP_HAVE_LRINTF $inc -c "$1/src/$f.c" -o "$1/src/$f.o"
  done
  $AR rcs "$2/lib/libopusfile.a" "$1"/src/{info,internal,opusfile,stream}.o
  cp "$1/include/opusfile.h" "$2/include/opus/"
}
build_libopenmpt() {
  # The library alone: no player, examples or tests, and no outside sample
  # decoders (MP3 and Vorbis samples occur in MO3 and OXM files, which the
  # player does not offer). C++17, linked statically by the program.
  ( cd "$1" && ./configure --host=$HOST CC=$CC CXX=x86_64-w64-mingw32-g++-posix CFLAGS="-O2" CXXFLAGS="-O2" \
      --prefix="$2" --disable-shared --enable-static --disable-openmpt123 --disable-examples --disable-tests \
      --disable-doxygen-doc --without-zlib --without-mpg123 --without-ogg --without-vorbis --without-vorbisfile \
      --without-portaudio --without-portaudiocpp --without-pulseaudio --without-sndfile --without-flac >/dev/null )
  # Nearly every source includes common/stdafx.h first (OpenMPT's own
  # precompiled header for MSVC): parsing it was about 4 of a unit's 5 to
  # 13 CPU seconds. Compiled once with the library's own flags, gcc takes
  # stdafx.h.gch beside it instead; the objects are the same.
  cat > "$1/stdafx-pch.mk" <<'MAKE'
include Makefile
common/stdafx.h.gch: common/stdafx.h
	$(CXX) $(DEFS) $(DEFAULT_INCLUDES) $(INCLUDES) $(libopenmpt_la_CPPFLAGS) $(CPPFLAGS) $(libopenmpt_la_CXXFLAGS) $(CXXFLAGS) -x c++-header -c $< -o $@
MAKE
  ( cd "$1" && make -s -f stdafx-pch.mk common/stdafx.h.gch >/dev/null \
      && make -s -j "$jobs" >/dev/null 2>&1 && make -s install >/dev/null )
}
build_lame() {
  # configure does not know this compiler's version and falls back to no
  # optimisation at all; Debian's own flags (-O2) are given instead.
  ( cd "$1" && ./configure --host=$HOST CC=$CC CFLAGS="-O2" --prefix="$2" --disable-shared --enable-static \
      --disable-frontend --disable-decoder --disable-gtktest >/dev/null && make -s -j "$jobs" >/dev/null 2>&1 \
      && make -s install >/dev/null )
}

# FFmpeg's demuxers and decoders for the formats our own decoders leave out
# (the engine names each demuxer it opens: platform/bass/ffmpeg): AAC (MP4,
# ADTS), ALAC, WMA in ASF, Monkey's Audio, WavPack, AIFF, the WAV codecs that
# are not PCM, DSF and DSDIFF, TTA, Ogg FLAC, Vorbis (the engine reads its Ogg
# pages itself and hands the packets to the decoder: it costs about half of
# libvorbis's CPU); MPEG-TS for HLS segments (their
# AAC or MPEG audio: mp3float with its parser). Static and LGPL (no
# --enable-gpl), nothing else: no programs, no protocols (the engine hands it
# bytes through its own read callbacks), no devices, filters, hardware,
# external libraries or threads. Its x86 assembly is built with nasm: the
# transforms and vector loops of the lossy decoders cost several times more
# as plain C.
ffmpeg_demuxers=mov,aac,asf,ape,wv,aiff,wav,dsf,iff,tta,ogg,mpegts
ffmpeg_parsers=aac,flac,mpegaudio
ffmpeg_decoders=aac,mp3float,alac,wmav1,wmav2,wmapro,wmalossless,ape,wavpack,tta,flac,vorbis
ffmpeg_decoders+=,adpcm_ms,adpcm_ima_wav,adpcm_ima_qt,pcm_mulaw,pcm_alaw
ffmpeg_decoders+=,pcm_s8,pcm_u8,pcm_s16be,pcm_s16le,pcm_s24be,pcm_s24le,pcm_s32be,pcm_s32le
ffmpeg_decoders+=,pcm_f32be,pcm_f32le,pcm_f64be,pcm_f64le
ffmpeg_decoders+=,dsd_lsbf,dsd_lsbf_planar,dsd_msbf,dsd_msbf_planar
ffmpeg_options=(
  --enable-cross-compile --target-os=mingw32 --arch=x86_64 --cross-prefix=x86_64-w64-mingw32-
  --cc=$CC --cxx=x86_64-w64-mingw32-g++-posix --x86asmexe=nasm
  --enable-static --disable-shared --disable-programs --disable-doc --disable-network
  --disable-autodetect --disable-everything --disable-avdevice --disable-avfilter
  --disable-swscale --disable-postproc --disable-swresample --disable-debug
  --disable-pthreads --disable-w32threads
  # libavformat's sources all see <windows.h> (os_support.h): whole, it was
  # most of their compile time. Nothing of what the lean one leaves out is
  # used; config.h and the objects stay the same.
  --extra-cflags=-DWIN32_LEAN_AND_MEAN=
  --enable-demuxer="$ffmpeg_demuxers" --enable-parser="$ffmpeg_parsers" --enable-decoder="$ffmpeg_decoders"
)
build_ffmpeg() {
  ( cd "$1" && ./configure --prefix="$2" "${ffmpeg_options[@]}" >/dev/null \
    && grep -q '^#define CONFIG_GPL 0' config.h && grep -q '^#define HAVE_X86ASM 1' config.h ) \
    || { log "ffmpeg: configure failed, or the build is not LGPL or has no assembly"; return 1; }
  ( cd "$1" && make -s -j "$jobs" >/dev/null && make -s install >/dev/null )
  # The SIMD transforms and vector loops the decoders choose at run time.
  local symbols fn
  symbols="$(x86_64-w64-mingw32-nm "$2/lib/libavcodec.a" "$2/lib/libavutil.a" 2>/dev/null)"
  for fn in ff_imdct_half_sse ff_fft_calc_avx ff_vector_fmul_window_sse ff_tta_filter_process_ssse3 \
      ff_alac_decorrelate_stereo_sse4 ff_imdct36_float_sse2; do
    grep -q " T $fn\$" <<<"$symbols" || { log "ffmpeg: the optimised function $fn is missing"; return 1; }
  done
}

packages=(sqlite3 sonic kissfft soundtouch mpg123 libogg libvorbis flac opus opusfile lame ffmpeg)

# Tracker modules.
packages+=(libopenmpt)

# The packages whose prefixes a recipe uses.
needs_of() {
  case "$1" in
    libvorbis) echo libogg ;;
    opusfile) echo libogg opus ;;
  esac
}

apt_update_needed=0
for pkg in "${packages[@]}"; do
  [ -n "$(ls -d "$cache/pkg/$pkg-"*"-r$(recipe_rev_of "$pkg")" 2>/dev/null | head -n1)" ] || apt_update_needed=1
done
[ "$apt_update_needed" = 1 ] && apt_update

prefixes=()
to_build=()
for pkg in "${packages[@]}"; do
  if [ "$apt_ready" = 1 ]; then
    ver="$(src_version "$pkg")"
    [ -n "$ver" ] || { log "source package $pkg not found"; exit 1; }
    prefix="$cache/pkg/$pkg-${ver//[:~]/_}-r$(recipe_rev_of "$pkg")"
  else
    prefix="$(ls -d "$cache/pkg/$pkg-"*"-r$(recipe_rev_of "$pkg")" | sort | tail -n1)"
  fi
  var="prefix_${pkg//[^a-zA-Z0-9]/_}"; printf -v "$var" '%s' "$prefix"
  [ -f "$prefix/.done" ] || to_build+=("$pkg")
  prefixes+=("$prefix")
done

# One package from its source into its prefix. Runs in a job of its own,
# with its output in its own log; the source downloads take turns.
build_package() { # pkg prefix
  local pkg="$1" prefix="$2" src="$work/src/$1"
  ( flock 9; fetch_source "$pkg" "$src" ) 9>"$work/fetch.lock"
  rm -rf "$prefix"; mkdir -p "$prefix"
  export QUAVELLE_CC_LOG="$work/cc-$pkg.log"
  "build_${pkg//[^a-zA-Z0-9]/_}" "$src" "$prefix"
  check_optimised "$pkg" "$src" "$QUAVELLE_CC_LOG"
  cp "$QUAVELLE_CC_LOG" "$prefix/compile-commands.log"
  touch "$prefix/.done"
  rm -rf "$src"
}

# Waits until a package this run builds has ended; fails when it failed.
wait_for_package() { # pkg
  local var="prefix_${1//[^a-zA-Z0-9]/_}"
  until [ -f "${!var}/.done" ] || [ -f "$work/failed/$1" ]; do sleep 1; done
  [ -f "${!var}/.done" ]
}

# Every package builds at once, each with make -j $jobs, as soon as the
# packages it needs are built (they hold the machine's cores between them:
# the configure scripts and sqlite's single large file run on one core each).
# A failed package fails the run once all have ended, and its log is shown.
if [ ${#to_build[@]} -gt 0 ]; then
  mkdir -p "$work/log" "$work/failed"
  declare -A job_of=()
  # Each package builds in a process group of its own, so a stopped run
  # stops every compiler it started: they would go on holding the cache
  # lock and building in the scratch space the exit removes.
  set -m
  trap 'trap - INT TERM; for j in "${job_of[@]}"; do kill -- "-$j" 2>/dev/null; done; exit 130' INT TERM
  for pkg in "${to_build[@]}"; do
    var="prefix_${pkg//[^a-zA-Z0-9]/_}"
    (
      trap '[ -f "${!var}/.done" ] || touch "$work/failed/$pkg"' EXIT
      for need in $(needs_of "$pkg"); do
        wait_for_package "$need" || { echo "not built: $need failed" > "$work/log/$pkg.log"; exit 1; }
      done
      log "building $pkg"
      SECONDS=0
      build_package "$pkg" "${!var}" > "$work/log/$pkg.log" 2>&1
      log "built $pkg in ${SECONDS} s"
    ) &
    job_of[$pkg]=$!
  done
  failed=()
  for pkg in "${to_build[@]}"; do
    wait "${job_of[$pkg]}" || failed+=("$pkg")
  done
  for pkg in "${failed[@]}"; do
    log "$pkg failed; the end of its log:"
    tail -n 40 "$work/log/$pkg.log" | sed "s/^/  $pkg: /" >&2
  done
  trap - INT TERM
  set +m
  [ ${#failed[@]} -eq 0 ] || exit 1
fi

# The libmpv client header is platform-independent; the library itself is
# loaded by the player at run time, so only the header is taken.
mpv_dir="$cache/mpv-header"
if [ ! -f "$mpv_dir/.done" ]; then
  rm -rf "$mpv_dir"; mkdir -p "$mpv_dir/dl"
  apt_update
  ( cd "$mpv_dir/dl" && apt-get "${apt_opts[@]}" -qq download libmpv-dev >&2 )
  dpkg-deb -x "$mpv_dir"/dl/*.deb "$mpv_dir/x"
  mkdir -p "$mpv_dir/include/mpv"
  cp "$mpv_dir/x/usr/include/mpv/client.h" "$mpv_dir/include/mpv/"
  rm -rf "$mpv_dir/dl" "$mpv_dir/x"
  touch "$mpv_dir/.done"
fi
prefixes+=("$mpv_dir")

# One merged prefix (hard links) keyed by the set of package builds.
key="$(printf '%s\n' "${prefixes[@]}" | sha256sum | cut -c1-16)"
merged="$cache/merged-$key"
if [ ! -f "$merged/.done" ]; then
  rm -rf "$merged"; mkdir -p "$merged"
  for p in "${prefixes[@]}"; do
    for d in include lib; do
      [ -d "$p/$d" ] && cp -al "$p/$d" "$merged/" 2>/dev/null || { [ -d "$p/$d" ] && cp -a "$p/$d/." "$merged/$d/"; }
    done
  done
  touch "$merged/.done"
fi
echo "$merged"
