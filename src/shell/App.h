// The application object: made by main() inside the running QApplication
// (tests make their own), it owns the program's state: the stage record, the
// diagnostic log, the translations and, with --stats, the frame statistics,
// and hands the log and the statistics down with the stage.
#pragma once

#include <QStringList>

#include <memory>
#include <string>
#include <vector>

#include "common/Log.h"
#include "shell/Translation.h"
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
    // the --camera and --picture options, or, resuming, the camera and the
    // picture the last run ended with in their place. False (the message
    // written) when the program must end. `bytes` are the arguments as the
    // system gave them, from which a file name that is not UTF-8 is taken whole.
    bool InitInstance(const QStringList& arguments, const std::vector<std::string>& bytes = {});
    // Writes the settings and closes the frame; before QApplication ends.
    // Until then the frame keeps its settings file up to date, and an exit()
    // from inside the event loop (a lost X server) still writes it.
    void ExitInstance();
    // A --camera or --picture the start was asked for failed (its boxes
    // shown, and a line naming the value written on standard error): the
    // program goes on for the user, and ends with a failure status.
    bool StartFailed() const { return m_startFailed; }

    Log m_log;  // first: whatever logs through the stage goes before it
    Translation m_translation{&m_log};
    OverlayStage m_stage;
    CMainFrame* m_pMainWnd = nullptr;

private:
    void ReportFailedCameraStart(const QString& source);
    void ReportFailedPictureOpen(const std::string& path);
    bool m_startFailed = false;

    // --stats: one line of frame statistics on standard error each second.
    void StartStats();
    void StopStats();

    std::unique_ptr<FrameStats> m_stats;
    QTimer* m_statsTimer = nullptr;
    QTimer* m_heartbeat = nullptr;  // the user-interface thread's beat, for ui_stall_ms
};
