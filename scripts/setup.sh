#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Tarmo needs.
# Idempotent: packages already present are not touched, and apt-get runs only when
# something is missing.
set -euo pipefail

PACKAGES=(
    # toolchain and build; ccache serves compiles that are already in its cache
    g++ cmake ninja-build pkg-config python3 clang ccache
    # tests and benchmarks; libFuzzer and the sanitizer runtimes of the installed clang
    googletest libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-dev
    # the benchmarks' instruction counts where the processor's counter cannot be read
    valgrind
    # benchmark baselines only (never linked into the runtime): an allocator, a 2-D library,
    # an XML parser
    libmimalloc-dev libcairo2-dev libexpat1-dev
    # runtime dependencies
    zlib1g-dev libjpeg62-turbo-dev libpng-dev libmad0-dev libpcre3-dev libspeex-dev libspeexdsp-dev
    # the HTTP transport (OpenSSL flavour) and the certificate store it verifies against;
    # the TLS of the RTMP connection socket
    libcurl4-openssl-dev ca-certificates libssl-dev
    # tests only: the RTMP server (nginx with its RTMP and TCP stream modules, the latter
    # for the TLS port) the chunk-stream tests start on 127.0.0.1 with their own config
    nginx-light libnginx-mod-rtmp libnginx-mod-stream
    # tests only: the HTTP proxy (its binary without the service) the CONNECT tunnel tests
    # start on 127.0.0.1 with their own config
    tinyproxy-bin
    # tests only: the TURN server the relay tests start on 127.0.0.1 with their own config
    coturn
    # the SDL2 window and sound output (built when found)
    libsdl2-dev
    # the GPU path: EGL and OpenGL ES 2 headers, loaded at run time from Mesa, whose
    # software driver the tests draw with on a surfaceless display
    libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri
    # tests only: an X server without a display, for the window read-back test
    xvfb xauth
    # tests only: the self-signed certificate of the HTTPS server the transport tests start
    openssl
    # build-time tools only (movie writer): glyph outlines, a font, MP3 encoding
    libfreetype-dev fonts-dejavu-core libmp3lame-dev
    # tests only: the reference MP3 decoder the sound tests compare against, and the
    # reference Nellymoser encoder and decoder of the Nellymoser tests
    libmpg123-dev libavcodec-dev
    # tests and benchmarks only: the reference YUV to RGB conversion of the video tests
    libswscale-dev
    # tests and benchmarks only: the reference GIF encoder and decoder of the image tests
    libgif-dev
    # device fonts: the font matcher, and the faces the device-font tests resolve to
    # (DejaVu's oblique and bold faces, the CJK fallbacks)
    libfontconfig-dev fonts-dejavu-extra fonts-noto-cjk
    # the SQL engine of the database classes: built from Debian's own source package of
    # the installed library (unpacked with dpkg-source, its single file made with tclsh);
    # the built library is the benchmarks' baseline
    libsqlite3-dev dpkg-dev tcl
    # the block cipher of the database page codec
    libmbedtls-dev
    # the locale services of the globalization classes: locale data, collation, case
    # mapping, date and number formatting (included only by platform/); the text
    # engine's tests also take its bidirectional levels as their oracle
    libicu-dev
    # tests only: the reference OpenType layout the text engine's lookups are compared with
    libharfbuzz-dev
    # tests only: the Devanagari face the text engine's Indic shaping is compared on
    fonts-lohit-deva
    # the Unicode Character Database the text engine's character tables are written from
    unicode-data
    # tests only: the media files of the container tests, written at build time, and
    # their packet lists (never its SWF muxer or demuxer)
    ffmpeg
    # benchmarks only: the FLV demuxer the container benchmark compares against
    libavformat-dev
    # tests only: the network detector's test sets addresses in a network namespace of its own
    iproute2
    # the machine's video devices: in the product only with -DTARMO_CAMERA_V4L2=ON (off by
    # default); the capture's tests over a fake device build wherever it is found
    libv4l-dev
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
