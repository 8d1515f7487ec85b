#include "shell/MainFrame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <filesystem>
#include <system_error>
#include <utility>
#include "common/Log.h"
#include "overlay/BuildOverlay.h"
#include "overlay/OverlayBuildWorker.h"
#include "overlay/CornerFit.h"
#include "overlay/PictureLook.h"
#include "overlay/QtCodecs.h"
#include "view/ChildView.h"

namespace {

// The first local file among the dropped addresses.
QString DroppedFile(const QMimeData* data) {
    if (data == nullptr) return {};
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

void CMainFrame::OnResetParameters() {
    // The reset of a file opened again starts from the fit last made for it.
    m_stage.m_fit = std::exchange(m_pendingFit, CornerFit{});
    m_stage.m_fZoom = 1.0f;
    m_stage.m_fAngle = 0.0f;
    m_stage.m_nOverlayX = 0;
    m_stage.m_nOverlayY = 0;
    // A large overlay comes in place later, at the corner as well.
    BuildOrRequest(m_stage, *m_dialogs, OverlayShape::Of(m_stage), true);
    InvalidateView();
}

// The overlay built again from the picture turned over, in its place; a
// build that fails leaves the choice as it was.
void CMainFrame::OnTurnPicture(bool& turned) {
    turned = !turned;
    if (!RebuildOverlay()) {
        turned = !turned;
        UpdateCommandChecks();
    }
}

// L and Shift+L switch to their look, or back to the picture as it is.
void CMainFrame::OnPictureLook(int32_t look) {
    m_stage.m_nPictureLook = m_stage.m_nPictureLook == look ? PictureLookColour : look;
    RebuildOverlay();
}

// The line art's next colour, shown as line art.
void CMainFrame::OnStencilColour() {
    m_stage.m_nStencilColour = (m_stage.m_nStencilColour + 1) % kStencilColours;
    m_stage.m_nPictureLook = PictureLookLines;
    RebuildOverlay();
}

// The overlay keeps its centre, about which it turns, should its side change.
bool CMainFrame::RebuildOverlay() {
    const bool placed = !m_stage.m_imgOverlay.IsNull();
    const ClientPoint centre = CentreOf(m_stage);
    const BuildOutcome outcome = m_stage.m_imgPicture.IsNull()
                                     ? BuildOutcome::Built
                                     : BuildOrRequest(m_stage, *m_dialogs, OverlayShape::Of(m_stage));
    const bool built = outcome == BuildOutcome::Built || outcome == BuildOutcome::Pending;
    if (built && placed && !m_stage.m_imgOverlay.IsNull()) PlaceCentreAt(m_stage, centre);
    UpdateCommandChecks();
    InvalidateView();
    return built;
}

// P shows the picture's corners to be dragged onto the paper's, or hides
// them; the fit stays either way.
void CMainFrame::OnToggleFitting() {
    m_stage.m_bFitting = !m_stage.m_bFitting;
    UpdateCommandChecks();
    InvalidateView();
}

void CMainFrame::OnClearFit() {
    if (!m_stage.m_fit.active) return;
    m_stage.m_fit = CornerFit{};
    RebuildOverlay();
}

// G shows and hides the grid; Shift+G shows it at the next spacing.
void CMainFrame::OnGrid(bool nextSpacing) {
    if (nextSpacing) {
        const int32_t d = m_stage.m_nGridDivisions;
        m_stage.m_nGridDivisions = d == 4 ? 8 : d == 8 ? 16 : 4;
        m_stage.m_bGrid = true;
    } else {
        m_stage.m_bGrid = !m_stage.m_bGrid;
    }
    RebuildOverlay();
}

void CMainFrame::PostOpenPictureFile(const std::string& path) {
    QMetaObject::invokeMethod(this, [this, path] { OpenPicture(path); }, Qt::QueuedConnection);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QString path = DroppedFile(event->mimeData());
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // Opened after the drop has finished, so that a message box does not
    // hold the dragging program.
    PostOpenPictureFile(path.toStdString());
}

void CMainFrame::OnOpenPicture() {
    ::OnOpenPicture(*m_dialogs, *m_codecs, *this, [this](const std::string& path) { OpenPicture(path); });
}

void CMainFrame::OpenPicture(const std::string& path) {
    int w = 0, h = 0;
    if (!m_codecs->PictureSize(path, w, h) || int64_t{w} * h < kLargePicturePixels) {
        m_decodeShown = ++m_decodeSerial;  // an open under way is overtaken
        OpenPictureFile(m_stage, *m_dialogs, *m_codecs, *this, path);
        m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
        NoteWork();
        return;
    }
    const uint64_t serial = ++m_decodeSerial;
    ICodecs* codecs = m_codecs;
    m_decoders.emplace_back([this, codecs, path, serial] {
        auto picture = std::make_shared<CImage>();
        LoadPicture(*codecs, path, *picture);
        QMetaObject::invokeMethod(
            this,
            [this, path, serial, picture] {
                if (serial != m_decodeSerial) return;  // a newer open won
                m_decodeShown = serial;
                PutOpenedPicture(m_stage, *m_dialogs, *this, path, *picture);
                m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
                NoteWork();
            },
            Qt::QueuedConnection);
    });
    NoteWork();
}

bool CMainFrame::Busy() const {
    return m_decodeShown != m_decodeSerial || m_wndView->Builder().Pending() || m_savesUnderWay > 0;
}

// Called as work starts or ends.
void CMainFrame::NoteWork() {
    if (Busy()) {
        if (!m_busyTitle && !m_busyTimer.isActive()) m_busyTimer.start();
        return;
    }
    m_busyTimer.stop();
    if (std::exchange(m_busyTitle, false)) UpdateTitle();
}

void CMainFrame::OnBusyTimer() {
    if (!Busy()) return;
    m_busyTitle = true;
    UpdateTitle();
}

void CMainFrame::OnOverlayBuilt(int outcome) {
    NoteWork();
    const bool built = outcome == static_cast<int>(BuildOutcome::Built);
    if (std::exchange(m_bOpenAwaitsBuild, false)) {
        if (built) {
            PostShowHandles();
            InvalidateView();
        } else {
            m_dialogs->AppMessageBox(kMsgOverlayCreateFailed);
        }
    }
    UpdateCommandChecks();
}

// The picture a snapshot would save, as an image on the clipboard; nothing
// before the view has a picture.
void CMainFrame::OnEditCopy() {
    const QImage picture = QImageFromPicture(m_stage.m_imgBack);
    if (picture.isNull()) return;
    // The snapshot's pixels: no alpha, whatever the buffer's layout.
    QGuiApplication::clipboard()->setImage(picture.convertToFormat(QImage::Format_RGB32));
}

// The clipboard's image as the overlay picture, built as an opened file's. A
// clipboard without an image leaves the picture as it was.
void CMainFrame::OnEditPaste() {
    const QImage pasted = QGuiApplication::clipboard()->image();
    if (pasted.isNull()) {
        m_dialogs->AppMessageBox(kMsgOverlayCreateFailed);
        return;
    }
    // No build may read the picture that goes, nor a decode under way put
    // another in its place.
    m_wndView->Builder().Discard();
    m_decodeShown = ++m_decodeSerial;
    m_stage.m_imgPicture.Destroy();
    if (PictureCanMakeOverlay(pasted.width(), pasted.height())) PictureFromQImage(pasted, m_stage.m_imgPicture);
    DebugLog(m_stage.m_pLog, "clipboard\n");
    PictureLoaded(std::string());  // no file: no fit is remembered for it
    ShowLoadedPicture(m_stage, *m_dialogs, *this);
    m_bOpenAwaitsBuild = m_wndView->Builder().Pending();
    NoteWork();
}

void CMainFrame::PictureLoaded(const std::string& path) {
    m_lastFit = FitToRemember();
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    m_picturePath = path;
    m_pictureSize = error ? -1 : static_cast<int64_t>(size);
    m_pendingFit = CornerFit{};
    const CImage& picture = m_stage.m_imgPicture;
    if (!picture.IsNull() && m_pictureSize >= 0 && m_lastFit.path == path && m_lastFit.size == m_pictureSize &&
        FitAcceptable(picture.GetWidth(), picture.GetHeight(), m_lastFit.fit.x, m_lastFit.fit.y)) {
        m_pendingFit = m_lastFit.fit;
    }
}

RememberedFit CMainFrame::FitToRemember() const {
    if (m_picturePath.empty() || m_pictureSize < 0) return m_lastFit;
    if (m_stage.m_fit.active) return RememberedFit{m_picturePath, m_pictureSize, m_stage.m_fit};
    // The shown picture's fit was removed: nothing is kept for its file.
    return m_lastFit.path == m_picturePath ? RememberedFit{} : m_lastFit;
}
