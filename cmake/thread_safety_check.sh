#!/bin/sh
# Checks one source for the thread-safety analysis: first only its includes (cheap), then, for a
# source that includes the marks (platform/thread_safety.h), the analysis itself.
# Usage: thread_safety_check.sh <stamp> <depfile> <clang++> <options and source>...
set -e
stamp=$1
depfile=$2
shift 2
"$@" -M -MF "$depfile" -MT "$stamp"
if grep -q 'platform/thread_safety\.h' "$depfile"; then
  "$@" -fsyntax-only -Wno-everything -Wthread-safety -Werror=thread-safety
fi
touch "$stamp"
