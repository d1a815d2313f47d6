#include "covers/cover_http.h"

#include "covers/cover_jobs.h"

namespace qn::covers {
namespace {

thread_local ExchangeCount exchanges;

http::Response closingResponse() {
    http::Response response;
    response.error = "Quarn is closing";
    return response;
}

http::Response counted(http::Response response) {
    ++exchanges.sent;
    if (response.status >= 0) ++exchanges.answered;
    return response;
}

}  // namespace

http::Response coverRequest(const http::Request& request) {
    if (coverJobsClosing()) return closingResponse();
    return counted(http::request(request));
}

http::Response coverGet(const std::string& url, const http::Headers& headers) {
    http::Request request;
    request.url = url;
    request.headers = headers;
    return coverRequest(request);
}

http::Response coverPerform(const http::Request& request, std::FILE* file) {
    if (coverJobsClosing()) return closingResponse();
    return counted(http::perform(request, file, {}));
}

ExchangeCount threadExchangeCount() { return exchanges; }

}  // namespace qn::covers
