// The application object: holds the one stage record and starts the program.
#pragma once

#include <QStringList>

#include <memory>

#include "stage/OverlayStage.h"

class CMainFrame;
class FrameStats;
class QTimer;

class CBrimlaceApp {
public:
    CBrimlaceApp();
    ~CBrimlaceApp();
    CBrimlaceApp(const CBrimlaceApp&) = delete;
    CBrimlaceApp& operator=(const CBrimlaceApp&) = delete;

    // Start-up inside a running QApplication: the title, the main frame with
    // its view and the remembered settings (--tracking over them), shown; then
    // the --camera and --picture options. False (the message written) when
    // the program must end.
    bool InitInstance(const QStringList& arguments);
    // Closes the frame; before QApplication ends.
    void ExitInstance();

    OverlayStage m_stage;
    CMainFrame* m_pMainWnd = nullptr;

private:
    // --stats: one line of frame statistics on standard error each second.
    void StartStats();
    void StopStats();

    std::unique_ptr<FrameStats> m_stats;
    QTimer* m_statsTimer = nullptr;
    QTimer* m_heartbeat = nullptr;  // the user-interface thread's beat, for ui_stall_ms
};

extern CBrimlaceApp theApp;
// The program's one stage record, theApp.m_stage.
extern OverlayStage& theStage;
