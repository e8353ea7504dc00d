// SPDX-License-Identifier: MIT
#include "splitter/sha256.h"

#include <openssl/evp.h>
#include <stdexcept>

namespace split {

// Owns the two OpenSSL objects and frees both when destroyed. The free functions accept null, so a
// context whose fetch failed halfway is still released.
struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    EVP_MD* md = nullptr;
    ~Context() {
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    }
};

Sha256::Sha256()
    : m_context(std::make_unique<Context>()) {
    // Fetched once here rather than by every init: a split starts a digest per part.
    m_context->md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    m_context->ctx = EVP_MD_CTX_new();
    // Throwing here still frees whatever was fetched, because m_context is already constructed.
    if (!m_context->md || !m_context->ctx || !EVP_DigestInit_ex(m_context->ctx, m_context->md, nullptr))
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(const char* data, qint64 size) {
    EVP_DigestUpdate(m_context->ctx, data, size_t(size));
}

QByteArray Sha256::final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, digest, &length);
    // Starts the context over with the fetched algorithm, so the next part's digest needs neither
    // a new fetch nor a new context.
    EVP_DigestInit_ex(m_context->ctx, m_context->md, nullptr);
    // The 32 digest bytes become 64 lowercase hex digits.
    return QByteArray(reinterpret_cast<const char*>(digest), int(length)).toHex();
}

QByteArray sha256Hex(QByteArrayView bytes) {
    Sha256 sha;
    sha.update(bytes.data(), bytes.size());
    return sha.final();
}

} // namespace split
