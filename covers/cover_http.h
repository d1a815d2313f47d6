#pragma once
// Every request of the cover clients goes through here. Once the program is closing none is sent
// any more. Each thread counts the requests it sent and how many got an HTTP answer of any kind,
// so a scrape can tell "the services answered" (found, not found, refused, over quota) from
// "nothing could be reached".
#include <cstdio>
#include <string>

#include "foundation/http.h"

namespace qn::covers {

http::Response coverRequest(const http::Request& request);
// A GET with the defaults and the headers.
http::Response coverGet(const std::string& url, const http::Headers& headers = {});
// The body goes into the file (see http::perform).
http::Response coverPerform(const http::Request& request, std::FILE* file);

// What the calling thread has sent so far; callers compare two readings.
struct ExchangeCount {
    long long sent = 0;
    long long answered = 0;  // got a status of 0 or above
};
ExchangeCount threadExchangeCount();

}  // namespace qn::covers
