#pragma once

#include <QJsonObject>
#include <QString>

#include <exception>

// What the updater's network half and its file half both read: exceptions for the log, texts of JSON answers and
// manifests.
namespace kivo::update {

// The reason of the exception in flight, for the log: a failure that becomes "no offer" still leaves its trace.
QString failureReason(std::exception_ptr error);

// A text member of `object`: empty when missing or null; throws when it is there but not a text.
QString jsonText(const QJsonObject &object, QLatin1StringView name);

} // namespace kivo::update
