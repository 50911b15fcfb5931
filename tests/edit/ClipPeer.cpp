// One side of the cross-process clipboard test, run under an X server.
//   edit_clip_peer copy   copies frames 2..6 of a 16-bit 22050 Hz buffer,
//                         prints "ready" and serves the clipboard until its
//                         standard input closes;
//   edit_clip_peer paste  waits for the private format, prints the formats on
//                         offer and the values after pasting into a 10-frame
//                         8-bit 11025 Hz buffer at frame 0.
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QSocketNotifier>
#include <QStringList>
#include <QThread>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "view/Clipboard.h"
#include "view/Wnd1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QWidget parent;
    TWnd1 view(&parent, 1, nullptr, nullptr);
    view.fActive = true;

    if (std::strcmp(argv[1], "copy") == 0) {
        view.NewData(10, 16, 1, 22050);
        const std::int32_t values[5] = {0, 65535, 32768, 40000, 1000};
        for (int i = 0; i < 5; ++i) view.wave->DataWrite(2 + i, 0, values[i]);
        view.selStart = 2;
        view.selEnd = 6;
        view.CopyToClipboard();
        std::printf("ready\n");
        std::fflush(stdout);
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char buf[64];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0) app.quit();
        });
        return app.exec();
    }

    if (std::strcmp(argv[1], "paste") == 0) {
        view.NewData(10, 8, 1, 11025);
        QElapsedTimer waited;
        waited.start();
        while (!sl::ClipboardHasData() && waited.elapsed() < 10000) {
            QApplication::processEvents();
            QThread::msleep(50);
        }
        const QMimeData* mime = QApplication::clipboard()->mimeData();
        QStringList formats = mime ? mime->formats() : QStringList();
        formats.sort();
        std::printf("formats: %s\n", formats.join(QLatin1Char('|')).toUtf8().constData());
        const std::uint32_t length = view.PasteFromClipboard(sl::PASTE_OVERWRITE);
        std::printf("length: %u\nvalues:", length);
        for (std::uint32_t i = 0; i < view.wave->length; ++i) std::printf(" %u", view.wave->DataRead(i, 0));
        std::printf("\n");
        return 0;
    }
    return 2;
}
