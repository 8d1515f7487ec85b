#include "shell/App.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include <cstdio>

#include "capture/CameraCommand.h"
#include "shell/AppIcon.h"
#include "shell/MainFrame.h"
#include "shell/CaptureMenus.h"
#include "shell/Translation.h"
#include "view/ChildView.h"
#include "view/QtTextPainter.h"

CBrimlaceApp theApp;
OverlayStage& theStage = theApp.m_stage;

CBrimlaceApp::CBrimlaceApp() = default;

CBrimlaceApp::~CBrimlaceApp() {
    m_stage.m_imgCamera.Destroy();
    m_stage.m_imgBack.Destroy();
    m_stage.m_imgPicture.Destroy();
    m_stage.m_imgOverlay.Destroy();
    m_stage.m_imgOverlayWork.Destroy();
    m_stage.m_imgTemplate.Destroy();
}

bool CBrimlaceApp::InitInstance(const QStringList& arguments) {
    QApplication::setApplicationName(QStringLiteral("mirasoku"));
    QApplication::setOrganizationName(QStringLiteral("mirasoku"));
    QApplication::setApplicationDisplayName(QStringLiteral("Mirasoku"));
    QApplication::setApplicationVersion(QStringLiteral(MIRASOKU_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("io.github.mirasoku.Mirasoku"));
    QApplication::setWindowIcon(AppIcon());
    InstallTranslation(QLocale());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lays a picture over a live camera view."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption camera(QStringLiteral("camera"),
                                    QStringLiteral("Start the camera at once from SOURCE: a device index, a "
                                                   "device path, 'test' or a video file."),
                                    QStringLiteral("SOURCE"));
    const QCommandLineOption picture(QStringLiteral("picture"), QStringLiteral("Open FILE as the overlay picture."),
                                     QStringLiteral("FILE"));
    parser.addOption(camera);
    parser.addOption(picture);
    parser.process(arguments);  // --help, --version and errors end the program here
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "mirasoku: unexpected argument '%s'\n", qPrintable(parser.positionalArguments().first()));
        return false;
    }

    m_textPainter = std::make_unique<QtTextPainter>();
    SetTextPainter(m_textPainter.get());

    m_pMainWnd = new CMainFrame(m_stage);
    m_pMainWnd->setAttribute(Qt::WA_DeleteOnClose, false);
    {
        QSettings settings;
        m_pMainWnd->LoadSettings(settings);
    }
    m_pMainWnd->show();
    m_pMainWnd->View()->setFocus();

    if (parser.isSet(camera)) {
        m_pMainWnd->CaptureChoice().SetChosenSource(QString());  // the option wins over the remembered camera
        SetCameraSource(parser.value(camera).toStdString());
        CMainFrame* frame = m_pMainWnd;
        QMetaObject::invokeMethod(frame, [frame] { frame->OnCommand(ID_CAMERA_START); }, Qt::QueuedConnection);
    }
    if (parser.isSet(picture)) m_pMainWnd->PostOpenPictureFile(parser.value(picture).toStdString());
    return true;
}

void CBrimlaceApp::ExitInstance() {
    if (m_pMainWnd != nullptr) {
        QSettings settings;
        m_pMainWnd->SaveSettings(settings);
    }
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
    SetTextPainter(nullptr);
    m_textPainter.reset();
}
