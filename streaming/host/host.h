#pragma once
// The streaming host as the rest of the program reaches it: start and stop hosting, answer
// pairing requests, arrange the seats, run remote co-op, read snapshots. Every function may be
// called from any thread and does nothing (or returns an empty value) while no host runs. Each
// part is declared beside the file that defines it.
#include "streaming/host/host_control.h"
#include "streaming/host/host_lifecycle.h"
#include "streaming/host/local_addresses.h"
#include "streaming/host/pc_actions.h"
#include "streaming/host/relay/relay_control.h"
#include "streaming/host/self_tests.h"
