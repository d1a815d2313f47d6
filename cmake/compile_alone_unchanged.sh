#!/bin/sh
# For the first compile-alone check of a build folder (cmake/compile_alone.sh): which sources need
# not be read, from what the build itself recorded of what each of its objects includes (a target's
# unity unit: the sources it holds and everything they include). A source is unchanged when no
# object that holds it includes a changed file, and it lies in no folder named as changed (the
# check's own objects, of an earlier run, aside). The files the build makes (embedded resources,
# configured headers) are made from files of other kinds: where one of those changed, or a build
# file, an object that includes a file the build made (the unit itself aside) counts as changed.
# An unchanged source compiles on its own as it did when the check last passed, so it is not read;
# its unit's includes stand in for its own in the build tool's record (more than it includes: a
# later run reads it again where any of them changes).
# Usage: compile_alone_unchanged.sh <build folder> <changed files> <unchanged out> <includes folder>
# Writes "<source>\t<name>" lines of the unchanged sources, and for each name a file of that name in
# the includes folder with what the object that holds the source includes, one a line.
set -eu
build=$(cd "$1" && pwd)
changed=$2
unchanged=$3
includes=$4
rm -rf "$includes"
mkdir -p "$includes"
: >"$unchanged"
ninja -C "$build" -t deps | awk -v build="$build/" -v changedFile="$changed" \
  -v unchangedOut="$unchanged" -v includesOut="$includes" '
  function full(path,   n, parts, i, out, kept) {
    if (substr(path, 1, 1) != "/") path = build path
    n = split(path, parts, "/")
    kept = 0
    for (i = 2; i <= n; i++) {
      if (parts[i] == "" || parts[i] == ".") continue
      if (parts[i] == "..") { if (kept > 0) kept--; continue }
      stack[++kept] = parts[i]
    }
    out = ""
    for (i = 1; i <= kept; i++) out = out "/" stack[i]
    return out
  }
  BEGIN {
    while ((getline line < changedFile) > 0) {
      if (line ~ /\/$/) folders[line] = 1; else changed[line] = 1
      if (line !~ /\.(cpp|cc|cxx|h|hpp)$/) madeFromChanged = 1
    }
  }
  /^[^ \t]/ { object = $1; sub(/:$/, "", object); next }
  object ~ /_alone\.dir\// { next }
  NF {
    file = full($1)
    deps[object] = deps[object] "\n" file
    if (file in changed) dirty[object] = 1
    else if (madeFromChanged && index(file, build) == 1 && file !~ /\.dir\/Unity\/unity_[0-9]+_cxx\.cxx$/) {
      dirty[object] = 1
    }
    if (file ~ /\.(cpp|cc|cxx)$/ && index(file, build) != 1) holders[file] = holders[file] " " object
  }
  END {
    for (source in holders) {
      n = split(holders[source], objects, " ")
      keep = 1
      for (i = 1; i <= n; i++) if (objects[i] in dirty) keep = 0
      for (folder in folders) if (index(source, folder) == 1) keep = 0
      if (!keep) continue
      name = objects[1]
      gsub(/\//, "%", name)
      print source "\t" name > unchangedOut
      named[objects[1]] = name
    }
    for (object in named) {
      m = split(deps[object], files, "\n")
      out = includesOut "/" named[object]
      for (i = 2; i <= m; i++) if (files[i] !~ /\.dir\/Unity\/unity_[0-9]+_cxx\.cxx$/) print files[i] > out
      close(out)
    }
  }'
