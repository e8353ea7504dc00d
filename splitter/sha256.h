// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

/// SHA-256 through OpenSSL, which uses the processor's SHA instructions where there are any.
namespace split {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const char* data, qint64 size);
    /// The digest of everything given since the start or the last final(), as 64 lowercase hex digits;
    /// the object starts over.
    QByteArray final();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

/// The digest of `bytes` as 64 lowercase hex digits.
/// Example: "abc" gives "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad".
QByteArray sha256Hex(QByteArrayView bytes);

} // namespace split
