#!/usr/bin/env bash
# Installs the build into a prefix under WORK and uses it from outside, as an
# application would: the consumer program built through the CMake package and
# through pkg-config, each run on the bundled example written by the
# installed glh; then the installed library's SONAME and symbol versions.
#
# run.sh SOURCE_DIR BUILD_DIR WORK_DIR VERSION LIBDIR C_COMPILER CMAKE_GENERATOR [PYTHON PYTHON_DIR]
# With PYTHON and PYTHON_DIR (the package's directory under the prefix), the
# installed Python package is imported and used as well.
# Everything it writes is under WORK_DIR, which it empties first.
set -euo pipefail

source_dir=$1 build_dir=$2 work=$3 version=$4 libdir=$5 cc=$6 generator=$7 python=${8:-} python_dir=${9:-}
prefix=$work/prefix

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
# An inherited DESTDIR would send the install elsewhere.
unset DESTDIR

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"

# Only the shared library is installed, with its SONAME link and the
# development link; the layer archives stay in the build.
for path in "$libdir/libglhreader.so.$version" "$libdir/libglhreader.so.1" "$libdir/libglhreader.so" \
    include/glhreader.h "$libdir/cmake/glhreader/glhreaderConfig.cmake" \
    "$libdir/cmake/glhreader/glhreaderConfigVersion.cmake" "$libdir/pkgconfig/glhreader.pc" \
    bin/glh share/man/man1/glh.1; do
  [ -e "$prefix/$path" ] || fail "not installed: $path"
done
archives=$(find "$prefix" -name '*.a')
[ -z "$archives" ] || fail "static libraries installed: $archives"

# The library reads its profile; one with the main section keeps it quiet.
mkdir -p "$work/profile"
printf '[C/C++ VANT Corvane]\n' >"$work/profile/Corvane.ini"
export CORVANE=$work/profile

[ "$("$prefix/bin/glh" --version)" = "glh $version" ] || fail "installed glh --version"
"$prefix/bin/glh" build "$source_dir/examples/demo-analysis.json" "$work/demo.glh"

# The manual page formats without a warning.
man_warnings=$(groff -man -ww -z "$prefix/share/man/man1/glh.1" 2>&1)
[ -z "$man_warnings" ] || fail "glh.1: $man_warnings"

# Through the CMake package, found in the prefix and nowhere else.
cmake -S "$source_dir/tests/package/consumer" -B "$work/cmake-consumer" -G "$generator" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
  >"$work/cmake-consumer.log"
grep -qxF "glhreader_DIR:PATH=$prefix/$libdir/cmake/glhreader" "$work/cmake-consumer/CMakeCache.txt" ||
  fail "find_package did not take the package of $prefix"
cmake --build "$work/cmake-consumer" >>"$work/cmake-consumer.log"

# Through pkg-config.
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
[ "$(pkg-config --modversion glhreader)" = "$version" ] || fail "pkg-config --modversion glhreader"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror -pedantic "$source_dir/tests/package/consumer/consumer.c" \
  $(pkg-config --cflags --libs glhreader) -o "$work/pkg-config-consumer"

expected='init_glh_reading_for_file: 1
violations: 6'
for consumer in "$work/cmake-consumer/consumer" "$work/pkg-config-consumer"; do
  # The headers read whole first: grep -q would stop reading and objdump,
  # writing on, would fail the pipeline.
  headers=$(objdump -p "$consumer")
  grep -Eq '^ +NEEDED +libglhreader\.so\.1$' <<<"$headers" ||
    fail "$consumer does not name libglhreader.so.1"
  output=$(LD_LIBRARY_PATH=$prefix/$libdir "$consumer" "$work/demo.glh" demo 2>"$work/consumer.err") ||
    fail "$consumer exited with $?: $(cat "$work/consumer.err")"
  [ "$output" = "$expected" ] || fail "$consumer printed: $output"
  [ ! -s "$work/consumer.err" ] || fail "$consumer wrote to stderr: $(cat "$work/consumer.err")"
done

# The Python package from the prefix: its extension finds the installed
# library through its RPATH, with no LD_LIBRARY_PATH.
if [ -n "$python" ]; then
  [ -e "$prefix/$python_dir/glhreader/__init__.py" ] || fail "not installed: $python_dir/glhreader"
  output=$(PYTHONPATH=$prefix/$python_dir PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, glhreader
with glhreader.open(sys.argv[1]) as r:
    print(len(list(r.violations())))
print(glhreader.__file__)
print([line.split()[-1] for line in open("/proc/self/maps") if "libglhreader" in line][0])
' "$work/demo.glh") || fail "the installed Python package failed: $output"
  expected_python="6
$prefix/$python_dir/glhreader/__init__.py
$(readlink -f "$prefix/$libdir/libglhreader.so.1")"
  [ "$output" = "$expected_python" ] || fail "the installed Python package printed: $output"
fi

library=$prefix/$libdir/libglhreader.so.1
headers=$(objdump -p "$library")
grep -Eq '^ +SONAME +libglhreader\.so\.1$' <<<"$headers" || fail "SONAME is not libglhreader.so.1"
# Every function the installed headers declare is exported at GLHREADER_1,
# and every name the library defines is bound to that node.
symbols=$(objdump -T "$library")
declared=$(sed -n 's/^\(GLHREADER_API\|GLH_API\)[^(]*[ *]\([A-Za-z_][A-Za-z0-9_]*\)(.*/\2/p' "$prefix"/include/*.h)
[ -n "$declared" ] || fail "no GLHREADER_API declarations found in the installed headers"
for name in $declared; do
  grep -Eq "[[:space:]]\.text[[:space:]].*[[:space:]]GLHREADER_1[[:space:]]+$name\$" <<<"$symbols" ||
    fail "$name is not exported at GLHREADER_1"
done
unversioned=$(grep -v '\*UND\*' <<<"$symbols" | grep -E '^[0-9a-f]+ ' | grep -Ev '[[:space:]]GLHREADER_1[[:space:]]' || true)
[ -z "$unversioned" ] || fail "defined outside GLHREADER_1: $unversioned"

echo "package installed in $prefix: consumers built with find_package and pkg-config, SONAME and GLHREADER_1 checked"
