// Holds the X clipboard for the process tests, as another program would:
//   clipboard_owner TYPE FILE
// offers FILE's bytes as TYPE (e.g. image/png), says "owned" on standard
// output once it holds the clipboard, and runs until it is stopped.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: clipboard_owner TYPE FILE\n");
        return 2;
    }
    QFile file(QFile::decodeName(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) return 1;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(argv[1]), file.readAll());
    QGuiApplication::clipboard()->setMimeData(data);
    // Said once the selection is ours, after the window system has answered.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!QGuiApplication::clipboard()->ownsClipboard()) return;
        std::printf("owned\n");
        std::fflush(stdout);
        poll.stop();
    });
    poll.start(10);
    return QGuiApplication::exec();
}
