#pragma once
// The program as a guest on another machine of a network of the test's own (testing/lan_network.h),
// and a machine of that network that forges in another's name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/paths.h"
#include "streaming/guest/test_support/guest_live.h"
#include "testing/forged_datagram.h"
#include "testing/lan_network.h"
#include "testing/temp_dir.h"

namespace qn::host::live {

using test::LanNetwork;

// A guest program on one of the network's machines, with its data, sound and printed lines in a
// folder of its own. Each machine has an identity of its own (its /etc/machine-id, which the
// device id comes from), seen by the program in a mount namespace of its own.
class LanGuest {
public:
    // It joins `join`: this PC by its address, or an invite line.
    LanGuest(const LanNetwork& lan, int machine, std::vector<std::string> options,
             const std::string& join = LanNetwork::kThisPc) {
        std::vector<std::string> arguments;
        if (access("/etc/machine-id", F_OK) == 0) {
            const std::string identity = data_.file("machine-id");
            writeFileAtomic(identity, std::string(31, 'a') + std::to_string(machine) + "\n");
            arguments = {"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                         "mount --bind \"$0\" /etc/machine-id && exec \"$@\"", identity};
        }
        // Named on the command line too: the shell between keeps the last of two values it was given.
        const std::vector<std::string> environment = {"QUARN_DATA_DIR=" + data_.path(), "SDL_AUDIODRIVER=disk",
                                                      "SDL_DISKAUDIOFILE=" + data_.file("sound.raw")};
        arguments.push_back("/usr/bin/env");
        arguments.insert(arguments.end(), environment.begin(), environment.end());
        arguments.insert(arguments.end(), {QUARN_EXECUTABLE, "--guest", "--join", join, "--headless", "--log"});
        arguments.insert(arguments.end(), options.begin(), options.end());
        lan.onMachine(machine,
                      [&] { child_ = std::make_unique<Child>(arguments, environment, data_.file("output.txt")); });
    }
    Child& child() { return *child_; }
    std::string printed() const { return read("output.txt"); }
    std::string log() const { return read("quarn-guest.log"); }

private:
    std::string read(const std::string& name) const {
        std::string text;
        readFile(data_.file(name), text);
        return text;
    }
    test::TempDir data_;
    std::unique_ptr<Child> child_;
};

// One machine of the network forging in another's name: datagrams from the other's address and
// any port, and ICMP errors about what the host sent it, from any address.
class ForgingMachine {
public:
    ForgingMachine(const LanNetwork& lan, int machine, int victim) : lan_(lan), machine_(machine) {
        lan.onMachine(machine, [&] { raw_ = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW); });
        victim_ = addressOf(lan.address(victim));
    }
    ~ForgingMachine() {
        if (raw_ >= 0) ::close(raw_);
    }
    bool ready() const { return raw_ >= 0; }
    uint32_t victim() const { return victim_; }
    uint32_t own() const { return addressOf(lan_.address(machine_)); }
    void datagram(uint16_t fromPort, uint16_t port, const std::vector<uint8_t>& payload) const {
        test::sendForgedDatagram(raw_, victim_, fromPort, LanNetwork::kThisPc, port, payload.data(), payload.size());
    }
    // "Port unreachable", from `sender`, about what the host sent from its `hostPort` to the
    // victim's `port`.
    void unreachable(uint32_t sender, uint16_t hostPort, uint16_t port) const {
        test::sendForgedPortUnreachable(raw_, sender, LanNetwork::kThisPc, hostPort, victim_, port);
    }

private:
    static uint32_t addressOf(const std::string& dotted) {
        in_addr address{};
        inet_pton(AF_INET, dotted.c_str(), &address);
        return ntohl(address.s_addr);
    }
    const LanNetwork& lan_;
    int machine_;
    int raw_ = -1;
    uint32_t victim_ = 0;
};

}  // namespace qn::host::live
