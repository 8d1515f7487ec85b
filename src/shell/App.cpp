#include "shell/App.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

#include "capture/CameraCommand.h"
#include "common/FrameStats.h"
#include "overlay/QtCodecs.h"
#include "shell/AppIcon.h"
#include "shell/MainFrame.h"
#include "shell/CaptureMenus.h"
#include "shell/CommandLine.h"
#include "shell/Translation.h"
#include "view/ChildView.h"

namespace {

// The frame whose settings an exit() from inside the event loop still
// writes. Qt's X11 platform ends the program by exit(1) when its connection
// to the X server breaks, so ExitInstance never runs. Process-wide, as a
// function run at exit has nothing else to reach it by.
CMainFrame* g_frameAtExit = nullptr;

void WriteSettingsAtExit() {
    // Only on the window's thread, which the frame belongs to.
    const QCoreApplication* app = QCoreApplication::instance();
    if (g_frameAtExit == nullptr || app == nullptr || QThread::currentThread() != app->thread()) return;
    g_frameAtExit->WriteSettings(true);
}

// Registered once the settings have been read, after Qt's own state for
// them exists: functions run at exit go in the reverse order, so this one
// runs while that state is still there.
void WriteSettingsOnExit(CMainFrame* frame) {
    static const bool registered = std::atexit(WriteSettingsAtExit) == 0;
    if (registered) g_frameAtExit = frame;
}

}  // namespace

// The log is lent to the stage before any frame exists, because the frame's constructor passes
// m_pLog on to its capture menus.
CBrimlaceApp::CBrimlaceApp() { m_stage.m_pLog = &m_log; }

CBrimlaceApp::~CBrimlaceApp() {
    if (g_frameAtExit == m_pMainWnd) g_frameAtExit = nullptr;  // a test that ended without ExitInstance
    m_stage.m_frames.Destroy();
    m_stage.m_imgBack.Destroy();
    m_stage.m_imgPicture.Destroy();
    m_stage.m_imgOverlay.Destroy();
    m_stage.m_imgOverlayWork.Destroy();
    m_stage.m_imgTemplate.Destroy();
}

namespace {

// An option's value as the bytes the system gave: Qt reads an argument that
// is not UTF-8 as other text, which would name another file. The argument
// (or its part after "=") that reads as the value is taken; without one, the
// value's own bytes.
std::string ValueBytes(const QString& value, const std::vector<std::string>& bytes) {
    for (const std::string& argument : bytes) {
        const QByteArray raw = QByteArray::fromStdString(argument);
        if (QFile::decodeName(raw) == value) return argument;
        const qsizetype equals = raw.indexOf('=');
        if (raw.startsWith("--") && equals > 0 && QFile::decodeName(raw.mid(equals + 1)) == value) {
            return argument.substr(static_cast<size_t>(equals) + 1);
        }
    }
    return QFile::encodeName(value).toStdString();
}

}  // namespace

bool CBrimlaceApp::InitInstance(const QStringList& arguments, const std::vector<std::string>& bytes) {
    QApplication::setApplicationName(QStringLiteral("mirasoku"));
    QApplication::setOrganizationName(QStringLiteral("mirasoku"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mirasoku"));
    QApplication::setApplicationVersion(QStringLiteral(MIRASOKU_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.mirasoku.Mirasoku"));
    QApplication::setWindowIcon(AppIcon());
    m_translation.Install(QLocale());

    QCommandLineParser parser;
    const std::unique_ptr<QTranslator> english = EnglishTranslator(QLocale());
    const CommandLineOptions options = AddCommandLineOptions(parser, english.get());
    const QCommandLineOption& camera = options.camera;
    const QCommandLineOption& picture = options.picture;
    const QCommandLineOption& stats = options.stats;
    const QCommandLineOption& tracking = options.tracking;
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "mirasoku: %s\n", qPrintable(parser.errorText()));
        return false;
    }
    // Reached with Qt's own options beside them, which main() leaves to Qt.
    if (WriteHelpOrVersion(parser, options, arguments.value(0), english.get())) std::exit(EXIT_SUCCESS);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "mirasoku: unexpected argument '%s'\n", qPrintable(parser.positionalArguments().first()));
        return false;
    }
    std::optional<int32_t> method;
    if (parser.isSet(tracking)) {
        method = TrackingMethodFromName(parser.value(tracking));
        if (!method) {
            std::fprintf(stderr, "mirasoku: unknown tracking method '%s' (use 'exact' or 'follow')\n",
                         qPrintable(parser.value(tracking)));
            return false;
        }
    }

    if (parser.isSet(stats)) StartStats();
    m_pMainWnd = new CMainFrame(m_stage);
    m_pMainWnd->setAttribute(Qt::WA_DeleteOnClose, false);
    {
        QSettings settings;
        m_pMainWnd->LoadSettings(settings);
        m_pMainWnd->KeepSettingsIn(settings.fileName());
    }
    WriteSettingsOnExit(m_pMainWnd);
    if (method) {
        m_pMainWnd->SetTrackingMethod(*method);  // the option wins over the remembered method
        m_pMainWnd->WriteSettings();             // and is remembered from now on
    }
    m_pMainWnd->show();
    m_pMainWnd->View()->setFocus();

    // What the command line names wins over what a resumed start reopens.
    bool cameraStarts = parser.isSet(camera);
    if (cameraStarts) {
        ReportFailedCameraStart(parser.value(camera));
        m_pMainWnd->PostStartCamera(parser.value(camera).toStdString());
    } else {
        cameraStarts = m_pMainWnd->ResumeCamera();
    }
    if (parser.isSet(picture)) {
        const std::string path = ValueBytes(parser.value(picture), bytes);
        ReportFailedPictureOpen(path);
        // Opened in the look the camera's start leaves, as if chosen then.
        if (cameraStarts) {
            m_pMainWnd->OpenPictureAfterCameraStart(path);
        } else {
            m_pMainWnd->PostOpenPictureFile(path);
        }
    } else {
        m_pMainWnd->ResumePicture(cameraStarts);
    }
    return true;
}

// The boxes stay as they are; standard error names the value as well, for
// whoever started the program from a shell or a script.
void CBrimlaceApp::ReportFailedCameraStart(const QString& source) {
    QObject::connect(
        m_pMainWnd, &CMainFrame::cameraAnswered, m_pMainWnd,
        [this, source](bool running) {
            if (running) return;
            m_startFailed = true;
            std::fprintf(stderr, "mirasoku: the camera did not start from --camera '%s'\n", qPrintable(source));
            std::fflush(stderr);
        },
        Qt::SingleShotConnection);
}

void CBrimlaceApp::ReportFailedPictureOpen(const std::string& path) {
    const auto report = [this, path, said = std::make_shared<bool>(false)] {
        if (std::exchange(*said, true)) return;
        m_startFailed = true;
        std::fprintf(stderr, "mirasoku: the picture did not open from --picture '%s'\n", path.c_str());
        std::fflush(stderr);
    };
    // A file whose header does not read is said at once, before its boxes;
    // one that fails later in its decoding, once its open has ended.
    int width = 0, height = 0;
    if (!QtCodecs().PictureSize(path, width, height)) report();
    QObject::connect(
        m_pMainWnd, &CMainFrame::pictureOpenEnded, m_pMainWnd,
        [this, path, report](const std::string& opened) {
            if (opened == path && m_stage.m_imgOverlay.IsNull()) report();
        },
        Qt::SingleShotConnection);
}

void CBrimlaceApp::ExitInstance() {
    g_frameAtExit = nullptr;
    if (m_pMainWnd != nullptr) m_pMainWnd->WriteSettings(true);
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
    StopStats();
}

void CBrimlaceApp::StartStats() {
    // Made before the timers, whose handlers use m_stats without a check.
    m_stats = std::make_unique<FrameStats>();
    m_stage.m_pStats = m_stats.get();
    // A child of the application object, which deletes its children when it ends; StopStats has to
    // delete both timers before that.
    m_statsTimer = new QTimer(QCoreApplication::instance());
    m_statsTimer->setInterval(1000);
    // Qt's default coarse timers may be off by five percent, 50 ms here.
    m_statsTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_statsTimer, &QTimer::timeout, [this] {
        const std::string line = m_stats->TakeLine();
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    });
    m_statsTimer->start();
    // The heartbeat: a beat every 10 ms while the user-interface thread
    // answers; a gap between beats is a time it did not.
    m_heartbeat = new QTimer(QCoreApplication::instance());
    m_heartbeat->setInterval(10);
    m_heartbeat->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_heartbeat, &QTimer::timeout, [this] { m_stats->AddUiBeat(FrameStats::NowNs()); });
    m_heartbeat->start();
    m_stats->AddUiBeat(FrameStats::NowNs());  // from now on: a stall before the first beat counts too
}

// After the frame and its capture are gone: no hook can run any more.
void CBrimlaceApp::StopStats() {
    // The timers go first because their handlers read m_stats, then the borrowed pointers, then
    // the object itself. Without --stats everything here is null and nothing happens.
    delete m_statsTimer;
    m_statsTimer = nullptr;
    delete m_heartbeat;
    m_heartbeat = nullptr;
    m_stage.m_pStats = nullptr;
    m_stage.m_grabCB.m_pStats = nullptr;
    m_stats.reset();
}
