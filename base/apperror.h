// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <stdexcept>

/// An error raised for a caller, as the program's procedures raise them: a number, the raising procedure
/// ("CGZipFiles::MakeZipFile") and a description. Conventional numbers: 9 subscript out of range,
/// 53 file not found, 70 permission denied, 76 path not found.
class AppError : public std::runtime_error {
public:
    AppError(long number, QString source, QString description)
        : std::runtime_error(description.toStdString())
        , m_number(number)
        , m_source(std::move(source))
        , m_description(std::move(description)) {}

    long number() const { return m_number; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }

    /// The same error raised again under another source, as a procedure that passes errors on does.
    AppError reraisedAs(const QString& source) const { return AppError(m_number, source, m_description); }

private:
    long m_number;
    QString m_source;
    QString m_description;
};
