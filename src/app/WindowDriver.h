#pragma once

#include "app/StdinLines.h"

#include <QObject>

class QQuickItem;
class QQuickWindow;

namespace kivo::app {

// Drives the window from standard input, one command per line, for tests and scripts that run the real windowed
// program (offscreen): they find items by object name, read their text, type into fields and click them as a user
// would. Each command answers with one line that starts with "ok" or "error":
// A name may be a path, "tile/button", for the button inside the tile.
//   find <name>               ok <visible 0|1> <text>
//   click <name>              clicks the middle of the item
//   type <name> <text...>     replaces the field's text
//   submit <name>             presses Return in the field
//   window                    ok <shown 0|1> <active 0|1> <minimised 0|1>, the window itself
class WindowDriver : public QObject {
    Q_OBJECT

public:
    explicit WindowDriver(QQuickWindow &window, QObject *parent = nullptr);

private:
    void run(const QString &line);
    QQuickItem *find(const QString &path) const;

    QQuickWindow &m_window;
    StdinLines m_input;
};

} // namespace kivo::app
