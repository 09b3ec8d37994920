#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>

namespace kivo::app {

// The lines typed or piped into standard input, trimmed, blank ones skipped: what the headless console and the
// window driver read their commands from. The program goes on when standard input closes.
class StdinLines : public QObject {
    Q_OBJECT

public:
    explicit StdinLines(QObject *parent = nullptr);

Q_SIGNALS:
    void line(const QString &text);

private:
    void readInput();

    QSocketNotifier m_notifier;
    QByteArray m_buffer;
};

} // namespace kivo::app
