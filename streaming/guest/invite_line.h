#pragma once
// Remote co-op invite lines as players paste them: "QUARN1", the six-character code and the
// relay's address, separated by blanks. Chat programs wrap long lines, break links with spaces and
// slip in invisible characters; the parser takes all of that back apart. Relay addresses from
// elsewhere (the relay's list of same-network addresses) are split by the same rule.
#include <optional>
#include <string>
#include <vector>

#include "streaming/guest/relay_socket.h"

namespace qn::guest {

inline constexpr const char* kIncompleteInviteText =
    "That invite line looks incomplete. Paste the whole QUARN1 line your friend sent.";

// An address of the form scheme://[user@]host[:port][/path...] with the scheme http or https (any
// case) and a host name of at most 255 characters made of letters, digits, '.', '-' and '_'. The
// port is the scheme's default when none is named; the path is not kept. The code stays empty.
std::optional<RemoteInvite> splitRelayAddress(const std::string& address);

// The text is an invite line (not a host address) when it holds "QUARN1" in any case or "://".
bool looksLikeInviteLine(const std::string& text);

// The tokens of a pasted line: U+00AD, U+200B, U+200C, U+200D, U+2060 and U+FEFF are dropped
// wherever they stand, white space ends a token, empty tokens are not kept.
std::vector<std::string> inviteTokens(const std::string& text);

// The invite of a line: the code (upper case) and the relay's address, or nothing when the line is
// too short, the address does not start where it should or is not a usable web address, or the
// code is empty. The address may be spread over several tokens; they are joined again and
// trailing "/" dropped.
std::optional<RemoteInvite> parseInviteLine(const std::string& text);

// Pasted text for the one-line address box: tabs, line feeds and carriage returns become blanks,
// so the parts of a line broken by a chat program stay apart.
std::string pastedAsOneLine(std::string text);

}  // namespace qn::guest
