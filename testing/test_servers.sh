#!/bin/sh
# The X server and the sound server the tests run against, spelt once: scripts/test starts one of
# each for a run, testing/test_world.sh one of each for every world, and the tests their own
# (testing/media/private_x_server.cpp and private_sound_server.cpp, and the input tests' display).
# The server takes the place of this script (exec), so its caller's process id is the server's.
#
# Usage: test_servers.sh x <width>x<height> [<display> | -displayfd <fd>]
#          An X server (Xvfb) with one screen of that size at 24 bits, on the display named, or on
#          the lowest free one, whose number it writes to <fd> once it takes connections.
#        test_servers.sh sound <socket> <output>...
#          A sound server (PulseAudio) that takes connections on the socket file <socket>, with a
#          silent 48 kHz output (a null sink) of each name given, the first one the default.
set -eu

case ${1:-} in
  x)
    size=$2
    shift 2
    # -noreset: a server that restarts whenever its last client leaves refuses or stalls
    # connections meanwhile (the streaming host's capture connects and leaves with every hosting
    # run). Only local clients: nothing reaches it from the network.
    set -- "$@" -screen 0 "${size}x24" -nolisten tcp -noreset
    # In a world (testing/test_world.sh) it takes no lock file: the lock files of /tmp are shared
    # with other worlds and the machine, and a lock that names a process this world cannot see
    # would be taken for a stale one and removed.
    if [ "${QUARN_TEST_WORLD:-}" = 1 ]; then set -- "$@" -nolock; fi
    exec Xvfb "$@"
    ;;
  sound)
    socket=$2
    shift 2
    for output; do
      set -- "$@" -L "module-null-sink sink_name=$output rate=48000"
      shift
    done
    # Not on the display nor on the session bus: a second server there finds its name
    # (org.PulseAudio1) taken and exits, and through the X server D-Bus would start a session bus
    # for it. No pid file: its caller knows it by its process. Its lines at "info" and with their
    # times, for the message should it not start.
    unset DISPLAY DBUS_SESSION_BUS_ADDRESS
    exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
      --log-level=info --log-time=yes -L "module-native-protocol-unix socket=$socket" "$@"
    ;;
  *)
    echo "usage: test_servers.sh x <width>x<height> [<display> | -displayfd <fd>]" >&2
    echo "       test_servers.sh sound <socket> <output>..." >&2
    exit 2
    ;;
esac
