// Screenshots of the interface for a person, with pixel probes for the tests.
//
//   ui_shot <scene.qml>...          loads each scene (a view with its fixture,
//                                   on the program's real types, or on the mock
//                                   module in the ui_shot_mock build) in a 1920x1080
//                                   window, writes <shots>/<scene>.png after two
//                                   swapped frames and checks the scene's probes
//   ui_shot --probe <png> <probes>  checks the probes on a given picture
//
// A scene's root declares `probes`: a list of [x, y, "#rrggbb", tolerance],
// each on a solid area. Probes on the command line read "x,y,#rrggbb,tolerance"
// separated by ";". Every probe that misses prints "probe failed" and the run
// ends with 1. Shots go to $UI_SHOT_DIR, else <build>/ui-shots.
#include "gldriver.h"
#include "qmlsetup.h"
#ifndef LUMARO_QML_MOCKS
#include "../support/gridfixture.h"
#endif

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>
#include <QtWebEngine>

#include <cstdio>
#include <cstdlib>

namespace {

// Two frames under ASan on a busy software renderer take seconds, not this.
constexpr int kFrameDeadlineMs = 60000;

struct Probe {
    int x = 0;
    int y = 0;
    QColor colour;
    int tolerance = 0;
};

QString describe(const Probe& probe)
{
    return QStringLiteral("(%1, %2) %3 ±%4").arg(probe.x).arg(probe.y).arg(probe.colour.name()).arg(probe.tolerance);
}

bool readProbe(const QVariantList& fields, Probe* probe)
{
    if (fields.size() != 4)
        return false;
    bool okX = false;
    bool okY = false;
    bool okTolerance = false;
    probe->x = fields.at(0).toString().toInt(&okX);
    probe->y = fields.at(1).toString().toInt(&okY);
    probe->colour = QColor(fields.at(2).toString());
    probe->tolerance = fields.at(3).toString().toInt(&okTolerance);
    return okX && okY && okTolerance && probe->colour.isValid();
}

// Checks every probe; prints each miss. False when a probe misses or none is given.
bool checkProbes(const QImage& image, const QList<Probe>& probes, const QString& what)
{
    if (probes.isEmpty()) {
        std::fprintf(stderr, "probe failed: %s has no probes\n", qPrintable(what));
        return false;
    }
    bool all = true;
    for (const Probe& probe : probes) {
        if (!image.rect().contains(probe.x, probe.y)) {
            std::fprintf(stderr, "probe failed: %s %s lies outside %dx%d\n", qPrintable(what),
                         qPrintable(describe(probe)), image.width(), image.height());
            all = false;
            continue;
        }
        const QColor seen = image.pixelColor(probe.x, probe.y);
        const int distance = std::max({std::abs(seen.red() - probe.colour.red()),
                                       std::abs(seen.green() - probe.colour.green()),
                                       std::abs(seen.blue() - probe.colour.blue())});
        if (distance > probe.tolerance) {
            std::fprintf(stderr, "probe failed: %s %s reads %s\n", qPrintable(what), qPrintable(describe(probe)),
                         qPrintable(seen.name()));
            all = false;
        } else {
            std::printf("probe ok: %s %s\n", qPrintable(what), qPrintable(describe(probe)));
        }
    }
    return all;
}

int probePicture(const QString& path, const QString& text)
{
    const QImage image(path);
    if (image.isNull()) {
        std::fprintf(stderr, "probe failed: cannot read %s\n", qPrintable(path));
        return 1;
    }
    QList<Probe> probes;
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        Probe probe;
        QVariantList fields;
        for (const QString& field : item.split(QLatin1Char(',')))
            fields << field.trimmed();
        if (!readProbe(fields, &probe)) {
            std::fprintf(stderr, "probe failed: unreadable probe \"%s\"\n", qPrintable(item));
            return 1;
        }
        probes << probe;
    }
    return checkProbes(image, probes, QFileInfo(path).fileName()) ? 0 : 1;
}

bool shootScene(const QString& scene, const QDir& shots)
{
    const QString name = QFileInfo(scene).completeBaseName();
    QQuickView view;
#ifdef LUMARO_QML_MOCKS
    qml_test::addMockImports(view.engine());
#else
    // The grid scenes' sessions.
    view.engine()->rootContext()->setContextProperty(QStringLiteral("grid"), new GridFixture(view.engine()));
#endif
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(QUrl::fromLocalFile(QFileInfo(scene).absoluteFilePath()));
    if (view.status() != QQuickView::Ready || !view.rootObject()) {
        for (const auto& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        std::fprintf(stderr, "probe failed: scene %s does not load\n", qPrintable(name));
        return false;
    }
    view.setGeometry(0, 0, 1920, 1080);
    int frames = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&frames] { ++frames; });
    view.show();
    QElapsedTimer clock;
    clock.start();
    while (frames < 2 && clock.elapsed() < kFrameDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    if (frames < 2) {
        std::fprintf(stderr, "probe failed: scene %s swapped %d frames\n", qPrintable(name), frames);
        return false;
    }
    const QImage image = view.grabWindow();
    const QString file = shots.filePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(file)) {
        std::fprintf(stderr, "probe failed: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("shot: %s (%dx%d)\n", qPrintable(file), image.width(), image.height());

    QList<Probe> probes;
    for (const QVariant& entry : view.rootObject()->property("probes").toList()) {
        Probe probe;
        if (!readProbe(entry.toList(), &probe)) {
            std::fprintf(stderr, "probe failed: scene %s has an unreadable probe\n", qPrintable(name));
            return false;
        }
        probes << probe;
    }
    return checkProbes(image, probes, name);
}

} // namespace

int main(int argc, char** argv)
{
    // As in the program: the web engine starts before the application object.
    QtWebEngine::initialize();
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--probe")) {
        if (arguments.size() != 3) {
            std::fprintf(stderr, "usage: ui_shot --probe <png> <probes>\n");
            return 2;
        }
        return probePicture(arguments.at(1), arguments.at(2));
    }
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: ui_shot <scene.qml>... | --probe <png> <probes>\n");
        return 2;
    }
    QString folder = qEnvironmentVariable("UI_SHOT_DIR");
    if (folder.isEmpty())
        folder = QStringLiteral(LUMARO_BINARY_DIR "/ui-shots");
    QDir shots(folder);
    if (!shots.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "probe failed: cannot make %s\n", qPrintable(folder));
        return 1;
    }
    testing_tools::keepGlDriverMapped();
#ifdef LUMARO_QML_MOCKS
    qml_test::registerMockTypes();
#else
    qml_test::registerRealTypes();
#endif
    bool all = true;
    for (const QString& scene : arguments) {
        all = shootScene(scene, shots) && all;
        // What a scene let go of on its way out (the grid scenes' sessions)
        // goes now: the loop here never runs deferred deletions itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return all ? 0 : 1;
}
