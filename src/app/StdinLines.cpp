/*
 * Turns the bytes arriving on standard input into line signals; the buffer holds an unfinished
 * line until a later read brings its newline.
 */
#include "StdinLines.h"

#include <unistd.h>

namespace kivo::app {

StdinLines::StdinLines(QObject *parent) : QObject(parent), m_notifier(STDIN_FILENO, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &StdinLines::readInput);
}

void StdinLines::readInput()
{
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    // At end of input the descriptor stays readable, so an enabled notifier would keep firing.
    if (got <= 0) {
        m_notifier.setEnabled(false);
        return;
    }
    m_buffer.append(chunk, got);
    qsizetype end;
    while ((end = m_buffer.indexOf('\n')) >= 0) {
        const QString text = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        if (!text.isEmpty())
            Q_EMIT line(text);
    }
}

} // namespace kivo::app
