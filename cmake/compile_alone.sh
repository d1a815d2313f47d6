#!/bin/sh
# The compiler launcher of the compile-alone check (cmake/compile_alone.cmake). For a source it runs
# the build's own command with -fsyntax-only and touches the object, so that the build tool checks
# again only what changed; the precompiled header of the check is made as usual. The options that
# change predefined macros (optimisation, sanitizers) are made the same for both, as the compiler
# wants them to match: what the check reads is the source, not the code it would make. With --pch,
# a source is read with the check's precompiled header, which the launcher adds itself so that the
# command editors see in compile_commands.json stays the source's own.
# Usage: compile_alone.sh [--pch <header>] <compiler> <arguments>...
set -e
pch=
if [ "$1" = --pch ]; then
  pch=$2
  shift 2
fi
compiler=$1
shift
object=
header=no
set -- "$@" --compile-alone-end
while [ "$1" != --compile-alone-end ]; do
  arg=$1
  shift
  case $arg in
    -o) object=$1; set -- "$@" -o "$1"; shift ;;
    -emit-pch) header=yes; set -- "$@" "$arg" ;;
    -O*|-g*|-fsanitize*|-fno-sanitize*) ;;
    *) set -- "$@" "$arg" ;;
  esac
done
shift
if [ "$header" = yes ]; then
  exec "$compiler" "$@" -O0 -pthread
fi
if [ -n "$pch" ]; then
  set -- "$@" -Winvalid-pch -Xclang -include-pch -Xclang "$pch.pch" -Xclang -include -Xclang "$pch"
fi
"$compiler" "$@" -O0 -pthread -fsyntax-only
: >"$object"
