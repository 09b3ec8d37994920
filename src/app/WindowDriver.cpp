/*
 * Runs text commands against a live window and prints one reply line for each. A line from
 * standard input reaches run(), which splits off the command and the item's name, looks the item
 * up in the visual tree and then reads it or acts on it. Mouse and key events are sent
 * synchronously, so their handlers have run before the reply is printed.
 */
#include "WindowDriver.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace kivo::app {

namespace {

void reply(const QString &line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

// Searches depth first, the item itself before its children, so the first visible match in child
// order wins when several items share a name.
QQuickItem *findIn(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName && item->isVisible())
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findIn(child, objectName))
            return found;
    }
    return nullptr;
}

// The buttons argument is the state after the event: the left button for a press, none for a
// release.
void sendMouse(QQuickWindow &window, QEvent::Type type, const QPointF &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, at, window.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &event);
}

} // namespace

WindowDriver::WindowDriver(QQuickWindow &window, QObject *parent) : QObject(parent), m_window(window)
{
    connect(&m_input, &StdinLines::line, this, &WindowDriver::run);
}

// Open popups live in the window's overlay, which is part of the visual tree searched here; hidden items do not
// count, as a user could not reach them. "tile/button" is the button inside the tile.
QQuickItem *WindowDriver::find(const QString &path) const
{
    // Each name is searched below the previous match, which narrows the search step by step.
    QQuickItem *item = m_window.contentItem();
    for (const QString &name : path.split(u'/', Qt::SkipEmptyParts)) {
        item = findIn(item, name);
        if (!item)
            return nullptr;
    }
    // A path without names, as from a bare "click", never leaves the content item and counts as
    // not found.
    return item == m_window.contentItem() ? nullptr : item;
}

void WindowDriver::run(const QString &line)
{
    const QString command = line.section(u' ', 0, 0);
    const QString name = line.section(u' ', 1, 1);
    // Takes everything after the second space, so "type field a b" yields "a b" with its inner
    // space kept.
    const QString rest = line.section(u' ', 2);
    if (command == u"window") {
        const bool minimized = m_window.windowStates() & Qt::WindowMinimized;
        reply(u"ok %1 %2 %3"_s.arg(int(m_window.isVisible())).arg(int(m_window.isActive())).arg(int(minimized)));
        return;
    }
    QQuickItem *item = find(name);
    if (command == u"find") {
        // Line breaks in the text become spaces, as a reply must stay on one line.
        reply(item ? u"ok 1 "_s + item->property("text").toString().replace(u'\n', u' ') : u"ok 0"_s);
        return;
    }
    if (!item) {
        reply(u"error no visible item named "_s + name);
        return;
    }
    if (command == u"click") {
        const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        sendMouse(m_window, QEvent::MouseButtonPress, at, Qt::LeftButton);
        sendMouse(m_window, QEvent::MouseButtonRelease, at, Qt::NoButton);
        reply(u"ok click "_s + name);
    } else if (command == u"type") {
        item->forceActiveFocus();
        item->setProperty("text", rest);
        reply(u"ok type "_s + name);
    } else if (command == u"submit") {
        // The key events go to the window, which passes them to the item with focus, so focus has
        // to move first.
        item->forceActiveFocus();
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent key(type, Qt::Key_Return, Qt::NoModifier, u"\r"_s);
            QCoreApplication::sendEvent(&m_window, &key);
        }
        reply(u"ok submit "_s + name);
    } else {
        reply(u"error unknown command: "_s + command);
    }
}

} // namespace kivo::app
