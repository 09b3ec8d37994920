#pragma once

#include "logic/AvatarCrop.h"
#include "logic/ViewFormat.h"
#include "state/actions/ChannelExport.h"

#include <QDateTime>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kivo::ui {

// The view formats for QML: times, day labels, file names.
class FormatScope : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString two(int value) const { return kivo::ui::two(value); }
    Q_INVOKABLE QString hhmm(double epochMs) const { return kivo::ui::hhmm(static_cast<std::int64_t>(epochMs)); }
    Q_INVOKABLE QString friendlyDay(double epochMs, const QString &todayText, const QString &yesterdayText) const
    {
        const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<std::int64_t>(epochMs)).date();
        return kivo::ui::friendlyDay(day, QDate::currentDate(), todayText, yesterdayText);
    }
    Q_INVOKABLE bool isImagePath(const QString &path) const { return kivo::ui::isImagePath(path); }
    Q_INVOKABLE bool isTextPreviewPath(const QString &path) const { return kivo::ui::isTextPreviewPath(path); }
    Q_INVOKABLE QString fileName(const QString &path) const { return fileNameOfPath(path); }
    Q_INVOKABLE QString formatClipDuration(double ms) const
    {
        return kivo::ui::formatClipDuration(static_cast<std::int64_t>(ms));
    }
    Q_INVOKABLE QString byteRate(double bytesPerSecond) const { return formatByteRate(bytesPerSecond); }
    Q_INVOKABLE QString initial(const QString &name, const QString &blank) const { return nameInitial(name, blank); }
    Q_INVOKABLE QString safeExportName(const QString &text) const { return kivo::state::safeExportName(text); }

    // The avatar crop dialog: the picture's upright size (invalid when it cannot be shown), and the part the
    // viewer shows written to `target` as a JPEG. Returns `target`, or "" when nothing was written.
    Q_INVOKABLE QSize avatarPictureSize(const QString &path) const { return avatar::uprightSize(path); }
    Q_INVOKABLE QString cropAvatar(
        const QString &source, double zoom, double panX, double panY, const QString &target) const
    {
        return avatar::cropToFile(source, {zoom, QPointF(panX, panY)}, target) ? target : QString();
    }
};

} // namespace kivo::ui
