#!/bin/sh
# Runs a test in a world of its own: a network namespace (only loopback, up), so the streaming
# host's fixed ports and every abstract socket are the test's alone; an X server and a sound server
# of its own, which the test's DISPLAY and XDG_RUNTIME_DIR name; a temporary folder (TMPDIR) of its
# own; and a process namespace, so that whatever the test starts (its guests, servers, a program it
# leaves behind) ends with it, however it ends: the world ends when its first process does, and that
# one ends when this script does (killed by a time-out too). So tests that bind the same ports run
# side by side.
#
# Usage: test_world.sh [--matching <regex>] [--mounting <regex>] <program> [<arguments>...]
# With --matching, only a GoogleTest run whose --gtest_filter matches the expression gets a world;
# other runs of the program, and the listing of its tests, run as they are. As root the world is
# made directly; an ordinary user gets it in a user namespace of his own (as root of that namespace
# only). Where the kernel refuses either, the test fails and says why.
# With --mounting, a run whose filter matches that expression gets no world but may mount file
# systems of its own (a small disk, a folder that answers slowly, each in a mount namespace of the
# test's own): as root it runs as it is, and an ordinary user runs it as root of a user namespace of
# his own, with a mount namespace of its own (where the kernel refuses that, the test fails and
# says why).
#
# Inside, the script runs itself again as the world's first process with --inside, which mounts over
# the folders of the machine it names; it does so only there.
set -eu
here=$(dirname "$0")

if [ "${1:-}" = --inside ]; then
  shift
  # The world's first process (its process namespace's 1), in network and mount namespaces other
  # than those of the script that made it, which named them (QUARN_WORLD_MADE_FROM). Anywhere else
  # (run by hand, say, as root) the mounts below would cover the machine's own folders.
  made_from=${QUARN_WORLD_MADE_FROM:-}
  unset QUARN_WORLD_MADE_FROM
  if [ -z "$made_from" ] || [ "$$" != 1 ] || [ "${made_from% *}" = "$(readlink /proc/self/ns/net)" ] ||
    [ "${made_from#* }" = "$(readlink /proc/self/ns/mnt)" ]; then
    echo "test_world.sh: --inside runs only as the first process of a world that test_world.sh made;" \
      "to run a program in a world: test_world.sh <program> [<arguments>...]" >&2
    exit 2
  fi
  # The sockets of the world's X servers (this one and those its test starts) and its runtime folder
  # (the sound server's socket) are the world's own: X servers in other worlds take the same display
  # numbers, and their lock files (which name a process of another world) are not used here.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 -p /tmp/.X11-unix
  mount -t tmpfs -o mode=1777 quarn-world-x /tmp/.X11-unix
  mount -t tmpfs -o mode=700 quarn-world-run "$XDG_RUNTIME_DIR"
  # So is the folder where an X server keeps its compiled keymap, named by its display number: the X
  # servers of worlds that start at once take the same numbers, and one read another's keymap while
  # it was being written, then failed to start ("XKB: Failed to compile keymap").
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=755 quarn-world-xkb /var/lib/xkb; fi
  # So are its temporary files: what a test leaves there, when a time-out kills it say, goes with
  # the world, where a folder shared with other worlds and runs would keep it.
  mkdir -m 700 "$XDG_RUNTIME_DIR/tmp"
  export TMPDIR="$XDG_RUNTIME_DIR/tmp"
  ip link set lo up
  export QUARN_TEST_WORLD=1

  # The X server writes its display number into the pipe once it takes connections; the sound
  # server (one silent 48 kHz output, the default) starts meanwhile, and takes connections once its
  # socket is there.
  mkfifo "$XDG_RUNTIME_DIR/display"
  "$here/test_servers.sh" x 1920x1080 -displayfd 3 3>"$XDG_RUNTIME_DIR/display" \
    >"$XDG_RUNTIME_DIR/xvfb.log" 2>&1 &
  mkdir -m 700 "$XDG_RUNTIME_DIR/pulse"
  "$here/test_servers.sh" sound "$XDG_RUNTIME_DIR/pulse/native" quarn_test >"$XDG_RUNTIME_DIR/pulse.log" 2>&1 &
  sound=$!
  # A server that ends at its start is not waited for; one that hangs, 60 s (it starts in well
  # under a second).
  waited=0
  while [ ! -S "$XDG_RUNTIME_DIR/pulse/native" ]; do
    if ! kill -0 "$sound" 2>/dev/null || [ "$waited" -ge 1200 ]; then
      cat "$XDG_RUNTIME_DIR/pulse.log" >&2
      echo "test_world.sh: the world's sound server did not start" >&2
      exit 1
    fi
    sleep 0.05
    waited=$((waited + 1))
  done

  number=
  read -r number <"$XDG_RUNTIME_DIR/display" || true
  if [ -z "$number" ]; then
    cat "$XDG_RUNTIME_DIR/xvfb.log" >&2
    echo "test_world.sh: the world's X server did not start" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY XDG_SESSION_TYPE PULSE_SERVER

  # The test runs as a child, so that this process (the world's first) reaps what it leaves behind;
  # when this one exits, the kernel ends everything else in the world.
  status=0
  "$@" || status=$?
  exit "$status"
fi

# Without either option, every run gets a world.
all=yes matching= mounting=
while :; do
  case ${1:-} in
    --matching) matching=$2 ;;
    --mounting) mounting=$2 ;;
    *) break ;;
  esac
  all=
  shift 2
done
filter=
for arg; do
  case $arg in
    --gtest_list_tests) exec "$@" ;;
    --gtest_filter=*) filter=${arg#--gtest_filter=} ;;
  esac
done
matches() {
  [ -n "$1" ] && printf '%s\n' "$filter" | grep -Eq -- "$1"
}
# An ordinary user makes namespaces as root of a user namespace of his own. Where the system refuses
# him that, the test fails saying so: it needs $1 of its own (made with unshare's option $2).
user=
need_namespace() {
  [ "$(id -u)" != 0 ] || return 0
  user=--map-root-user
  if ! why=$(unshare $user "$2" true 2>&1); then
    echo "test_world.sh: this test needs $1 of its own, and this system refuses an ordinary user" \
      "the user namespace it takes (${why:-refused}; see kernel.unprivileged_userns_clone and" \
      "user.max_user_namespaces)" >&2
    exit 1
  fi
}

if matches "$mounting"; then
  need_namespace "a mount namespace" --mount
  if [ -z "$user" ]; then exec "$@"; fi
  exec unshare $user --mount -- "$@"
fi
if [ -z "$all" ] && ! matches "$matching"; then
  exec "$@"
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
  echo "test_world.sh: XDG_RUNTIME_DIR names no folder (scripts/test sets one)" >&2
  exit 1
fi
need_namespace "a network namespace" --net
# --kill-child: the world's first process ends when this one does.
QUARN_WORLD_MADE_FROM="$(readlink /proc/self/ns/net) $(readlink /proc/self/ns/mnt)" \
  exec unshare $user --net --pid --fork --kill-child --mount-proc -- /bin/sh "$0" --inside "$@"
