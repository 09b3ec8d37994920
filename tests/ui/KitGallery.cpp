// Renders KitGallery.qml with glass effects on and then reduced, one above the other, into a PNG, so that a
// person can look at the whole kit at once. Fails when loading or rendering logs any warning.

#include "KitGlassConfig.h"
#include "support/RenderTool.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(Kivo_KitPlugin)

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s GALLERY.qml OUT.png\n", argv[0]);
        return 2;
    }
    kivo::test::countRenderWarnings();

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setColor(Qt::black);
    view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
    if (view.status() != QQuickView::Ready)
        return 1;
    view.show();
    view.requestActivate();
    // The first frame can take a while (shader compilation on a software GL); animations start with it.
    {
        QEventLoop loop;
        QObject::connect(&view, &QQuickWindow::frameSwapped, &loop, &QEventLoop::quit);
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    auto *config = kivo::ui::KitGlassConfig::instance();
    QImage frames[2];
    for (int i = 0; i < 2; ++i) {
        config->setReduceEffects(i == 1);
        kivo::test::settle(700);
        frames[i] = view.grabWindow();
    }

    const int gap = 24;
    const int labelHeight = 28;
    QImage sheet(frames[0].width(), 2 * (frames[0].height() + labelHeight) + gap, QImage::Format_ARGB32);
    sheet.fill(QColor(0x30, 0x30, 0x38));
    QPainter painter(&sheet);
    painter.setPen(Qt::white);
    const QString titles[2] = {QStringLiteral("effects on"), QStringLiteral("reduce effects")};
    int y = 0;
    for (int i = 0; i < 2; ++i) {
        painter.drawText(QRect(12, y, sheet.width(), labelHeight), Qt::AlignVCenter, titles[i]);
        painter.drawImage(0, y + labelHeight, frames[i]);
        y += labelHeight + frames[i].height() + gap;
    }
    painter.end();
    if (!sheet.save(QString::fromLocal8Bit(argv[2])))
        return 1;
    std::printf("wrote %s (%d warnings)\n", argv[2], kivo::test::renderWarnings());
    return kivo::test::renderWarnings() == 0 ? 0 : 1;
}
