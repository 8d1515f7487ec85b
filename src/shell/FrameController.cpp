#include "shell/FrameController.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "capture/OrientedRows.h"
#include "overlay/BuildOverlay.h"
#include "overlay/CornerFit.h"
#include "overlay/OverlayBuildWorker.h"
#include "stage/OverlayShape.h"
#include "overlay/PictureFiles.h"
#include "view/WholePicture.h"
#include "overlay/PictureLook.h"
#include "shell/Commands.h"
#include "tracking/TemplateTracker.h"

std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<int64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

FrameController::FrameController(OverlayStage& stage, IFrameShell& shell, IDialogs& dialogs)
    : m_stage(stage), m_shell(shell), m_dialogs(dialogs) {}

bool FrameController::Run(int id) {
    const Command* command = FindCommand(id);
    if (command == nullptr || command->run == nullptr) return false;
    command->run(*this);
    return true;
}

void FrameController::ToggleOverlay() {
    m_stage.m_bOverlayVisible = m_stage.m_bOverlayVisible == 0 ? 1 : 0;
    m_shell.InvalidateView();
}

void FrameController::ResetParameters() {
    // The user's reset waits for an unlock; the one that places a new or
    // resumed picture runs all the same.
    if (m_shell.Locked() && !m_bResetPlacesNewPicture && !m_resumedShape) {
        m_shell.TellLocked();
        return;
    }
    if (std::optional<OverlayShape> shape = std::exchange(m_resumedShape, std::nullopt)) {
        ApplyResumedShape(*shape);
        return;
    }
    // The reset of a file opened again starts from the fit last made for it.
    m_stage.m_treatment.fit = std::exchange(m_pendingFit, CornerFit{});
    m_stage.m_fZoom = 1.0f;
    m_stage.m_fAngle = 0.0f;
    m_stage.m_nOverlayX = 0;
    m_stage.m_nOverlayY = 0;
    const bool newPicture = std::exchange(m_bResetPlacesNewPicture, false);
    const bool fit = newPicture && m_stage.m_view.openFitted;
    const std::optional<WholePicturePlace> fitted = fit ? PlaceShowingWhole(m_stage) : std::nullopt;
    if (fitted) {
        m_stage.m_fZoom = fitted->zoom;
        ReportBuild(BuildCentredAt(m_stage, m_shell.BuildWorker(), ShapeOf(m_stage), fitted->centre), &m_dialogs,
                    m_stage.m_pLog);
    } else {
        // A large overlay comes in place later, at the corner as well.
        ReportBuild(BuildOrRequest(m_shell.BuildWorker(), m_stage, ShapeOf(m_stage), true), &m_dialogs, m_stage.m_pLog);
    }
    if (newPicture && !fit && PictureLargerThanView(m_stage)) m_shell.ShowHint(kTextFitHint);
    m_shell.InvalidateView();
}

// The resumed shape stands for the fit memory and the placing of a new
// picture; with no overlay shown yet, the build leaves it where the shape
// says, at once or off this thread.
void FrameController::ApplyResumedShape(OverlayShape shape) {
    m_pendingFit = CornerFit{};
    m_bResetPlacesNewPicture = false;
    const CImage& picture = m_stage.m_imgPicture;
    const CornerFit& fit = shape.treatment.fit;
    if (fit.active && !FitAcceptable(picture.GetWidth(), picture.GetHeight(), fit.x, fit.y)) {
        shape.treatment.fit = CornerFit{};
    }
    ApplyShape(m_stage, shape);
    ReportBuild(BuildOrRequest(m_shell.BuildWorker(), m_stage, ShapeOf(m_stage)), &m_dialogs, m_stage.m_pLog);
    m_shell.InvalidateView();
}

void FrameController::ToggleTracking() {
    // The release runs after this command: it ends any drag and, with a camera
    // frame and an overlay, takes a fresh template.
    m_shell.PostRelease();
    ::ToggleTracking(m_stage);
}

void FrameController::SetTrackingMethod(int32_t method) {
    m_stage.m_tracking.method = method;
    m_shell.UpdateChecks();
}

// Takes effect from the next frame the camera delivers.
void FrameController::ToggleOrientation(uint32_t flag) { m_stage.m_grabCB.m_nOrientation.fetch_xor(flag); }

// The view keeps the frame it shows, and tracking rests on it; live again,
// it shows the newest frame at the next paint.
void FrameController::ToggleFreeze() {
    m_stage.m_frames.SetFrozen(!m_stage.m_frames.Frozen());
    m_shell.UpdateTitle();
    m_shell.UpdateChecks();
    m_shell.RepaintView();
}

bool FrameController::ChangeTreatment(const PictureTreatment& changed) {
    const PictureTreatment old = std::exchange(m_stage.m_treatment, changed);
    if (RebuildOverlay()) return true;
    m_stage.m_treatment = old;
    m_shell.UpdateChecks();
    return false;
}

void FrameController::Grid(bool nextSpacing) {
    if (nextSpacing) {
        const int32_t d = m_stage.m_treatment.gridDivisions;
        m_stage.m_treatment.gridDivisions = d == 4 ? 8 : d == 8 ? 16 : 4;
        m_stage.m_treatment.grid = true;
    } else {
        m_stage.m_treatment.grid = !m_stage.m_treatment.grid;
    }
    RebuildOverlay();
}

void FrameController::PictureLook(int32_t look) {
    m_stage.m_treatment.look = m_stage.m_treatment.look == look ? PictureLookColour : look;
    RebuildOverlay();
}

void FrameController::NextLineArtColour() {
    m_stage.m_treatment.lineArtColour = (m_stage.m_treatment.lineArtColour + 1) % kLineArtColours;
    m_stage.m_treatment.look = PictureLookLineArt;
    RebuildOverlay();
}

// P shows the picture's corners to be dragged onto the paper's, or hides
// them; the fit stays either way.
void FrameController::ToggleFitting() {
    m_stage.m_gesture.fitting = !m_stage.m_gesture.fitting;
    m_shell.UpdateChecks();
    m_shell.InvalidateView();
}

void FrameController::ClearFit() {
    if (!m_stage.m_treatment.fit.active) return;
    m_stage.m_treatment.fit = CornerFit{};
    RebuildOverlay();
}

void FrameController::ToggleHandlesEmphasis() {
    m_stage.m_view.handlesEmphasised = !m_stage.m_view.handlesEmphasised;
    m_shell.InvalidateView();
}

// The overlay keeps its centre, about which it turns, should its side change.
bool FrameController::RebuildOverlay() {
    const bool placed = !m_stage.m_imgOverlay.IsNull();
    const ClientPoint centre = CentreOf(m_stage);
    BuildResult result{BuildOutcome::Built};
    if (!m_stage.m_imgPicture.IsNull()) {
        result = BuildOrRequest(m_shell.BuildWorker(), m_stage, ShapeOf(m_stage));
        ReportBuild(result, &m_dialogs, m_stage.m_pLog);
    }
    const bool built = result.outcome == BuildOutcome::Built || result.outcome == BuildOutcome::Pending;
    if (built && placed && !m_stage.m_imgOverlay.IsNull()) PlaceCentreAt(m_stage, centre);
    m_shell.UpdateChecks();
    m_shell.InvalidateView();
    return built;
}

void FrameController::PictureLoaded(const std::string& path) {
    m_lastFit = FitToRemember();
    const std::optional<FileStamp> stamp = path.empty() ? std::nullopt : StampOf(path);
    m_picturePath = path;
    m_nPictureSize = stamp ? stamp->size : -1;
    m_nPictureModified = stamp ? stamp->modified : 0;
    m_recordToResume.reset();  // the picture it would bring is overtaken
    m_pendingFit = CornerFit{};
    m_bResetPlacesNewPicture = true;
    const CImage& picture = m_stage.m_imgPicture;
    if (!picture.IsNull() && m_nPictureSize >= 0 && m_lastFit.path == path && m_lastFit.size == m_nPictureSize &&
        FitAcceptable(picture.GetWidth(), picture.GetHeight(), m_lastFit.fit.x, m_lastFit.fit.y)) {
        m_pendingFit = m_lastFit.fit;
    }
}

RememberedFit FrameController::FitToRemember() const {
    if (m_picturePath.empty() || m_nPictureSize < 0) return m_lastFit;
    if (m_stage.m_treatment.fit.active) return RememberedFit{m_picturePath, m_nPictureSize, m_stage.m_treatment.fit};
    // The shown picture's fit was removed: nothing is kept for its file.
    return m_lastFit.path == m_picturePath ? RememberedFit{} : m_lastFit;
}

std::optional<ResumeRecord> FrameController::PictureToResume() const {
    if (!m_bResume) return std::nullopt;
    if (m_picturePath.empty() || m_nPictureSize < 0 || m_stage.m_imgPicture.IsNull()) return m_recordToResume;
    return ResumeRecord{m_picturePath, {m_nPictureSize, m_nPictureModified}, ShapeOf(m_stage)};
}

bool FrameController::Busy() const { return m_shell.DecodePending() || m_shell.BuildPending() || m_nSavesUnderWay > 0; }

void FrameController::NoteWork() {
    if (Busy()) {
        if (!m_bBusyTitle && !m_shell.BusyTimerActive()) m_shell.StartBusyTimer();
        return;
    }
    m_shell.StopBusyTimer();
    if (std::exchange(m_bBusyTitle, false)) m_shell.UpdateTitle();
}

void FrameController::OnBusyTimer() {
    if (!Busy()) return;
    m_bBusyTitle = true;
    m_shell.UpdateTitle();
}

void FrameController::SaveQueued() {
    ++m_nSavesUnderWay;
    NoteWork();
}

void FrameController::SaveWritten() {
    --m_nSavesUnderWay;
    NoteWork();
}

void FrameController::PictureOpened() {
    m_bOpenAwaitsBuild = m_shell.BuildPending();
    NoteWork();
}

void FrameController::OverlayBuilt(bool built) {
    NoteWork();
    if (std::exchange(m_bOpenAwaitsBuild, false)) {
        if (built) {
            m_shell.PostShowHandles();
            m_shell.InvalidateView();
        } else {
            m_dialogs.AppMessageBox(kMsgOverlayCreateFailed);
        }
    }
    m_shell.UpdateChecks();
}
