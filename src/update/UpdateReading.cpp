#include "update/UpdateReading.h"

#include "update/UpdateTypes.h"

#include <QJsonValue>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kivo::update {

// The reason of the exception in flight, for the log: a failure that becomes "no offer" still leaves its trace.
QString failureReason(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const UpdateException &refused) {
        return refused.message();
    } catch (const std::exception &failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
        return u"an unknown exception"_s;
    }
}

QString jsonText(const QJsonObject &object, QLatin1StringView name)
{
    const QJsonValue value = object.value(name);
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw std::runtime_error("wrong JSON type");
    return value.toString();
}

} // namespace kivo::update
