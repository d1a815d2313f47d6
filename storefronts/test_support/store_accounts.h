#pragma once
// Test support for store sign-ins: a fixture that holds the keyring lock and starts and ends with
// no store account, token, key or OAuth client stored; an RSA key made at run time that reads what
// the client encrypted with its public half; unsigned tokens with a payload of the test's choice.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "library/model/model_tables.h"
#include "testing/keyring_lock.h"

namespace qn::test {

class StoreAccountsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Forgets every store account, token, the Steam API key, the OAuth clients and the Epic
    // non-game memory.
    static void clearAccounts();
    // Stores an OAuth client id and secret for Epic or GOG.
    static void configureClient(Storefront store, const std::string& id, const std::string& secret);

    KeyringLock lock;
};

class RsaTestKey {
public:
    // A key of that many bits; 1020 gives a modulus of 255 hexadecimal digits (odd).
    explicit RsaTestKey(int bits = 1020);
    ~RsaTestKey();
    RsaTestKey(const RsaTestKey&) = delete;
    RsaTestKey& operator=(const RsaTestKey&) = delete;

    // Upper-case hexadecimal without leading zeros, as the service sends them.
    std::string modulusHex() const;
    std::string exponentHex() const;
    // The plain bytes of a PKCS#1 v1.5 ciphertext; none when it does not decrypt.
    std::optional<std::string> decrypt(const std::string& ciphertext) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

// A token "<header>.<payload>." with the JSON payload in base64url and no signature.
std::string unsignedJwt(const std::string& payloadJson);

}  // namespace qn::test
