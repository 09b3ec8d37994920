#pragma once

#include <QObject>
#include <QString>

namespace kivo::platform {

// Shows the desktop's notifications. The texts are plain: nothing in them is ever read as markup.
class Notifier : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // `key` comes back through activated() when the user clicks the notification.
    virtual void show(const QString &title, const QString &body, const QString &key) = 0;

Q_SIGNALS:
    void activated(const QString &key);
};

} // namespace kivo::platform
