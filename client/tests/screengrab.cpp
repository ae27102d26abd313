// screengrab: saves the whole X screen of $DISPLAY as a PNG.
//
//   screengrab <file.png>

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    // Exit status 2 for a wrong argument count, and 1 for a missing screen or a failed save.
    if (argc != 2) {
        std::fprintf(stderr, "usage: screengrab <file.png>\n");
        return 2;
    }
    // Set before QGuiApplication is constructed, because the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fprintf(stderr, "screengrab: no screen\n");
        return 1;
    }
    // Window id 0 grabs the whole screen.
    const QPixmap shot = screen->grabWindow(0);
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "screengrab: cannot save %s\n", argv[1]);
        return 1;
    }
    return 0;
}
