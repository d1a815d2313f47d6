#pragma once
// The commands that start an X server or a sound server of a test's own, as exec takes them: the
// servers are spelt once, in testing/test_servers.sh, which the test command and the worlds use too.
#include <string>
#include <vector>

namespace qn::test {

// An X server with one screen of `width` x `height` at 24 bits; `where` as the server takes it: a
// display (":5"), or "-displayfd" and a descriptor to write the lowest free one's number to.
std::vector<std::string> xServerCommand(int width, int height, const std::vector<std::string>& where);

// A sound server that takes connections on the socket file `socket`, with a silent 48 kHz output of
// each name in `outputs`.
std::vector<std::string> soundServerCommand(const std::string& socket, const std::vector<std::string>& outputs);

}  // namespace qn::test
