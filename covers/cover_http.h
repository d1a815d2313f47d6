#pragma once
// Every request of the cover clients goes through here. Once the program is closing none is sent
// any more. A failed exchange has a kind (exchangeFailure), so that a scrape or search can tell
// "the services answered" (found, not found, refused, over quota) from "nothing could be reached".
#include <cstdio>
#include <string>

#include "covers/providers.h"
#include "foundation/http.h"

namespace qn::covers {

http::Response coverRequest(const http::Request& request);
// A GET with the defaults and the headers.
http::Response coverGet(const std::string& url, const http::Headers& headers = {});
// The body goes into the file (see http::perform).
http::Response coverPerform(const http::Request& request, std::FILE* file);

// Why an exchange gave nothing usable, as far as the exchange itself tells: NotAsked when nothing
// was sent because the program is closing, Unreachable when no answer came, else Failed (the
// client decides which answers are refusals).
LookupFailure exchangeFailure(const http::Response& response);
// Why an exchange got no answer, in a few words for the user: "no network", "server name not
// found", "connection refused", "timed out", else what the transport said.
std::string noAnswerCause(const http::Response& response);

}  // namespace qn::covers
