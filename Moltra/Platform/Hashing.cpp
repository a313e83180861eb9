/*
 * Computes SHA-256 through OpenSSL's EVP interface: construction starts a digest context, update
 * feeds it pieces in order, and finalizeHex ends it, so no update may follow.
 */
#include "Moltra/Platform/Hashing.h"

#include <openssl/evp.h>

namespace moltra::Hashing {

SHA256::SHA256() : context_(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr);
}

SHA256::~SHA256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void SHA256::update(QByteArrayView bytes) {
    if (!bytes.isEmpty())
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), bytes.data(), size_t(bytes.size()));
}

QString SHA256::finalizeHex() {
    // The buffer fits the largest EVP digest; length comes back as 32 here, and only those bytes
    // become hex.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex());
}

QString sha256Hex(QByteArrayView bytes) {
    SHA256 hash;
    hash.update(bytes);
    return hash.finalizeHex();
}

} // namespace moltra::Hashing
