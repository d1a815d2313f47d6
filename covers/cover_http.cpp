/*
 * Sends the requests of the cover clients and sorts out how they ended. coverRequest and
 * coverPerform look at the closing flag first and return a cancelled response in its place when it
 * is up; otherwise the real response passes through noted, which records the cause if no answer
 * came. exchangeFailure and noAnswerCause work from the response alone.
 */
#include "covers/cover_http.h"

#include "covers/cover_jobs.h"

namespace qn::covers {
namespace {

// An error status is an answer and a cancelled exchange tells nothing about the network, so
// neither is noted.
http::Response noted(http::Response response) {
    if (exchangeFailure(response) == LookupFailure::Unreachable) noteNoAnswer(noAnswerCause(response));
    return response;
}

http::Response closingResponse() {
    http::Response response;
    response.error = "Quarn is closing";
    response.failure = http::Failure::kCancelled;
    return response;
}

}  // namespace

http::Response coverRequest(const http::Request& request) {
    if (coverJobsClosing()) return closingResponse();
    return noted(http::request(request));
}

http::Response coverGet(const std::string& url, const http::Headers& headers) {
    http::Request request;
    request.url = url;
    request.headers = headers;
    return coverRequest(request);
}

http::Response coverPerform(const http::Request& request, std::FILE* file) {
    if (coverJobsClosing()) return closingResponse();
    return noted(http::perform(request, file, {}));
}

LookupFailure exchangeFailure(const http::Response& response) {
    // Any status from 0 up counts as an answer: HTTP 500 is Failed, not Unreachable.
    if (response.status >= 0) return LookupFailure::Failed;
    // No cover request sets a cancel flag of its own: only the closing program cancels.
    return response.failure == http::Failure::kCancelled ? LookupFailure::NotAsked : LookupFailure::Unreachable;
}

std::string noAnswerCause(const http::Response& response) {
    // The order decides: a timeout wins over the transport's detail, and the detail wins over the
    // general "connection dropped".
    if (response.failure == http::Failure::kTimedOut) return "timed out";
    const std::string& detail = response.failureDetail;
    // The machine has no route out: no network at all, not a fault of the service.
    if (detail == "network is unreachable" || detail == "no route to host") return "no network";
    if (!detail.empty()) return detail;
    if (response.failure == http::Failure::kNoReply) return "connection dropped";
    return response.error.empty() ? std::string("no answer") : response.error;
}

}  // namespace qn::covers
