#pragma once
// The Epic Games and GOG sign-in pages and how a sign-in window reads the authorization code at
// their end: GOG sends the browser to its embed service's "/on_login_success" address with the
// code in the query; Epic ends on its account site's redirect page, whose text is a JSON object
// holding "authorizationCode". The addresses follow the endpoints epic_account, gog_auth and
// gog_embed, and carry the OAuth client id the user entered. No state; any thread.
#include <string>

namespace qn::storefronts {

// Epic: the account site's "/id/login?redirectUrl=" and, percent-encoded as a whole, the redirect
// page with clientId and responseType=code.
std::string epicLoginUrl();
// GOG: the authentication service's "/auth" with client_id, the redirect address, response_type=code
// and layout=client2.
std::string gogLoginUrl();

// The start of GOG's success address (byte-exact prefix); a navigation there carries the code.
std::string gogSuccessPrefix();
// The text an Epic address holds when it is the redirect page: the account site's host and
// "/id/api/redirect".
std::string epicRedirectMarker();
// GOG's embed service, where the sign-in ends and the user's data is read (endpoint gog_embed).
std::string gogEmbedBase();
// The host of GOG's embed service as the user sees it in the address bar ("embed.gog.com").
std::string gogEmbedHost();

// The code of a GOG success address: the text after its first "code=" up to the next "&" or the
// end, not decoded; "" without "code=".
std::string gogCodeFromAddress(const std::string& address);
// The code of Epic's redirect page: the text read as JSON (a JSON string stands for its value,
// any other value for its compact form) and that read as JSON again, which must be an object with
// a string "authorizationCode"; "" for every other text.
std::string epicCodeFromPageText(const std::string& text);

}  // namespace qn::storefronts
