// Build tool: writes the application icon as a PNG (make-app-icon FILE SIZE).
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#include "resources/ToolIcons.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE SIZE\n", argv[0]);
        return 2;
    }
    // Set before the QGuiApplication below, which picks its platform when constructed, so the tool
    // runs without a display; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int size = std::atoi(argv[2]);
    // A SIZE with no leading digits becomes 0 and fails here.
    if (size < 1 || size > 1024 || !sl::PaintAppIcon(size).save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
