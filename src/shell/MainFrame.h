// The main frame: menu 128, the view in its client area, command routing (the
// view first), the overlay on/off and reset commands, and the handlers of the
// camera, picture, snapshot and tracking commands.
#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>
#include <string>

#include "overlay/PictureFiles.h"
#include "shell/QtDialogs.h"
#include "stage/OverlayStage.h"

class CChildView;
class QMenuBar;

// Commands of the standard editing and pane keys; nothing handles them.
enum StandardKeyCommand : int {
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
};

class CMainFrame : public QMainWindow, private IPictureFrame {
    Q_OBJECT
public:
    // Dialogs and codecs may be given (tests script them); the Qt ones otherwise.
    explicit CMainFrame(OverlayStage& stage, IDialogs* dialogs = nullptr, ICodecs* codecs = nullptr);
    ~CMainFrame() override;

    CChildView* View() const { return m_wndView; }
    IDialogs& Dialogs() { return *m_dialogs; }

    // Every command, from the menu, a key or the view: offered to the view
    // first, then to the frame's handlers.
    void OnCommand(int id);
    void OnToggleOverlay();
    void OnResetParameters();
    void OnOpenPicture();
    void OnSaveSnapshot();
    void OnToggleTracking();
    void OnStartCamera();
    void OnAppAbout();

    // Opens a picture as if it had been chosen in the open dialog (queued).
    void PostOpenPictureFile(const std::string& path);
    // The clock of the snapshot name.
    void SetClock(std::function<LocalTime()> clock) { m_clock = std::move(clock); }

protected:
    bool event(QEvent* event) override;

private:
    void SendReset() override;
    void PostShowHandles() override;
    void InvalidateView() override;
    void EnterCameraLook();
    QMenuBar* BuildMainMenu();
    void AddAccelerators();

    OverlayStage& m_stage;
    QtDialogs m_ownDialogs;
    IDialogs* m_dialogs;
    std::unique_ptr<ICodecs> m_ownCodecs;
    ICodecs* m_codecs;
    CChildView* m_wndView = nullptr;
    std::function<LocalTime()> m_clock = GetLocalTime;
};
