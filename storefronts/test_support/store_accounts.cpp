/*
 * Gives store tests a clean set of accounts and the key and token material a fake service needs.
 * The fixture clears the stored accounts before and after each test through the same routine. The
 * RSA key publishes its two public numbers as hex and decrypts what a client encrypted with them,
 * while the token builder makes JWTs without a signature.
 */
#include "storefronts/test_support/store_accounts.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "foundation/credentials.h"
#include "foundation/encoding.h"
#include "foundation/settings.h"
#include "storefronts/accounts.h"
#include "storefronts/steam_sign_in.h"
#include "storefronts/store_game.h"

namespace qn::test {

void StoreAccountsTest::SetUp() {
    std::string error;
    // Only the error matters here: the read probes whether the keyring can be used. A failed
    // assertion leaves SetUp before anything is cleared and keeps the test body from running,
    // though TearDown still runs.
    credentials::read("storefronts", "steam.apiKey", error);
    ASSERT_EQ(error, "") << "these tests need an unlocked keyring on the session bus (run them through scripts/test)";
    clearAccounts();
}

void StoreAccountsTest::TearDown() {
    clearAccounts();
}

// Errors land in why and are dropped, so one step that fails does not keep the later ones from
// running.
void StoreAccountsTest::clearAccounts() {
    std::string why;
    for (Storefront store : {Storefront::Steam, Storefront::Epic, Storefront::GOG}) storefronts::signOut(store, why);
    storefronts::setSteamApiKey("", why);
    for (Storefront store : {Storefront::Epic, Storefront::GOG}) {
        storefronts::setOauthClientId(store, "");
        storefronts::setOauthClientSecret(store, "", why);
    }
    Settings::instance().remove("Storefronts.Epic.GameFilterVersion");
    Settings::instance().remove("Storefronts.Epic.NonGameAppNames");
    storefronts::resetSteamSession();
}

void StoreAccountsTest::configureClient(Storefront store, const std::string& id, const std::string& secret) {
    storefronts::setOauthClientId(store, id);
    std::string why;
    // A secret that cannot be stored marks the test failed but lets it go on.
    EXPECT_TRUE(storefronts::setOauthClientSecret(store, secret, why)) << why;
}

struct RsaTestKey::Key {
    EVP_PKEY* pkey = nullptr;
};

RsaTestKey::RsaTestKey(int bits) : key_(std::make_unique<Key>()) {
    // Null when generation fails; hexParam() then gives an empty string, and freeing null is
    // harmless.
    key_->pkey = EVP_RSA_gen(static_cast<unsigned>(bits));
}

RsaTestKey::~RsaTestKey() {
    EVP_PKEY_free(key_->pkey);
}

namespace {

std::string hexParam(EVP_PKEY* pkey, const char* name) {
    // Starting from null makes OpenSSL allocate the number, so it is freed here, as is the hex
    // text.
    BIGNUM* number = nullptr;
    if (!pkey || EVP_PKEY_get_bn_param(pkey, name, &number) != 1) return {};
    char* hex = BN_bn2hex(number);
    std::string text = hex;
    OPENSSL_free(hex);
    BN_free(number);
    // BN_bn2hex writes whole bytes; the service writes the number without leading zeros.
    const size_t first = text.find_first_not_of('0');
    // The usual exponent 65537 comes as "010001" and leaves as "10001"; a number that is all zeros
    // stays "0".
    return first == std::string::npos ? "0" : text.substr(first);
}

}  // namespace

std::string RsaTestKey::modulusHex() const {
    return hexParam(key_->pkey, OSSL_PKEY_PARAM_RSA_N);
}

std::string RsaTestKey::exponentHex() const {
    return hexParam(key_->pkey, OSSL_PKEY_PARAM_RSA_E);
}

// Asks OpenSSL twice: the call without an output buffer gives the largest size the result can
// need, and the second decrypts and sets size to the real length, to which the text is cut. Any
// failed step gives nullopt, which differs from an empty plaintext.
std::optional<std::string> RsaTestKey::decrypt(const std::string& ciphertext) const {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey, nullptr);
    std::optional<std::string> plain;
    size_t size = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(ciphertext.data());
    if (context && EVP_PKEY_decrypt_init(context) == 1 &&
        EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING) == 1 &&
        EVP_PKEY_decrypt(context, nullptr, &size, in, ciphertext.size()) == 1) {
        std::string out(size, '\0');
        if (EVP_PKEY_decrypt(context, reinterpret_cast<unsigned char*>(out.data()), &size, in, ciphertext.size()) ==
            1) {
            out.resize(size);
            plain = out;
        }
    }
    EVP_PKEY_CTX_free(context);
    return plain;
}

std::string unsignedJwt(const std::string& payloadJson) {
    const auto base64Url = [](const std::string& bytes) {
        std::string text = base64Encode(bytes);
        for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
        // Drops the padding; without any, find() gives npos and the whole text stays. The payload
        // {} encodes to "e30=" and becomes "e30".
        return text.substr(0, text.find('='));
    };
    // The closing dot keeps the three-part form, with the signature part empty.
    return base64Url(R"({"alg":"none","typ":"JWT"})") + "." + base64Url(payloadJson) + ".";
}

}  // namespace qn::test
